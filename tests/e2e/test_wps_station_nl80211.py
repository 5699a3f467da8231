"""WPS push button on printsrvd itself: its supplicant drives simair's nl80211 kernel (simair
--netns) among the scripted WPS access points of test_wps_station_air.py, and the same cases
hold there: two push-button devices are an overlap and nothing is joined, a key that is not
hex ends the run with WPS-FAIL and is never announced, and the push button's credential gives
a WPA2 network the device joins with both sides' keys alike. The tests run in the order of
their numbers."""
import unittest

import test_wps_station_air as on_air


class PushButtonNl80211Test(on_air.PushButtonTest):
    nl80211 = True
    prefix = "pswn"


if __name__ == "__main__":
    unittest.main()

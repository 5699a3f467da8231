"""The supplicant's periphery on printsrvd itself: its supplicant drives simair's nl80211
kernel (simair --netns), whose radio offers radio measurement and WMM admission control
(`caps wlan0 rrm wmmac`), joined to the scripted open access point of test_wifi_periphery.py
with WMM admission control and radio measurement, and the same cases hold there: traffic
streams admitted, refused, unanswered, torn down and restored across a reassociation, a
neighbour report with location, the access point's LCI and link measurement requests
answered, vendor elements in Probe and Association Requests, an external radio work holding
a scan back, the driver commands, and malformed frames ignored. The tests run in the order of
their numbers."""
import unittest

import test_wifi_periphery as on_air


class PeripheryNl80211Test(on_air.PeripheryTest):
    nl80211 = True
    caps = "rrm wmmac"
    prefix = "pswy"


if __name__ == "__main__":
    unittest.main()

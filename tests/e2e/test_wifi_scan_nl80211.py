"""Scanning on printsrvd itself: its supplicant drives simair's nl80211 kernel (simair
--netns) among the scripted access points of test_wifi_scan.py, and the same cases hold
there: every access point found once, the flags, levels and hidden SSID of the results, the
Probe Requests on every channel the kernel's scan visits (channels 1-13 and 36-48) with a
random address when asked, the BSS reports, the scan options, a busy scan, an abort and the
flushes, an access point out of range leaving the table, and the site survey page. The tests
run in the order of their numbers."""
import unittest

import test_wifi_scan as on_air


class ScanNl80211Test(on_air.ScanTest):
    nl80211 = True
    prefix = "pswz"


if __name__ == "__main__":
    unittest.main()

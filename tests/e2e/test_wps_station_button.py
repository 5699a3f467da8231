"""The print server's WPS road on printsrvd itself: a board of hardware project 304 (the
Wi-Fi LED and the push button) in wifi_mode 4, its supplicant on simair's nl80211 kernel, and
a scripted access point whose registrar runs push button (air_ap.py with air_ap_wps.py). A
press of the board's button runs "WPS_PBC" (the LED's WPS pattern); the credentials come (the
network as WPA, then as WPA2), the print server stores the last as its Wi-Fi settings
(wifi_mode 1, wifi_name, wifi_encrypt 8, wifi_psk) and restarts; started again, the device
joins that WPA2 network (the LED's connected pattern), both sides' keys alike, and the LAN
reaches its web server over Wi-Fi. The tests run in the order of their numbers."""
import time
import unittest

from daemon import PRINTSRVD, event_deadline
from test_wps_station_air import (CREDENTIAL, HOME_AP, PASSPHRASE, SSID, access_point,
                                  restart_after_hand_over, wait_for_join)
from wifi_air import SIMAIR, AirDevice
from wifi_led import LED, led_log, press_until
from wifi_scan_support import AccessPoints, ScanDevice, StationCase

SETTINGS = [("wifi_mode", "4"), ("wifi_name", "Shop")]
# The access point hands out its network as WPA with TKIP, then as WPA2 with AES: the print
# server acts on the first credential's event and must store the second (wifi_encrypt 8).
WPA_CREDENTIAL = [SSID, "0x0002", "0x0004", PASSPHRASE]
# A press the print server ignored (its last requests still out) is pressed again after this.
PRESS_AGAIN_SECONDS = 10


@unittest.skipUnless(PRINTSRVD and SIMAIR, "PRINTSRVD and SIMAIR name the programs")
class PushButtonRoadTest(StationCase):

    @classmethod
    def setUpClass(cls):
        cls.device = AirDevice(SETTINGS, "pswb", hw_project=304, nl80211=True)
        cls.addClassCleanup(cls.device.close)
        cls.board = cls.device.board
        cls.station = ScanDevice(cls.device, level=2)
        home = access_point("home", HOME_AP, 2437, "aa")
        home["wps_registrar"]["credentials"] = [WPA_CREDENTIAL, CREDENTIAL]
        cls.aps = AccessPoints(cls.device, [home])

    def test_1_a_press_gives_the_credential_which_the_device_joins_after_its_restart(self):
        # One test: the restart that follows the credential ends the daemon a check after a
        # test of its own would look at.
        monitor = self.station.monitor
        start = monitor.mark()
        press_until(self.board, LED["wps"], again=PRESS_AGAIN_SECONDS)
        monitor.wait_for("WPS-CRED-RECEIVED ", after=start)
        monitor.wait_for("WPS-SUCCESS ", after=start)
        # The LED's patterns of the started daemon.
        marks = []
        restart_after_hand_over(self, before_start=lambda: marks.append(len(led_log(self.board))))
        before = marks[0]
        wait_for_join(self, HOME_AP)
        self.assertEqual(self.wait_for_keys(), "pairwise match group match")
        deadline = event_deadline(60)
        while LED["connected"] not in led_log(self.board)[before:]:
            self.assertLess(time.monotonic(), deadline, led_log(self.board)[before:])
            time.sleep(0.1)
        self.assertEqual(self.request("GET_NETWORK 0 key_mgmt"), "WPA-PSK")
        self.assertEqual(self.request("GET_NETWORK 0 proto"), "RSN")

    def test_2_the_lan_reaches_the_web_server_over_wifi(self):
        # test_1 ends with the join; the services open a moment later (web_page waits).
        page = self.device.web_page()
        self.assertTrue(page.stdout.startswith(b"HTTP/1.0 200 OK\r\n"), page)


if __name__ == "__main__":
    unittest.main()

"""WPS push button on the air: printsrvd-air (the supplicant on the test radio) among scripted
access points (air_ap.py with air_ap_wps.py): "WPS_PBC" picks the access point announcing push
button, EAP-WSC runs over EAPOL on lan0 against the model's registrar, the credential arrives
("WPS-CRED-RECEIVED ", "WPS-SUCCESS "), a WPA2 network replaces the temporary one and the
device joins it with the 4-way handshake, both sides' keys alike. Two push-button access
points of different devices are an overlap and nothing is joined; a credential whose
64-character key is not hex is refused and never announced. The tests of a class run in the
order of their numbers."""
import hashlib
import time
import unittest

from wifi_air import PRINTSRVD_AIR, SIMAIR, AirDevice
from wifi_scan_support import EVENT_WAIT, AccessPoints, ScanDevice, StationCase

STATION = "wlan0"
SSID = "Print Net"
PASSPHRASE = "handed out by wps"
PSK = hashlib.pbkdf2_hmac("sha1", PASSPHRASE.encode(), SSID.encode(), 4096, 32).hex()
# The device's own settings name a network nobody runs: it scans until WPS gives it one.
SETTINGS = [("wifi_mode", "1"), ("wifi_name", "Nowhere"), ("wifi_encrypt", "6"),
            ("wifi_psk", PSK)]
HOME_AP = "02:00:00:00:31:00"
OTHER_AP = "02:00:00:00:32:00"
CREDENTIAL = [SSID, "0x0020", "0x0008", PASSPHRASE]


BAD_AP = "02:00:00:00:33:00"
# 64 characters that are not hex: the station refuses M8.
BAD_CREDENTIAL = [SSID, "0x0020", "0x0008", "g" * 64]


def access_point(name, bssid, freq, uuid, silent=False, credential=CREDENTIAL):
    return {"name": name, "bssid": bssid, "freq": freq, "ssid": SSID, "security": "wpa2-psk",
            "levels": {STATION: -40}, "assoc": {"psk": PSK}, "silent": silent,
            "wps_registrar": {"pbc": True, "uuid": uuid * 16, "credentials": [credential]}}


@unittest.skipUnless(PRINTSRVD_AIR and SIMAIR, "PRINTSRVD_AIR and SIMAIR name the programs")
class PushButtonTest(StationCase):

    @classmethod
    def setUpClass(cls):
        cls.device = AirDevice(SETTINGS, "pswp")
        cls.addClassCleanup(cls.device.close)
        cls.station = ScanDevice(cls.device, level=2)
        cls.aps = AccessPoints(cls.device, [access_point("home", HOME_AP, 2437, "aa"),
                                            access_point("other", OTHER_AP, 2412, "bb",
                                                         silent=True),
                                            access_point("bad", BAD_AP, 2462, "cc", silent=True,
                                                         credential=BAD_CREDENTIAL)])

    def test_1_two_push_button_devices_are_an_overlap(self):
        monitor = self.station.monitor
        self.aps.command("start other")
        # Both are heard before the push, so the run's first scan cannot miss one.
        deadline = time.monotonic() + EVENT_WAIT
        while True:
            self.station.scan_and_wait()
            if {HOME_AP, OTHER_AP} <= set(self.station.scan_results()[0]):
                break
            self.assertLess(time.monotonic(), deadline, "the access points were never heard")
        start = monitor.mark()
        self.assertEqual(self.request("WPS_PBC"), "OK\n")
        found = monitor.wait_for("WPS: PBC overlap detected: ", after=start)
        self.assertTrue({HOME_AP, OTHER_AP} <= set(monitor.events[found].split()),
                        monitor.events[found])
        self.assertFalse(any("WPS-CRED-RECEIVED" in event for event in monitor.events[start:]))

    def test_2_a_key_that_is_not_hex_is_refused_and_not_announced(self):
        monitor = self.station.monitor
        self.request("WPS_CANCEL")
        for command in ("stop home", "stop other", "start bad"):
            self.aps.command(command)
        start = monitor.mark()
        self.assertEqual(self.request("WPS_PBC"), "OK\n")
        monitor.wait_for("WPS-FAIL ", after=start)
        self.assertFalse(any("WPS-CRED-RECEIVED" in event for event in monitor.events[start:]),
                         monitor.events[start:])
        self.assertNotIn("\tgggg", self.request("LIST_NETWORKS"))

    def test_3_push_button_gives_the_access_points_network(self):
        monitor = self.station.monitor
        self.request("WPS_CANCEL")
        for command in ("stop bad", "start home"):
            self.aps.command(command)
        start = monitor.mark()
        self.assertEqual(self.request("WPS_PBC"), "OK\n")
        monitor.wait_for("WPS-CRED-RECEIVED ", after=start)
        monitor.wait_for("WPS-SUCCESS ", after=start)
        monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {HOME_AP} completed",
                         after=start)
        self.assertEqual(self.wait_for_keys(), "pairwise match group match")
        networks = self.request("LIST_NETWORKS")
        self.assertIn(f"\t{SSID}\tany\t[CURRENT]", networks)
        self.assertEqual(self.request("GET_NETWORK 1 key_mgmt").split("\n")[0], "WPA-PSK")


if __name__ == "__main__":
    unittest.main()

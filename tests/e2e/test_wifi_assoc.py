"""Joining an access point end to end: printsrvd-air on the simulated air with a scripted
WPA2-PSK access point (air_ap.py with air_ap_assoc.py: open authentication, association and
the 4-way handshake of wpa_authenticator.py under the access point's address). The keys both
sides gave their drivers are compared by the air. The tests run in the order of their
numbers."""
import time
import unittest

from wifi_air import PRINTSRVD_AIR, SIMAIR, AirDevice
from wifi_scan_support import EVENT_WAIT, AccessPoints, ScanDevice

PSK = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"
SETTINGS = [("wifi_mode", "1"), ("wifi_name", "Print Net"), ("wifi_encrypt", "6"),
            ("wifi_psk", PSK)]
STATION = "wlan0"
AP = "02:00:00:00:21:00"


@unittest.skipUnless(PRINTSRVD_AIR and SIMAIR, "PRINTSRVD_AIR and SIMAIR name the programs")
class JoinTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.device = AirDevice(SETTINGS, "pswn")
        cls.addClassCleanup(cls.device.close)
        cls.station = ScanDevice(cls.device, level=2)
        cls.start = cls.station.monitor.mark()
        cls.aps = AccessPoints(cls.device, [
            {"name": "office", "bssid": AP, "freq": 2437, "ssid": "Print Net",
             "security": "wpa2-psk", "levels": {STATION: -40}, "assoc": {"psk": PSK}}])

    def tearDown(self):
        self.device.check_healthy(self)

    def request(self, text):
        return self.station.request(text)

    def wait_for_matching_keys(self):
        """The access point reports its keys once message 4/4 came: wait for that report."""
        deadline = time.monotonic() + EVENT_WAIT
        while True:
            keys = self.device.air_command(f"keys {STATION}")
            if keys == "pairwise match group match" or time.monotonic() > deadline:
                return keys
            time.sleep(0.1)

    def test_1_joins_the_wpa2_psk_access_point_with_the_same_keys(self):
        monitor = self.station.monitor
        monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {AP} completed", after=self.start)
        completed = monitor.wait_for("WPA: Key negotiation completed", after=self.start)
        self.assertIn("[PTK=CCMP GTK=CCMP]", monitor.events[completed])
        status = self.request("STATUS")
        for line in (f"bssid={AP}", "ssid=Print Net", "wpa_state=COMPLETED", "key_mgmt=WPA2-PSK",
                     "pairwise_cipher=CCMP", "group_cipher=CCMP"):
            self.assertIn(line + "\n", status)
        self.assertEqual(self.wait_for_matching_keys(), "pairwise match group match")
        self.assertEqual(self.device.air_command(f"peer {STATION}"), AP)

    def test_2_disconnect_then_reconnect_runs_the_handshake_again(self):
        monitor = self.station.monitor
        start = monitor.mark()
        self.assertEqual(self.request("DISCONNECT"), "OK\n")
        monitor.wait_for(f"CTRL-EVENT-DISCONNECTED bssid={AP}", after=start)
        self.assertIn("wpa_state=DISCONNECTED\n", self.request("STATUS"))
        self.assertEqual(self.device.air_command(f"peer {STATION}"), "none")
        start = monitor.mark()
        self.assertEqual(self.request("RECONNECT"), "OK\n")
        monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {AP} completed", after=start)
        self.assertIn("wpa_state=COMPLETED\n", self.request("STATUS"))
        self.assertEqual(self.wait_for_matching_keys(), "pairwise match group match")


if __name__ == "__main__":
    unittest.main()

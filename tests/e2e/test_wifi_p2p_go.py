"""The print server's Wi-Fi Direct group owner on the air: printsrvd over simair's nl80211
kernel on a board of hardware project 304 in wifi_mode 4, where the print server names the
device and asks for an autonomous group ("P2P_GROUP_ADD") at its start. The group runs on
wlan0 itself (the radio offers no station-plus-P2P combination); tshark reads its Beacons in
sim/air.pcap, and a scripted station (air_sta.py) joins with the group's passphrase. The tests
run in the order of their numbers."""
import hashlib
import re
import subprocess
import unittest

from daemon import wait_until
from test_wifi_ap import PRINTSRVD, SIMAIR, Stations
from test_wifi_ap_wpa import RSN, assert_keys_match
from wifi_air import IFACE_SOCKET, AirBench, board_over_static, print_server_connections
from wifi_led import LED, led_log
from wifi_scan_support import EVENT_WAIT, Monitor

SETTINGS = [("wifi_mode", "4"), ("wifi_name", "Shop")]
SOCIAL = {"2412", "2437", "2462"}
# Supported Rates of the group: OFDM only, 6, 12 and 24 Mbit/s basic.
GROUP_RATES = "0x8c,0x12,0x98,0x24,0xb0,0x48,0x60,0x6c"
AKM_PSK = "2"
GROUP_OWNER_BIT = 0x01


class GroupOwnerDevice(AirBench):
    """printsrvd in wifi_mode 4 with its group started, a monitor and a request client."""

    def __init__(self, prefix):
        self.parts = []
        try:
            self.start_air(board_over_static(SETTINGS, 304), prefix, nl80211=True)
            self.start_printsrvd(PRINTSRVD)
            self.requests = self.client()
            wait_until(lambda: "mode=P2P GO" in self.request("STATUS") and
                       "wpa_state=COMPLETED" in self.request("STATUS"), 60, "the group owner")
            wait_until(lambda: len(print_server_connections(self.board)) <= 1, 60,
                       "the end of the print server's configuration")
            self.monitor = Monitor(self, level=2)
            self.mac = self.mac_of("wlan0")
        except BaseException:
            self.close()
            raise

    def request(self, text):
        return self.requests.request(IFACE_SOCKET, text)

    def status(self):
        return dict(line.split("=", 1) for line in self.request("STATUS").splitlines()
                    if "=" in line)


@unittest.skipUnless(PRINTSRVD and SIMAIR, "PRINTSRVD and SIMAIR name the programs")
class GroupOwner(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.device = GroupOwnerDevice("psgo")
        cls.addClassCleanup(cls.device.close)
        cls.stations = Stations(cls.device)

    def tearDown(self):
        self.device.check_healthy(self)

    def group(self):
        status = self.device.status()
        return status["ssid"], self.device.request("P2P_GET_PASSPHRASE"), status

    def test_1_the_group_runs_on_wlan0_with_a_direct_ssid_and_a_drawn_passphrase(self):
        ssid, passphrase, status = self.group()
        self.assertRegex(ssid, r"^DIRECT-.+")
        self.assertIn(status["freq"], SOCIAL)
        self.assertEqual((status["key_mgmt"], status["pairwise_cipher"]), ("WPA2-PSK", "CCMP"))
        self.assertEqual(status["p2p_device_address"], self.device.mac)
        self.assertRegex(passphrase, r"^[A-Za-z0-9]{8}$")
        # The print server's LED shows the group owner.
        wait_until(lambda: LED["group owner"] in led_log(self.device.board), EVENT_WAIT,
                   "the group owner's LED pattern")

    def test_2_the_beacons_carry_the_group(self):
        ssid, _, _ = self.group()
        fields = ["wlan.ssid", "wlan.supported_rates", "wlan.extended_supported_rates",
                  "wlan.rsn.akms.type", "wifi_p2p.p2p_capability.group_capability",
                  "wifi_p2p.device_id"]

        def beacons():
            result = subprocess.run(
                ["tshark", "-r", self.device.board.path("/sim/air.pcap"), "-Y",
                 f"wlan.fc.type_subtype == 8 && wlan.sa == {self.device.mac}", "-T", "fields",
                 *(item for field in fields for item in ("-e", field))],
                capture_output=True, text=True, timeout=120)
            return [dict(zip(fields, line.split("\t"))) for line in result.stdout.splitlines()]

        wait_until(lambda: beacons(), EVENT_WAIT, "the group's Beacons")
        beacon = beacons()[-1]
        self.assertEqual(beacon["wlan.ssid"], ssid.encode().hex())
        self.assertEqual(beacon["wlan.supported_rates"], GROUP_RATES)
        self.assertEqual(beacon["wlan.extended_supported_rates"], "")
        self.assertEqual(beacon["wlan.rsn.akms.type"], AKM_PSK)
        self.assertTrue(int(beacon["wifi_p2p.p2p_capability.group_capability"], 16)
                        & GROUP_OWNER_BIT, beacon)
        self.assertEqual(beacon["wifi_p2p.device_id"], self.device.mac)

    def test_3_a_station_joins_with_the_passphrase(self):
        ssid, passphrase, status = self.group()
        freq = int(status["freq"])
        pmk = hashlib.pbkdf2_hmac("sha1", passphrase.encode(), ssid.encode(), 4096, 32).hex()
        mac = "02:00:00:00:6c:01"
        start = self.device.monitor.mark()
        self.assertEqual(self.stations("radio", "phone", mac, freq), {"ok": True})
        self.assertEqual(self.stations("auth", "phone", self.device.mac),
                         {"subtype": 11, "status": 0})
        answer = self.stations("assoc", "phone", self.device.mac, ssid.encode().hex(), RSN)
        self.assertEqual((answer["subtype"], answer["status"]), (1, 0), answer)
        result = self.stations("handshake", "phone", self.device.mac, pmk, RSN, 60)
        self.assertTrue(result.get("mic_3"), result)
        self.device.monitor.wait_for(f"AP-STA-CONNECTED {mac}", after=start)
        assert_keys_match(self, "phone")
        self.assertTrue(re.search(r"\[AUTHORIZED\]", self.device.request(f"STA {mac}")))


if __name__ == "__main__":
    unittest.main()

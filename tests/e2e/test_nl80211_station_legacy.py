"""The older kinds of security on printsrvd itself over simair's nl80211 kernel, one join per
row of the print server's settings: WPA-PSK with TKIP (wifi_encrypt 3), WEP with open
authentication (1) and WEP with shared-key authentication (2), each against a scripted
access point (air_ap.py with air_ap_assoc.py, on lan0's address) of that kind. The join
completes, STATUS names the ciphers, the keys the station gave its driver are those of the
access point (TKIP: pairwise and group; WEP: the one default key as the group key), the
Authentication frames on the air (tshark on sim/air.pcap) are of the row's algorithm, and a
job from the LAN prints through the join. Each row is a class of one test, so that the
file's shares run them side by side."""
import unittest

from test_nl80211_station import tshark_fields
from wifi_roads import RoadCase, classes_of_rows

SSID = "Print Net"
PSK = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"
WEP_KEY = "printsrv-wep1"  # 13 characters: WEP-104
WEP = [("wifi_keyid", "1"), ("wifi_wepkey1", WEP_KEY)]
AUTHENTICATION = 11
# name: (settings, the access point's security and joining side, STATUS lines, keys, the
# algorithms of the station's Authentication frames: 0 open, 1 shared key, None the third
# frame of shared key, which is protected)
ROWS = {
    "TKIP": ([("wifi_encrypt", "3"), ("wifi_psk", PSK)], "wpa-psk", {"psk": PSK},
             ["key_mgmt=WPA-PSK", "pairwise_cipher=TKIP", "group_cipher=TKIP"],
             "pairwise match group match", [0]),
    "WepOpen": ([("wifi_encrypt", "1")] + WEP, "wep", {"wep_key": WEP_KEY.encode().hex()},
                ["key_mgmt=NONE", "group_cipher=WEP-104"], "pairwise none group match", [0]),
    "WepShared": ([("wifi_encrypt", "2")] + WEP, "wep", {"wep_key": WEP_KEY.encode().hex()},
                  ["key_mgmt=NONE", "group_cipher=WEP-104"], "pairwise none group match",
                  [1, None]),
}


class LegacyJoin(RoadCase):
    row = None

    @classmethod
    def setUpClass(cls):
        settings, security, joining = ROWS[cls.row][:3]

        def access_point(bssid):
            return [{"name": "office", "bssid": bssid, "freq": 2437, "ssid": SSID,
                     "security": security, "levels": {"wlan0": -40}, "assoc": joining}]
        cls.start_road([("wifi_mode", "1"), ("wifi_name", SSID)] + settings,
                       f"psl{cls.row.lower()[:4]}", access_point)

    def test_joins_with_the_keys_of_the_access_point_and_prints(self):
        status_lines, keys, algorithms = ROWS[self.row][3:]
        self.wait_connected(self.lan_mac, self.start)
        self.assert_joined(self.lan_mac, status_lines, keys)
        frames = tshark_fields(self.device.board.path("/sim/air.pcap"),
                               f"wlan.fc.type_subtype == {AUTHENTICATION} && "
                               f"wlan.sa == {self.mac}", "wlan.fixed.auth.alg")
        # The protected third frame of shared key shows no algorithm.
        seen = [int(row[0], 0) if row and row[0] else None for row in frames]
        self.assertEqual(seen[:len(algorithms)], algorithms, seen)
        self.print_through_the_join()


# The table's rows as classes (TKIPJoin, WepOpenJoin, WepSharedJoin); the base class itself
# is no test.
classes_of_rows(globals(), LegacyJoin, ROWS, "Join")
del LegacyJoin

if __name__ == "__main__":
    unittest.main()

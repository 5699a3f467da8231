"""Printing through the device's access point: printsrvd over simair's nl80211 kernel as a
WPA2-PSK access point, with the simulated printer on its USB port. A station whose radio
takes lan0's address joins with the passphrase; the LAN namespace's traffic then comes from
that station, so a job sent with nc from there to port 9100 crosses the access point's data
path and must arrive whole in the printer's capture, counted for the station as the driver
counts a station's frames."""
import unittest

from simprinter import SIMPRINTER, SimPrinter
from test_wifi_ap import PRINTSRVD, SIMAIR, hex_ssid
from test_wifi_ap_wpa import PASSPHRASE, PMK, RSN, SSID, assert_keys_match, \
    start_wpa2_access_point
from wifi_print import print_from_lan
from wifi_roads import lan_mac

SUBTYPE_AUTH = 11


def start_printing_access_point(cls, prefix, caps=None):
    """start_wpa2_access_point's access point (its radio offering caps, when given) with the
    simulated printer on the device's USB port (cls.printer)."""
    def printer(device):
        cls.printer = SimPrinter(device.board)
        device.parts.append(cls.printer.stop)

    start_wpa2_access_point(cls, prefix, SSID, PASSPHRASE, prepare=printer, caps=caps)


def join_on_lan_address(test, *handshake_words):
    """A station "laptop" on lan0's address joins the test's access point with the
    passphrase (air_sta.py's handshake with the words given) and is authorized, both sides'
    keys alike: its address."""
    mac = lan_mac(test.device.net)
    monitor = test.device.monitor
    start = monitor.mark()
    test.assertEqual(test.stations("radio", "laptop", mac, 2437), {"ok": True})
    test.assertEqual(test.stations("auth", "laptop", test.bssid),
                     {"subtype": SUBTYPE_AUTH, "status": 0})
    answer = test.stations("assoc", "laptop", test.bssid, hex_ssid(SSID), RSN)
    test.assertEqual((answer["subtype"], answer["status"]), (1, 0), answer)
    result = test.stations("handshake", "laptop", test.bssid, PMK, RSN, 60, *handshake_words)
    test.assertTrue(result.get("mic_3"), result)
    monitor.wait_for(f"AP-STA-CONNECTED {mac}", after=start)
    assert_keys_match(test, "laptop")
    test.assertIn("[AUTHORIZED]", test.device.request(f"STA {mac}"))
    return mac


def station_counters(reply):
    """The driver's counters of a station in a STA reply: {name: number}."""
    fields = dict(line.split("=", 1) for line in reply.splitlines() if "=" in line)
    return {name: int(fields[name]) for name in ("rx_packets", "tx_packets", "rx_bytes",
                                                  "tx_bytes")}


@unittest.skipUnless(PRINTSRVD and SIMAIR and SIMPRINTER,
                     "PRINTSRVD, SIMAIR and SIMPRINTER name the programs")
class PrintThroughAccessPoint(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        start_printing_access_point(cls, "pswq")

    def tearDown(self):
        self.device.check_healthy(self)

    def test_a_joined_station_prints_on_port_9100(self):
        mac = join_on_lan_address(self)
        # The 4-way handshake's frames crossed, two each way.
        joined = station_counters(self.device.request(f"STA {mac}"))
        self.assertGreaterEqual((joined["rx_packets"], joined["tx_packets"]), (2, 2), joined)
        size = 512 * 1024
        print_from_lan(self, self.device.net, self.printer, size)
        # The station is still there and authorized after the job, which the driver counted
        # among the frames from it (and the answers to it).
        reply = self.device.request(f"STA {mac}")
        self.assertIn("[AUTHORIZED]", reply)
        printed = station_counters(reply)
        self.assertGreater(printed["rx_bytes"], size, printed)
        self.assertGreater(printed["rx_packets"], joined["rx_packets"] + size // 1500, printed)
        self.assertGreater(printed["tx_packets"], joined["tx_packets"], printed)


if __name__ == "__main__":
    unittest.main()

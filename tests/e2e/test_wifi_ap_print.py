"""Printing through the device's access point: printsrvd over simair's nl80211 kernel as a
WPA2-PSK access point, with the simulated printer on its USB port. A station whose radio
takes lan0's address joins with the passphrase; the LAN namespace's traffic then comes from
that station, so a job sent with nc from there to port 9100 crosses the access point's data
path and must arrive whole in the printer's capture."""
import re
import unittest

from simprinter import SIMPRINTER, SimPrinter
from test_wifi_ap import PRINTSRVD, SIMAIR, hex_ssid
from test_wifi_ap_wpa import PASSPHRASE, PMK, RSN, SSID, assert_keys_match, \
    start_wpa2_access_point
from testnet import LAN_INTERFACE
from wifi_print import print_from_lan

SUBTYPE_AUTH = 11


@unittest.skipUnless(PRINTSRVD and SIMAIR and SIMPRINTER,
                     "PRINTSRVD, SIMAIR and SIMPRINTER name the programs")
class PrintThroughAccessPoint(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        def printer(device):
            cls.printer = SimPrinter(device.board)
            device.parts.append(cls.printer.stop)

        start_wpa2_access_point(cls, "pswq", SSID, PASSPHRASE, prepare=printer)

    def tearDown(self):
        self.device.check_healthy(self)

    def lan(self, command, **options):
        return self.device.net.lan_run(command, capture_output=True, timeout=120, **options)

    def test_a_joined_station_prints_on_port_9100(self):
        shown = self.lan(["ip", "-o", "link", "show", LAN_INTERFACE], text=True).stdout
        mac = re.search(r"link/ether ([0-9a-f:]{17})", shown).group(1)
        monitor = self.device.monitor
        start = monitor.mark()
        self.assertEqual(self.stations("radio", "laptop", mac, 2437), {"ok": True})
        self.assertEqual(self.stations("auth", "laptop", self.bssid),
                         {"subtype": SUBTYPE_AUTH, "status": 0})
        answer = self.stations("assoc", "laptop", self.bssid, hex_ssid(SSID), RSN)
        self.assertEqual((answer["subtype"], answer["status"]), (1, 0), answer)
        result = self.stations("handshake", "laptop", self.bssid, PMK, RSN, 60)
        self.assertTrue(result.get("mic_3"), result)
        monitor.wait_for(f"AP-STA-CONNECTED {mac}", after=start)
        assert_keys_match(self, "laptop")
        self.assertIn("[AUTHORIZED]", self.device.request(f"STA {mac}"))

        print_from_lan(self, self.device.net, self.printer, 512 * 1024)
        # The station is still there and authorized after the job.
        self.assertIn("[AUTHORIZED]", self.device.request(f"STA {mac}"))


if __name__ == "__main__":
    unittest.main()

"""The access point's monitor road on printsrvd itself: simair's nl80211 kernel plays a radio
without client probes and socket transmit status (`caps wlan0 monitor`), so the daemon's
WPA2-PSK access point opens the monitor interface mon.wlan0 and runs its management frames
and its EAPOL to its stations through it. A scripted station (air_sta.py) on lan0's address
authenticates and associates over the monitor, and runs the 4-way handshake: the access
point's messages come as data frames injected on the air (none on lan0), the station's go
with its data over lan0 into wlan0; both sides' keys alike. Then a job from the LAN namespace
crosses the access point's data path to the simulated printer. tshark reads the EAPOL on
sim/air.pcap and lan0."""
import unittest

from simprinter import SIMPRINTER
from test_nl80211_station import tshark_fields
from test_wifi_ap import PRINTSRVD, SIMAIR
from test_wifi_ap_print import join_on_lan_address, start_printing_access_point
from wifi_print import print_from_lan

MONITOR = "mon.wlan0"


@unittest.skipUnless(PRINTSRVD and SIMAIR and SIMPRINTER,
                     "PRINTSRVD, SIMAIR and SIMPRINTER name the programs")
class AccessPointThroughItsMonitor(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        start_printing_access_point(cls, "psam", caps="monitor")

    def tearDown(self):
        self.device.check_healthy(self)

    def test_a_station_joins_through_the_monitor_and_prints(self):
        shown = self.device.net.device_run(["ip", "-o", "link", "show", MONITOR],
                                           capture_output=True, text=True, timeout=20)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        mac = join_on_lan_address(self, "air")

        injected = tshark_fields(self.device.board.path("/sim/air.pcap"),
                                 f"eapol && wlan.sa == {self.bssid} && wlan.da == {mac}",
                                 "wlan_rsna_eapol.keydes.msgnr")
        self.assertEqual(sorted({row[0] for row in injected}), ["1", "3"], injected)

        print_from_lan(self, self.device.net, self.printer, 256 * 1024)
        self.assertIn("[AUTHORIZED]", self.device.request(f"STA {mac}"))
        # Over lan0 only the station's messages went (read after the job, by when tshark
        # has long written what came before): the access point's went through its monitor.
        self.assertEqual(set(self.capture.messages(mac, enough=lambda found: True)), {2, 4})


if __name__ == "__main__":
    unittest.main()

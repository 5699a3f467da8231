"""Control clients that never read, end to end: printsrvd over simair's nl80211 kernel, joined
to a scripted WPA2-PSK access point (air_ap.py), and a program in the device's namespace
(ctrl_clog.py) whose 20 client sockets send STATUS without ever reading the replies, and
whose 300 monitors on the interface socket and 300 on the global socket never read an event.
Beside them a well-behaved client is answered at once on both sockets, a monitor gets the
events of a scan, and the print server's own requests serve the wireless status page whole
and fast. The tests run in the order of their numbers."""
import os
import subprocess
import unittest

from daemon import PRINTSRVD, terminate
from test_nl80211_station import PSK, SETTINGS, STATION
from testnet import DEVICE_ADDRESS, LOADED_MACHINE_SECONDS
from wifi_air import GLOBAL_SOCKET, IFACE_SOCKET, SIMAIR, AirDevice
from wifi_scan_support import AccessPoints, ScanDevice, StationCase

AP = "02:00:00:00:5c:00"
OFFICE = {"name": "office", "bssid": AP, "freq": 2437, "ssid": "Print Net",
          "security": "wpa2-psk", "levels": {STATION: -40}, "assoc": {"psk": PSK}}
CTRL_CLOG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ctrl_clog.py")
REQUESTERS, REQUESTS, MONITORS = 20, 40, 300


@unittest.skipUnless(PRINTSRVD and SIMAIR, "PRINTSRVD and SIMAIR name the programs")
class ClientsThatNeverRead(StationCase):

    @classmethod
    def setUpClass(cls):
        cls.device = AirDevice(SETTINGS, "psclog", nl80211=True)
        cls.addClassCleanup(cls.device.close)
        cls.station = ScanDevice(cls.device)
        cls.start = cls.station.monitor.mark()
        cls.aps = AccessPoints(cls.device, [OFFICE])

    def page(self):
        """The wireless status page."""
        result = self.device.net.lan_run(
            ["curl", "-sS", "--max-time", "60", f"http://{DEVICE_ADDRESS}/status/wavelan_en.html"],
            capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_1_joins(self):
        self.station.monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {AP} completed",
                                      after=self.start)
        self.assertIn("wpa_state=COMPLETED\n", self.request("STATUS"))

    def test_2_the_others_are_served_beside_clients_that_never_read(self):
        clog = self.device.net.device_popen(
            ["/usr/bin/python3", CTRL_CLOG, self.device.board.root, str(REQUESTERS),
             str(REQUESTS), str(MONITORS)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

        def stop():
            if clog.poll() is None:
                clog.stdin.close()
                try:
                    clog.wait(30)
                except subprocess.TimeoutExpired:
                    terminate(clog)
            clog.stdout.close()
        self.addCleanup(stop)
        self.assertEqual(clog.stdout.readline().strip(), "clogging")

        # A well-behaved client is answered on both sockets, each reply whole.
        client = self.device.client()
        for _ in range(20):
            client.send(IFACE_SOCKET, "STATUS")
            reply = client.receive(LOADED_MACHINE_SECONDS)
            self.assertIsNotNone(reply, "no reply to STATUS beside the clients that never read")
            self.assertIn("wpa_state=COMPLETED\n", reply)
            client.send(GLOBAL_SOCKET, "PING")
            self.assertEqual(client.receive(LOADED_MACHINE_SECONDS), "PONG\n")

        # A monitor that reads gets the events of a scan.
        events = self.station.scan_and_wait()
        self.assertRegex(events[-1], r"^<3>CTRL-EVENT-SCAN-RESULTS ")

        # The print server's own requests: the status page shows the connection (its
        # requests were answered, not given up after the print server's reply wait).
        shown = self.page()
        self.assertIn("COMPLETED", shown)
        self.assertIn("<TD>Print Net</TD>", shown)

if __name__ == "__main__":
    unittest.main()

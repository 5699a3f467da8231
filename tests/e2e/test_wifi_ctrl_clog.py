"""Control clients that never read, end to end: printsrvd over simair's nl80211 kernel, joined
to a scripted WPA2-PSK access point (air_ap.py), and programs in the device's namespace
(ctrl_clog.py) that send requests and attach monitors without ever reading what they are
sent. First one program whose 20 client sockets send STATUS and whose 300 monitors on the
interface socket and 300 on the global socket never read: beside them a well-behaved client
is answered at once on both sockets, a monitor gets the events of a scan, and the print
server's own requests serve the wireless status page whole and fast. Then 60 processes that
each send STATUS and never read, while new access points come up and a scan runs: the print
server's own monitor takes the scan's events (its site survey lists the new networks), and a
fresh client and a fresh monitor are served. The tests run in the order of their numbers."""
import os
import subprocess
import unittest

from daemon import PRINTSRVD, terminate, wait_until
from test_nl80211_station import PSK, SETTINGS, STATION
from testnet import DEVICE_ADDRESS, LOADED_MACHINE_SECONDS
from wifi_air import GLOBAL_SOCKET, IFACE_SOCKET, SIMAIR, AirDevice
from wifi_scan_support import AccessPoints, ScanDevice, StationCase

AP = "02:00:00:00:5c:00"
OFFICE = {"name": "office", "bssid": AP, "freq": 2437, "ssid": "Print Net",
          "security": "wpa2-psk", "levels": {STATION: -40}, "assoc": {"psk": PSK}}
CTRL_CLOG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ctrl_clog.py")
REQUESTERS, REQUESTS, MONITORS = 20, 40, 300
# Access points that come up while 60 processes clog the sockets.
SURVEYED = [{"name": f"survey{n}", "bssid": f"02:00:00:00:5d:0{n}", "freq": freq,
             "ssid": f"Survey {n}", "levels": {STATION: -50 - n}}
            for n, freq in ((1, 2412), (2, 2462), (3, 5200))]
CLOGGING_PROCESSES = 60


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

    def clog(self, requesters, requests, monitors, processes=1):
        """ctrl_clog.py in the device's namespace, once everything is sent; stopped after
        the test."""
        clog = self.device.net.device_popen(
            ["/usr/bin/python3", CTRL_CLOG, self.device.board.root, str(requesters),
             str(requests), str(monitors), str(processes)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

        def stop():
            if clog.poll() is None:
                clog.stdin.close()
                try:
                    clog.wait(60)
                except subprocess.TimeoutExpired:
                    terminate(clog)
            clog.stdout.close()
        self.addCleanup(stop)
        self.assertEqual(clog.stdout.readline().strip(), "clogging")

    def test_2_the_others_are_served_beside_clients_that_never_read(self):
        self.clog(REQUESTERS, REQUESTS, MONITORS)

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

    def test_3_a_scan_during_a_clog_reaches_the_print_servers_survey(self):
        self.clog(1, REQUESTS, 0, CLOGGING_PROCESSES)
        AccessPoints(self.device, SURVEYED, name="surveyed")
        wanted = {entry["bssid"] for entry in SURVEYED}
        found = set()
        for _ in range(5):
            self.station.scan_and_wait()
            found = wanted & set(self.station.scan_results()[0])
            if found == wanted:
                break
        self.assertEqual(found, wanted, "the scans did not find the new access points")

        # The print server's monitor took the scan's events: its survey lists the networks.
        pages = []

        def listed():
            pages.append(self.page())
            return all(f"<td>{entry['ssid']}<td>" in pages[-1] for entry in SURVEYED)
        try:
            wait_until(listed, LOADED_MACHINE_SECONDS, "the new networks on the site survey")
        except AssertionError:
            raise AssertionError(pages[-1])

        # A fresh client and a fresh monitor are served.
        client = self.device.client()
        client.send(IFACE_SOCKET, "STATUS")
        self.assertIn("wpa_state=COMPLETED\n", client.receive(LOADED_MACHINE_SECONDS) or "")
        fresh = ScanDevice(self.device)
        events = fresh.scan_and_wait()
        self.assertRegex(events[-1], r"^<3>CTRL-EVENT-SCAN-RESULTS ")

if __name__ == "__main__":
    unittest.main()

"""Hostile air: printsrvd-air scans among access points (air_ap.py) that send a 33-byte SSID,
elements that run past the frame, truncated frames, and Probe Responses from 60 BSSIDs while
the table may hold 40. The table stays within its size, nothing is read outside an entry's
bytes (the sanitizers watch the daemon), and the daemon keeps answering."""
import unittest

from daemon import wait_until
from wifi_air import IFACE_SOCKET, PRINTSRVD_AIR, SIMAIR, AirDevice
from wifi_scan_support import AccessPoints, bss_report

SETTINGS = [("wifi_mode", "1"), ("wifi_name", "Print Net"), ("wifi_encrypt", "0")]
STATION = "wlan0"
LONG_SSID = "S" * 33
OVERRUN = "02:00:00:00:22:00"
# An element that claims 200 bytes and brings 3: the frame ends inside it.
OVERRUNNING_ELEMENT = "dd" + "c8" + "0050f2"
ACCESS_POINTS = [
    {"name": "long", "bssid": "02:00:00:00:21:00", "freq": 2412, "ssid": LONG_SSID},
    {"name": "overrun", "bssid": OVERRUN, "freq": 2437, "ssid": "Overrun",
     "extra": OVERRUNNING_ELEMENT},
    # Frames cut inside the fixed fields, and inside the SSID element.
    {"name": "cut", "bssid": "02:00:00:00:23:00", "freq": 2412, "ssid": "Cut", "truncate": 30},
    {"name": "cut2", "bssid": "02:00:00:00:24:00", "freq": 2462, "ssid": "Cut", "truncate": 40},
    # One answer becomes 60 from distinct BSSIDs.
    {"name": "flood", "bssid": "02:00:00:30:00:00", "freq": 2462, "ssid": "Flood", "clones": 59,
     "beacons": False},
]
MAX_COUNT = 40


@unittest.skipUnless(PRINTSRVD_AIR and SIMAIR, "PRINTSRVD_AIR and SIMAIR name the programs")
class HostileAirTest(unittest.TestCase):
    """Scans run one after the other while the table is read; no monitor is attached, since
    a burst of events (60 entries added at once) overruns a monitor that does not read at
    once."""

    @classmethod
    def setUpClass(cls):
        cls.device = AirDevice(SETTINGS, "pswh")
        cls.addClassCleanup(cls.device.close)
        cls.client = cls.device.client()
        cls.aps = AccessPoints(cls.device, ACCESS_POINTS)

    def tearDown(self):
        self.device.check_healthy(self)

    def request(self, text):
        return self.client.request(IFACE_SOCKET, text)

    def table(self):
        """SCAN_RESULTS's BSSIDs, checked against the size limit and the hostile entries."""
        reply = self.request("SCAN_RESULTS")
        lines = reply.splitlines()[1:]
        self.assertLessEqual(len(lines), MAX_COUNT)
        self.assertNotIn(LONG_SSID, reply)
        return {line.split("\t")[0] for line in lines}

    def scan(self):
        """Asks for a scan (a refused request, while one runs, is simply asked again later)
        and checks that the daemon answers."""
        self.assertIn(self.request("SCAN"), ("OK\n", "FAIL-BUSY\n"))
        self.assertEqual(self.request("PING"), "PONG\n")

    def test_hostile_access_points(self):
        self.assertEqual(self.request(f"SET bss_max_count {MAX_COUNT}"), "OK\n")
        # First without the flood, which would push the others out of a full table: the
        # overrunning access point is listed, and its report keeps to its own bytes.
        self.aps.command("stop flood")
        self.assertEqual(self.request("BSS_FLUSH 0"), "OK\n")
        heard = set()
        reports = []

        def overrun_listed():
            self.scan()
            heard.update(self.table())
            reports.append(bss_report(self.request(f"BSS {OVERRUN}")))
            return reports[-1]

        wait_until(overrun_listed, 120, "the overrunning access point")
        report = reports[-1]
        # The overrunning element is kept as it came, and nothing past it is read.
        self.assertTrue(report["ie"].endswith(OVERRUNNING_ELEMENT), report["ie"])
        self.assertEqual(report["ssid"], "Overrun")
        self.assertEqual(report["flags"], "[ESS]")
        # Frames cut inside the fixed fields or the SSID element are no entries; nor is the
        # 33-byte SSID.
        for bssid in ("02:00:00:00:21:00", "02:00:00:00:23:00", "02:00:00:00:24:00"):
            self.assertNotIn(bssid, heard)

        # Then 60 answers to each Probe Request: the table fills to its limit, no further.
        self.aps.command("start flood")
        largest = 0

        def full():
            nonlocal largest
            self.scan()
            current = self.table()
            largest = max(largest, len(current))
            return largest == MAX_COUNT and any(b.startswith("02:00:00:30:") for b in current)

        wait_until(full, 120, f"a table of {MAX_COUNT} entries with the flood")
        self.scan()
        self.assertLessEqual(len(self.table()), MAX_COUNT)
        self.assertEqual(self.request("PING"), "PONG\n")


if __name__ == "__main__":
    unittest.main()

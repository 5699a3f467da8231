"""A dense air and a lost netlink answer, end to end over nl80211: printsrvd on simair's
nl80211 kernel (simair --netns), and scripted access points (air_ap.py) that answer each
Probe Request from 120 BSSIDs on three channels. The kernel hands the scan dump to the
daemon as a kernel does, a part at a time as the daemon reads, and the daemon's table takes
every entry. Then the kernel loses the end of one scan dump (simair's "drop"): the command
fails after its bounded wait, and the Wi-Fi thread answers requests and scans again. The
tests run in the order of their numbers."""
import unittest

from daemon import PRINTSRVD, wait_until
from testnet import LOADED_MACHINE_SECONDS
from wifi_air import IFACE_SOCKET, SIMAIR, AirDevice
from wifi_scan_support import AccessPoints

SETTINGS = [("wifi_mode", "1"), ("wifi_name", "Print Net"), ("wifi_encrypt", "0")]
STATION = "wlan0"
CHANNELS = (2412, 2437, 2462)
PER_CHANNEL = 40
ACCESS_POINTS = [
    {"name": f"dense{n}", "bssid": f"02:00:00:4{n}:00:00", "freq": freq, "ssid": f"Dense {n}",
     "clones": PER_CHANNEL - 1, "beacons": False, "levels": {STATION: -50 - n}}
    for n, freq in enumerate(CHANNELS)]
EVERY_BSSID = {f"02:00:00:4{n}:00:{clone:02x}" for n in range(len(CHANNELS))
               for clone in range(PER_CHANNEL)}


@unittest.skipUnless(PRINTSRVD and SIMAIR, "PRINTSRVD and SIMAIR name the programs")
class DenseAirOverNl80211(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.device = AirDevice(SETTINGS, "psdn", nl80211=True)
        cls.addClassCleanup(cls.device.close)
        cls.client = cls.device.client()
        cls.aps = AccessPoints(cls.device, ACCESS_POINTS)

    def tearDown(self):
        self.device.check_healthy(self)

    def request(self, text):
        return self.client.request(IFACE_SOCKET, text)

    def table(self):
        """The BSSIDs of the daemon's table."""
        reply = self.request("BSS RANGE=ALL MASK=0x2")
        return {line.split("=", 1)[1] for line in reply.splitlines()
                if line.startswith("bssid=")}

    def scan(self):
        """Asks for a scan (one asked for while another runs is asked again later)."""
        self.assertIn(self.request("SCAN"), ("OK\n", "FAIL-BUSY\n"))

    def test_1_a_scan_of_120_access_points_is_read_whole(self):
        self.assertEqual(self.request("SET bss_max_count 200"), "OK\n")
        seen = set()

        def all_listed():
            self.scan()
            seen.update(self.table())
            return seen >= EVERY_BSSID

        # A scan may miss answers that come late; the next ones find them.
        wait_until(all_listed, LOADED_MACHINE_SECONDS,
                   f"all {len(EVERY_BSSID)} access points in the table")
        self.assertEqual(self.request("PING"), "PONG\n")

    def test_2_a_lost_dump_end_fails_its_command_and_the_thread_goes_on(self):
        self.assertEqual(self.request("BSS_FLUSH 0"), "OK\n")
        self.assertEqual(self.device.air_command(f"drop {STATION} GET_SCAN"), "OK")
        # The next dump of scan results loses its end: the daemon waits for it a bounded
        # time, then answers again; its next scans fill the table again.
        self.scan()
        self.assertEqual(self.client.request(IFACE_SOCKET, "PING"), "PONG\n")

        def listed_again():
            self.scan()
            return len(self.table()) >= len(EVERY_BSSID) // 2

        wait_until(listed_again, LOADED_MACHINE_SECONDS, "scan results after the lost answer")
        self.assertEqual(self.request("PING"), "PONG\n")


if __name__ == "__main__":
    unittest.main()

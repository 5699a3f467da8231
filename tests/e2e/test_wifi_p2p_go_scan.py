"""The print server's site survey while its Wi-Fi Direct group owner runs: printsrvd over
simair's nl80211 kernel in wifi_mode 4 (the group runs on wlan0), with scripted access points
around (air_ap.py) on channels the group does not use. The wireless status page asks for a
scan; the supplicant makes it on the interface that runs the group, and the page lists the
networks around. tshark reads the group owner's Probe Requests and Beacons in sim/air.pcap:
the scan leaves the group's channel one visit at a time (the radio comes back and beacons
between two visits elsewhere, unless the scan's visit to the group's channel comes between),
no Beacon goes out off the channel, the time away from it is bounded, and the Beacons go on
on the group's channel after the scan. The tests run in the order of their numbers."""
import bisect
import unittest

from daemon import wait_until
from test_nl80211_station import tshark_fields
from test_wifi_ap import PRINTSRVD, SIMAIR, beacon_count
from test_wifi_p2p_go import GroupOwnerDevice
from test_wifi_p2p_regroup import group_start
from simprinter import SIMPRINTER
from wifi_scan_support import EVENT_WAIT, AccessPoints

ACCESS_POINTS = [
    {"name": "lobby", "bssid": "02:00:00:00:71:00", "freq": 2417, "ssid": "Lobby",
     "levels": {"wlan0": -50}},
    {"name": "upstairs", "bssid": "02:00:00:00:72:00", "freq": 5200, "ssid": "Upstairs",
     "security": "wpa2-psk", "levels": {"wlan0": -60}},
]
# The page's rows of the two networks: SSID, flags, and mode with channel and frequency.
LISTED = ["Lobby<td>[ESS]<td>Infrastructure[ 2/2417]",
          "Upstairs<td>[WPA2-PSK-CCMP][ESS]<td>Infrastructure[40/5200]"]
SCAN_RUNNING = "Wifi scan in progress"
# The longest the group owner may go without a Beacon while it scans. A visit to another
# channel lasts 100 ms and a Beacon comes within an interval (102.4 ms) of the return; a scan
# that did not come back between its 16 visits elsewhere would be away for 1.6 s.
LONGEST_BEACON_GAP_SECONDS = 1.0
# Beacons to wait for after the scan's last Probe Request.
BEACONS_AFTER_THE_SCAN = 10
PROBE_REQUEST, BEACON = 4, 8


@unittest.skipUnless(PRINTSRVD and SIMAIR and SIMPRINTER,
                     "PRINTSRVD, SIMAIR and SIMPRINTER name the programs")
class SurveyOfTheGroupOwner(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.device = GroupOwnerDevice("psgs")
        cls.addClassCleanup(cls.device.close)
        AccessPoints(cls.device, ACCESS_POINTS)

    def tearDown(self):
        self.device.check_healthy(self)

    def group(self):
        status = self.device.status()
        return status.get("mode"), status.get("wpa_state"), status.get("freq")

    def frames(self, subtype, since):
        """The group owner's frames of the subtype in sim/air.pcap at or after since (seconds
        since the epoch): (time, MHz), in order."""
        rows = tshark_fields(self.device.board.path("/sim/air.pcap"),
                             f"wlan.fc.type_subtype == {subtype} && wlan.sa == {self.device.mac}",
                             "frame.time_epoch", "radiotap.channel.freq")
        return [(float(at), int(freq)) for at, freq in rows if float(at) >= since]

    def test_1_the_status_page_lists_the_networks_around(self):
        before = self.group()
        self.assertEqual(before[:2], ("P2P GO", "COMPLETED"))
        shown = {}

        def listed():
            shown["page"] = self.device.page("status/wavelan_en.html", local=True)
            return all(row in shown["page"] for row in LISTED)

        # The page asks for the scan itself; while it runs the page says so.
        wait_until(listed, 2 * EVENT_WAIT, "the networks around on the wireless status page")
        self.assertNotIn(SCAN_RUNNING, shown["page"])
        # The group runs on as before, on its channel.
        self.assertEqual(self.group(), before)

    def test_2_the_scan_left_the_channel_a_visit_at_a_time_and_the_beacons_went_on(self):
        home = int(self.group()[2])
        start = group_start(self.device)
        probes = self.frames(PROBE_REQUEST, start)
        away = [(at, freq) for at, freq in probes if freq != home]
        # The scan is the one test 1's status page asked for; the capture has its frames
        # once the page listed its results.
        self.assertTrue({2417, 5200} <= {freq for _, freq in away},
                        f"the scan test 1's page asked for is not in the capture: {probes}")
        last_probe = probes[-1][0]
        wait_until(lambda: beacon_count(self.device, last_probe) >= BEACONS_AFTER_THE_SCAN,
                   EVENT_WAIT, "the group owner's Beacons after the scan")
        beacons = self.frames(BEACON, start)
        self.assertEqual([frame for frame in beacons if frame[1] != home], [],
                         f"Beacons off the group's channel {home} MHz")
        times = [at for at, _ in beacons]
        self.assertLess(times[0], away[0][0], "no Beacon before the scan")
        self.assertGreaterEqual(len(times) - bisect.bisect(times, last_probe),
                                BEACONS_AFTER_THE_SCAN)
        # Between two visits to other channels the radio came back: it sent a Beacon, or the
        # scan's own visit to the group's channel came between (a visit of 100 ms, shorter
        # than a Beacon interval, need not hold a Beacon). A scan visits its channels in
        # rising order: a fall is the start of another scan (the page, asked again on a busy
        # machine before it listed the first one's results, asks for one more), and the radio
        # stays home between two scans as long as the supplicant makes it.
        home_visits = [at for at, freq in probes if freq == home]
        checked = 0
        for (earlier, earlier_freq), (later, later_freq) in zip(away, away[1:]):
            if earlier_freq < later_freq:
                beaconed = bisect.bisect(times, earlier) < bisect.bisect(times, later)
                visited = bisect.bisect(home_visits, earlier) < bisect.bisect(home_visits, later)
                self.assertTrue(beaconed or visited,
                                f"no Beacon between the visits to {earlier_freq} MHz at "
                                f"{earlier} and {later_freq} MHz at {later}")
                checked += 1
        # A scan of every channel goes to 16 others: at least its 15 steps were checked.
        self.assertGreaterEqual(checked, 15, f"the scan's Probe Requests: {away}")
        # And it was never away for long: the gaps between the Beacons around the scan.
        first = bisect.bisect(times, away[0][0]) - 1
        last = bisect.bisect(times, away[-1][0])
        gaps = [(later - earlier, earlier) for earlier, later in
                zip(times[first:last], times[first + 1:last + 1])]
        longest, after = max(gaps)
        self.assertLess(longest, LONGEST_BEACON_GAP_SECONDS, f"no Beacon for {longest:.3f} s "
                        f"after the one at {after}; the scan's Probe Requests: {away}")


if __name__ == "__main__":
    unittest.main()

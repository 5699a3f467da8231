"""The print server's Wi-Fi Direct group owner (printsrvd over simair's nl80211 kernel, board
304, wifi_mode 4) keeps its channel, and comes back when it is removed and added again. From
its start on, every Beacon of the group owner goes out on the group's channel, also once its
wait for a first client is over: the print server's "SCAN" right after its "P2P_GROUP_ADD" is
answered busy, and the interface that runs the group makes no scan round of its own, which
would take the radio off the channel; a SCAN asked for while the group runs is made, and the
Beacons stay on the channel. "P2P_GROUP_REMOVE wlan0" followed at once by "P2P_GROUP_ADD"
brings the group back, Beacons on its channel again, whatever the control socket asked
before or between the two: a scan, a disconnection, AP_SCAN 0, a find, or the same pair a
moment earlier. The tests run in the order of their numbers."""
import unittest

from air_capture import air_frames, is_beacon_from
from daemon import wait_until
from test_nl80211_station import tshark_fields
from test_wifi_ap import PRINTSRVD, SIMAIR, beacon_count, beacons
from test_wifi_p2p_go import GroupOwnerDevice
from simprinter import SIMPRINTER
from wifi_scan_support import EVENT_WAIT

# Beacons to see after a start: a scan that moves the group owner's radio lasts more than a
# second and a half (15 of 30 Beacons of 3 s were elsewhere).
BEACONS_AFTER_A_START = 30
# Beacons to see after the first start: the group owner holds scans back for the 10 s it waits
# for its first client, and a scan held back came then.
BEACONS_PAST_THE_FIRST_CLIENT_WAIT = 160


def last_beacon_time(device):
    """The time of the group owner's last Beacon so far, relative to the capture's start as
    tshark gives it (0.0 before any), read without a dissector."""
    frames = air_frames(device.board.path("/sim/air.pcap"))
    times = [at for at, frame in frames if is_beacon_from(frame, device.mac)]
    return times[-1] - frames[0][0] if times else 0.0


def group_start(device):
    """The time (seconds since the epoch, simair's clock) of the last access point start the
    print server asked the kernel for: the start of the group it runs now."""
    starts = tshark_fields(device.board.path("/sim/nl80211.pcap"), "nl80211.cmd == 15",
                           "frame.time_epoch")
    return float(starts[-1][0])


def beacon_runs(device, after_time):
    """The group owner's Beacons after the time as runs of one channel and SSID: (first
    time, last time, count, MHz, SSID), to tell whose a Beacon off the channel is."""
    runs = []
    for at, freq, ssid in (row for row in beacons(device, "radiotap.channel.freq", "wlan.ssid")
                           if float(row[0]) > after_time):
        if runs and runs[-1][3:] == [freq, ssid]:
            runs[-1][1] = at
            runs[-1][2] += 1
        else:
            runs.append([at, at, 1, freq, ssid])
    return [(first, last, count, freq, bytes.fromhex(ssid).decode(errors="replace"))
            for first, last, count, freq, ssid in runs]


@unittest.skipUnless(PRINTSRVD and SIMAIR and SIMPRINTER,
                     "PRINTSRVD, SIMAIR and SIMPRINTER name the programs")
class Regroup(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.device = GroupOwnerDevice("psrg")
        cls.addClassCleanup(cls.device.close)

    def tearDown(self):
        self.device.check_healthy(self)

    def group(self):
        status = self.device.status()
        return status.get("ssid"), status.get("freq")

    def beacons_stay_on_the_channel(self, after_time, count=BEACONS_AFTER_A_START):
        """Waits for the Beacons a start must cover, and checks that every Beacon of the group
        owner since the group's start is on the group's channel (an earlier group's Beacons,
        before its stop, are on the channel that group had). after_time (relative to the
        capture's start) only bounds what a failure lists."""
        ssid, freq = self.group()
        start = group_start(self.device)
        wait_until(lambda: beacon_count(self.device, start) >= count, EVENT_WAIT + count / 10,
                   f"{count} Beacons of the group")
        rows = [row[1:] for row in beacons(self.device, "frame.time_epoch",
                                           "radiotap.channel.freq", "wlan.ssid")
                if float(row[1]) >= start]
        self.assertEqual([row for row in rows if row[1] != freq], [],
                         f"Beacons off the group's channel {freq} MHz since its start at {start}; "
                         f"all since {after_time}: {beacon_runs(self.device, after_time)}")
        self.assertEqual({row[2] for row in rows[-5:]}, {ssid.encode().hex()})

    def test_1_the_group_owner_stays_on_its_channel_from_its_start(self):
        self.beacons_stay_on_the_channel(0.0, BEACONS_PAST_THE_FIRST_CLIENT_WAIT)
        start = self.device.monitor.mark()
        self.assertEqual(self.device.request("SCAN"), "OK\n")
        self.device.monitor.wait_for("CTRL-EVENT-SCAN-RESULTS ", after=start)
        # Beacons on the channel after the scan too.
        since = group_start(self.device)
        self.beacons_stay_on_the_channel(0.0, beacon_count(self.device, since) + 10)

    def test_2_removed_and_added_at_once_the_group_comes_back(self):
        device = self.device
        # What is asked before the removal, and between the removal and the add.
        cases = [
            ("with nothing before", [], []),
            ("a scan asked for between the two", [], ["SCAN"]),
            ("after DISCONNECT", ["DISCONNECT"], []),
            ("with AP_SCAN 0", ["AP_SCAN 0"], []),
            ("during a find", ["P2P_FIND"], []),
            ("right after the same pair", ["P2P_GROUP_REMOVE wlan0", "P2P_GROUP_ADD"], []),
        ]
        for name, before, between in cases:
            with self.subTest(name):
                events = device.start_events
                early = events.mark()
                last_time = last_beacon_time(device)
                for request in before:
                    device.request(request)
                self.assertEqual(device.request("P2P_GROUP_REMOVE wlan0"), "OK\n")
                for request in between:
                    device.request(request)
                self.assertEqual(device.request("P2P_GROUP_ADD"), "OK\n")
                removed = events.wait_for("P2P-GROUP-REMOVED wlan0 GO", after=early)
                for _ in range(before.count("P2P_GROUP_ADD")):
                    removed = events.wait_for("P2P-GROUP-REMOVED wlan0 GO", after=removed + 1)
                events.wait_for("P2P-GROUP-STARTED wlan0 GO ", after=removed)
                wait_until(lambda: "mode=P2P GO" in device.request("STATUS") and
                           "wpa_state=COMPLETED" in device.request("STATUS"), EVENT_WAIT,
                           "the group owner again")
                self.beacons_stay_on_the_channel(last_time)
                if "AP_SCAN 0" in before:
                    self.assertEqual(device.request("AP_SCAN 1"), "OK\n")


if __name__ == "__main__":
    unittest.main()

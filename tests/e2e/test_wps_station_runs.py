"""WPS runs of the supplicant on printsrvd itself, over simair's nl80211 kernel, among scripted
WPS access points (air_ap.py with air_ap_wps.py): PIN runs, credentials of several kinds,
the cancel while scanning and a device on two bands. The print server would take each
credential over and restart (test_wps_station_button.py follows that road), so the test adds
wlan0 again over the global control socket with its control socket in a directory of its own
(RUNS_SOCKET): the print server's monitor, cut off from the removed interface, looks for it
where it was and hears none of these runs. Scans visit three channels only (the global
freq_list), so that a run's scans come quicker than its time limits.

Timings come from the kernel's own record (sim/nl80211.pcap, read with tshark), the WPS
message types from a capture of lan0, where the access points' EAPOL runs. The tests run in
the order of their numbers."""
import os
import signal
import subprocess
import time
import unittest

from daemon import PRINTSRVD, wait_until
from fixture_process import FixtureProcess, contains
from test_nl80211_station import tshark_fields
from test_wps_station_air import PASSPHRASE, SETTINGS, SSID, STATION, access_point
from wifi_air import (GLOBAL_SOCKET, IFACE_SOCKET, SIMAIR, AirDevice,
                      print_server_connections)
from wifi_scan_support import EVENT_WAIT, AccessPoints, ScanDevice, StationCase

PIN = "12345670"
PIN_AP, MERGE_AP, MIXED_AP = "02:00:00:00:41:00", "02:00:00:00:42:00", "02:00:00:00:43:00"
DUAL_24, DUAL_5 = "02:00:00:00:44:00", "02:00:00:00:44:01"
LISTED_AP = "02:00:00:00:45:00"
# The re-added interface's control socket, where the print server does not look.
RUNS_SOCKET = "/var/wifi-runs/wlan0"
# The commands of linux/nl80211.h the tests look for.
TRIGGER_SCAN, AUTHENTICATE = 33, 37
# The WPS message types of one enrollee run: M1 to M8, then WSC_Done.
RUN_MESSAGES = [0x04, 0x05, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0f]


def entry(name, bssid, freq, uuid, credentials, **registrar):
    """A silent access point (started by its test) with a registrar of its own."""
    ap = access_point(name, bssid, freq, uuid, silent=True)
    ap["wps_registrar"].update(credentials=credentials, **registrar)
    return ap


ACCESS_POINTS = [
    # A PIN registrar that authorises another device only: neither this station nor everyone.
    entry("pin", PIN_AP, 2412, "41", [[SSID, "0x0020", "0x0008", PASSPHRASE]], pbc=False,
          pin=PIN, authorized=["02:00:00:00:99:99"]),
    # One network as WPA with TKIP and as WPA2 with AES, one passphrase.
    entry("merge", MERGE_AP, 2437, "42", [[SSID, "0x0002", "0x0004", PASSPHRASE],
                                          [SSID, "0x0020", "0x0008", PASSPHRASE]]),
    # Both Personal types in one credential.
    entry("mixed", MIXED_AP, 2437, "43", [[SSID, "0x0022", "0x0008", PASSPHRASE]]),
    # One device on 2.4 and 5 GHz: one UUID.
    entry("dual24", DUAL_24, 2437, "44", [[SSID, "0x0020", "0x0008", PASSPHRASE]]),
    entry("dual5", DUAL_5, 5180, "44", [[SSID, "0x0020", "0x0008", PASSPHRASE]]),
]


@unittest.skipUnless(PRINTSRVD and SIMAIR, "PRINTSRVD and SIMAIR name the programs")
class WpsRunsTest(StationCase):

    @classmethod
    def setUpClass(cls):
        cls.device = AirDevice(SETTINGS, "pswr", nl80211=True)
        cls.addClassCleanup(cls.device.close)
        cls.pcap = cls.device.board.path("/sim/nl80211.pcap")
        control = cls.device.client()
        # Once the print server has configured its network, only its monitor stays attached.
        wait_until(lambda: "\tNowhere\t" in control.request(IFACE_SOCKET, "LIST_NETWORKS"),
                   EVENT_WAIT, "the print server's network")
        wait_until(lambda: len(print_server_connections(cls.device.board)) == 1, EVENT_WAIT,
                   "the end of the print server's configuration")
        assert control.request(GLOBAL_SOCKET, "INTERFACE_REMOVE wlan0") == "OK\n"
        reply = control.request(GLOBAL_SOCKET, "INTERFACE_ADD wlan0\t\tnl80211\t/var/wifi-runs")
        assert reply == "OK\n", reply
        wait_until(lambda: cls.device.board.exists(RUNS_SOCKET), EVENT_WAIT,
                   "the added interface's control socket")
        cls.station = ScanDevice(cls.device, level=2, where=RUNS_SOCKET)
        for setting in ("SET freq_list 2412 2437 5180", "SCAN_INTERVAL 1"):
            assert cls.station.request(setting) == "OK\n", setting
        # A PIN registrar that lists this station.
        listed = entry("listed", LISTED_AP, 2412, "45", [[SSID, "0x0020", "0x0008", PASSPHRASE]],
                       pbc=False, pin=PIN, authorized=[cls.device.mac_of(STATION)])
        cls.aps = AccessPoints(cls.device, ACCESS_POINTS + [listed])
        cls.running = []

    def setUp(self):
        """No network, no access point on the air, and nothing the BSS table remembers."""
        self.request("WPS_CANCEL")
        for name in self.running:
            self.aps.command(f"stop {name}")
        self.running.clear()
        self.assertEqual(self.request("REMOVE_NETWORK all"), "OK\n")
        self.station.forget_the_air()

    def start_aps(self, *names):
        for name in names:
            self.aps.command(f"start {name}")
            self.running.append(name)

    def networks(self):
        """LIST_NETWORKS as (id, ssid, flags) rows."""
        rows = [line.split("\t") for line in self.request("LIST_NETWORKS").splitlines()[1:]]
        return [(row[0], row[1], row[3]) for row in rows]

    def run_to_the_join(self, command, bssid):
        """The command's run to the credential, success and the join of the access point;
        the events from the command on."""
        monitor = self.station.monitor
        start = monitor.mark()
        reply = self.request(command)
        self.assertNotIn("FAIL", reply)
        monitor.wait_for("WPS-SUCCESS ", after=start)
        monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {bssid} completed", after=start)
        self.assertEqual(self.wait_for_keys(), "pairwise match group match")
        return monitor.events[start:]

    def test_1_cancel_while_scanning_removes_the_temporary_network(self):
        monitor = self.station.monitor
        start = monitor.mark()
        self.assertEqual(self.request("WPS_PBC"), "OK\n")
        monitor.wait_for("CTRL-EVENT-SCAN-STARTED", after=start)
        rows = self.networks()
        self.assertEqual(len(rows), 1, rows)
        self.assertEqual(self.request(f"GET_NETWORK {rows[0][0]} key_mgmt"), "WPS")
        self.assertEqual(self.request("WPS_CANCEL"), "OK\n")
        self.assertEqual(self.networks(), [])

    def pin_run(self, bssid):
        """A PIN run to the join of the access point: the times of the kernel's scan requests
        before the first authentication with it, that authentication's, and the time read
        before the run's request."""
        since = time.time()
        events = self.run_to_the_join(f"WPS_PIN any {PIN}", bssid)
        self.assertTrue(any("WPS-CRED-RECEIVED " in event for event in events), events)
        requests = [(float(at), int(command), mac) for at, command, mac, *_ in
                    (row + [""] for row in tshark_fields(
                        self.pcap, f"nl80211 && netlink.hdr_flags.request == 1 && "
                                   f"frame.time_epoch >= {since}",
                        "frame.time_epoch", "nl80211.cmd", "nl80211.mac"))
                    if command]
        joins = [at for at, command, mac in requests if command == AUTHENTICATE and mac == bssid]
        self.assertTrue(joins, requests)
        scans = [at for at, command, _ in requests if command == TRIGGER_SCAN and at < joins[0]]
        return scans, joins[0], since, requests

    def test_2_a_pin_run_takes_an_access_point_that_lists_others_after_3_scans_and_5_s(self):
        self.start_aps("pin")
        scans, join, since, requests = self.pin_run(PIN_AP)
        self.assertGreaterEqual(len(scans), 3, requests)
        # The clock was read before the request, so this interval is at least the run's time
        # (the air's clock is the same). The scans visit three channels a second apart, so
        # three of them come well within the 5 s, which keep the access point back.
        self.assertGreaterEqual(join - since, 5, requests)

    def test_2b_a_pin_run_takes_an_access_point_that_lists_the_station_at_once(self):
        self.start_aps("listed")
        scans, _, _, requests = self.pin_run(LISTED_AP)
        # The first scan's results (a scan under way at the request may come before them).
        self.assertLessEqual(len(scans), 2, requests)

    def test_3_wpa_and_wpa2_credentials_of_one_passphrase_merge_into_one_network(self):
        self.start_aps("merge")
        events = self.run_to_the_join("WPS_PBC", MERGE_AP)
        received = [event for event in events if "WPS-CRED-RECEIVED " in event]
        self.assertEqual(len(received), 2, events)
        rows = self.networks()
        self.assertEqual([(ssid, flags) for _, ssid, flags in rows], [(SSID, "[CURRENT]")])
        network = rows[0][0]
        self.assertEqual(self.request(f"GET_NETWORK {network} proto"), "WPA RSN")
        self.assertEqual(self.request(f"GET_NETWORK {network} pairwise"), "CCMP TKIP")
        self.assertEqual(self.request(f"GET_NETWORK {network} key_mgmt"), "WPA-PSK")

    def test_4_authentication_0x0022_gives_a_wpa2_network(self):
        self.start_aps("mixed")
        self.run_to_the_join("WPS_PBC", MIXED_AP)
        rows = self.networks()
        self.assertEqual([(ssid, flags) for _, ssid, flags in rows], [(SSID, "[CURRENT]")])
        network = rows[0][0]
        self.assertEqual(self.request(f"GET_NETWORK {network} proto"), "RSN")
        self.assertEqual(self.request(f"GET_NETWORK {network} pairwise"), "CCMP")
        self.assertIn("key_mgmt=WPA2-PSK\n", self.request("STATUS"))

    def test_5_one_device_on_two_bands_is_no_overlap_and_lan0_carries_the_run(self):
        self.start_aps("dual24", "dual5")
        # Both are heard before the push, so the run's first scan cannot miss one.
        deadline = time.monotonic() + EVENT_WAIT
        while not {DUAL_24, DUAL_5} <= set(self.station.scan_results()[0]):
            self.assertLess(time.monotonic(), deadline, "the access points were never heard")
            self.station.scan_and_wait()
        capture = self.device.board.path(f"/tmp/wsc-{os.getpid()}.pcap")
        tshark = FixtureProcess(self.device.net.lan_command(
            ["tshark", "-i", "lan0", "-f", "ether proto 0x888e", "-w", capture]), None,
            timeout=EVENT_WAIT, matches=contains)
        try:
            tshark.wait_for("Capturing on")
            monitor = self.station.monitor
            start = monitor.mark()
            self.assertEqual(self.request("WPS_PBC"), "OK\n")
            monitor.wait_for("WPS-SUCCESS ", after=start)
            joined = monitor.wait_for("CTRL-EVENT-CONNECTED - Connection to ", after=start)
            self.assertFalse([event for event in monitor.events[start:]
                              if "PBC overlap" in event], monitor.events[start:])
            bssid = monitor.events[joined].split()[4]
            self.assertIn(bssid, (DUAL_24, DUAL_5))
            self.assertEqual(self.wait_for_keys(), "pairwise match group match")
            station = self.device.mac_of(STATION)

            def types():
                return [int(row[0], 0) for row in tshark_fields(
                    capture, f"wps.message_type && eth.addr == {station}", "wps.message_type")]
            # tshark writes the capture as it goes: wait for WSC_Done to be in the file.
            wait_until(lambda: 0x0f in types(), EVENT_WAIT, "WSC_Done in the capture")
        finally:
            if tshark.process.poll() is None:
                tshark.process.send_signal(signal.SIGINT)
            try:
                tshark.process.wait(EVENT_WAIT)
            except subprocess.TimeoutExpired:
                tshark.process.kill()
            tshark.stop()
        # A message may go again when its answer was late: the run's order without repeats.
        seen = types()
        self.assertEqual([kind for n, kind in enumerate(seen) if n == 0 or seen[n - 1] != kind],
                         RUN_MESSAGES, seen)


if __name__ == "__main__":
    unittest.main()

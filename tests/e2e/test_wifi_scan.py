"""Scanning end to end: printsrvd-air in the Wi-Fi test network with scripted access points
(air_ap.py, scapy) in the LAN namespace: a WPA2-PSK network on 2437, an open one on 2412, WEP
on 5180, a hidden SSID on 2462 and a Wi-Fi Direct device answering as "DIRECT-" on 2412.
A Python client scans and reads the BSS table over the control socket; tshark reads the
Probe Requests on sim/air.pcap. The tests run in the order of their numbers."""
import contextlib
import re
import subprocess
import unittest

from daemon import wait_until
from testnet import DEVICE_ADDRESS
from wifi_air import AirDevice, skip_without_programs
from wifi_scan_support import AccessPoints, ScanDevice, bss_report

PSK = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"
SETTINGS = [("wifi_mode", "1"), ("wifi_name", "Print Net"), ("wifi_encrypt", "6"),
            ("wifi_psk", PSK)]
STATION = "wlan0"
HIDDEN_SSID = "Backroom"
ACCESS_POINTS = [
    {"name": "wpa2", "bssid": "02:00:00:00:01:00", "freq": 2437, "ssid": "Print Net",
     "security": "wpa2-psk", "ht": True, "levels": {STATION: -45}},
    {"name": "open", "bssid": "02:00:00:00:02:00", "freq": 2412, "ssid": "Lobby",
     "levels": {STATION: -60}},
    {"name": "wep", "bssid": "02:00:00:00:03:00", "freq": 5180, "ssid": "Legacy",
     "security": "wep", "levels": {STATION: -70}},
    {"name": "hidden", "bssid": "02:00:00:00:04:00", "freq": 2462, "ssid": HIDDEN_SSID,
     "hidden": True, "levels": {STATION: -55}},
    {"name": "p2p", "bssid": "02:00:00:00:05:00", "freq": 2412, "ssid": "DIRECT-",
     "p2p": True, "wps": True, "beacons": False, "levels": {STATION: -50}},
]
ALL_CHANNELS = [2412, 2417, 2422, 2427, 2432, 2437, 2442, 2447, 2452, 2457, 2462, 2467, 2472,
                5180, 5200, 5220, 5240]


def tshark(pcap, *fields, display_filter="wlan.fc.type_subtype == 4"):
    result = subprocess.run(["tshark", "-r", pcap, "-Y", display_filter, "-T", "fields",
                             *[argument for field in fields for argument in ("-e", field)]],
                            capture_output=True, text=True, timeout=120)
    return [line.split("\t") for line in result.stdout.splitlines()]


class ScanTest(unittest.TestCase):
    """The device is printsrvd-air on the air's test radio, or with nl80211 (a subclass's)
    printsrvd over simair's nl80211 kernel."""
    nl80211 = False
    prefix = "psws"

    @classmethod
    def setUpClass(cls):
        skip_without_programs(cls.nl80211)
        cls.device = AirDevice(SETTINGS, cls.prefix, nl80211=cls.nl80211)
        cls.addClassCleanup(cls.device.close)
        cls.station = ScanDevice(cls.device)
        cls.aps = AccessPoints(cls.device, ACCESS_POINTS)
        cls.mac = cls.device.mac_of(STATION)

    def tearDown(self):
        self.device.check_healthy(self)

    def request(self, text):
        return self.station.request(text)

    @contextlib.contextmanager
    def network_left_alone(self):
        """The print server's network disabled for a while. Its access point answers no
        authentication, so the supplicant keeps trying to join it, and each attempt aborts
        the scan that runs when it starts; without the network no scan of its own comes
        between either."""
        self.assertEqual(self.request("DISABLE_NETWORK 0"), "OK\n")
        try:
            yield
        finally:
            self.assertEqual(self.request("ENABLE_NETWORK 0"), "OK\n")

    def test_1_a_scan_finds_every_access_point_once(self):
        # The supplicant scans on its own for the print server's network: the table starts
        # empty here (a scan of its own that ends later may add entries too).
        monitor = self.station.monitor
        flushed = monitor.mark()
        self.assertEqual(self.request("BSS_FLUSH 0"), "OK\n")
        wanted = {ap["bssid"] for ap in ACCESS_POINTS[:4]}
        # A scan may miss an access point that answers late; the next one finds it. On a busy
        # machine one missed by two scans in a row leaves the table and comes back.
        for _ in range(6):
            events = self.station.scan_and_wait()
            self.assertRegex(events[-1], r"^<3>CTRL-EVENT-SCAN-RESULTS ")
            added = {event.split()[-1] for event in monitor.events[flushed:]
                     if "CTRL-EVENT-BSS-ADDED" in event}
            _, lines = self.station.scan_results()
            listed = [line.split()[0] for line in lines]
            if added >= wanted and set(listed) == wanted:
                break
        self.assertTrue(any(re.match(r"^<3>CTRL-EVENT-SCAN-STARTED ", event) for event in events))
        self.assertEqual(added, wanted)
        # Each access point is one entry of the table, however often it was heard.
        self.assertEqual(sorted(listed), sorted(wanted), lines)

    def test_2_scan_results_show_flags_levels_and_no_p2p_device(self):
        table, lines = self.station.scan_results()
        expected = {
            "02:00:00:00:01:00": (2437, -45, "[WPA2-PSK-CCMP][ESS]", "Print Net"),
            "02:00:00:00:02:00": (2412, -60, "[ESS]", "Lobby"),
            "02:00:00:00:03:00": (5180, -70, "[WEP][ESS]", "Legacy"),
            # The hidden network's Beacon names no SSID.
            "02:00:00:00:04:00": (2462, -55, "[ESS]", ""),
        }
        for bssid, entry in expected.items():
            with self.subTest(bssid):
                self.assertIn(entry, table[bssid])
        self.assertNotIn("02:00:00:00:05:00", table)
        self.assertFalse(any("DIRECT-" in line for line in lines))
        self.assertNotIn(HIDDEN_SSID, "".join(lines))
        # A scan that names the hidden network finds it under its SSID (a scan may miss an
        # answer that comes late; the next one finds it).
        wanted = (2462, -55, "[ESS]", HIDDEN_SSID)
        for _ in range(4):
            self.station.scan_and_wait(f"ssid {HIDDEN_SSID.encode().hex()}")
            table, _ = self.station.scan_results()
            if wanted in table["02:00:00:00:04:00"]:
                break
        self.assertIn(wanted, table["02:00:00:00:04:00"])

    def test_3_probe_requests_on_every_channel(self):
        pcap = self.device.board.path("/sim/air.pcap")
        frames = tshark(pcap, "wlan.sa", "wlan_radio.frequency", "wlan.ssid")
        own = [frame for frame in frames if frame[0] == self.mac]
        self.assertEqual(sorted({int(frame[1]) for frame in own}), ALL_CHANNELS)
        # The print server's network has scan_ssid 1: its SSID is asked for by name.
        # tshark gives the SSID in hex, and "<MISSING>" for the wildcard.
        ssids = {frame[2] for frame in own}
        self.assertIn(b"Print Net".hex(), ssids)
        self.assertTrue(any(ssid in ("", "<MISSING>") for ssid in ssids), ssids)

        with self.network_left_alone():
            self.assertEqual(self.request("MAC_RAND_SCAN scan enable=1"), "OK\n")
            count = len(frames)
            self.station.scan_and_wait()
            self.assertEqual(self.request("MAC_RAND_SCAN scan enable=0"), "OK\n")
            new = tshark(pcap, "wlan.sa", "wlan_radio.frequency")[count:]
            # The end of a scan begun before may come first: the frames fall into runs of one
            # source address each, one scan per run, and the scan asked for here is a run
            # under an address other than the own one that covers every channel.
            runs = []
            for source, frequency in new:
                if not runs or runs[-1][0] != source:
                    runs.append((source, set()))
                runs[-1][1].add(int(frequency))
            random = [source for source, channels in runs
                      if source != self.mac and sorted(channels) == ALL_CHANNELS]
            self.assertTrue(random, [(source, sorted(channels)) for source, channels in runs])
            source = random[0]
            self.assertTrue(int(source[:2], 16) & 0x02, source)  # locally administered
            self.assertFalse(int(source[:2], 16) & 0x01, source)  # unicast
            self.assertEqual(self.request("MAC_RAND_SCAN scan enable=1 addr=02:00:00:00:00:01"),
                             "FAIL\n")

    def test_4_bss_reports(self):
        # Entries keep their ids for life, and a flush does not start them again: the first
        # is the lowest of the table's ids.
        first = int(bss_report(self.request("BSS FIRST"))["id"])
        report = bss_report(self.request("BSS 02:00:00:00:01:00"))
        self.assertEqual(report["freq"], "2437")
        self.assertEqual(report["level"], "-45")
        self.assertEqual(report["flags"], "[WPA2-PSK-CCMP][ESS]")
        self.assertEqual(report["ssid"], "Print Net")
        # ESS, privacy, short preamble and short slot time.
        self.assertEqual(report["capabilities"], "0x0431")
        self.assertTrue(report["ie"].startswith("0009" + b"Print Net".hex()), report["ie"])
        self.assertEqual(self.request("BSS 02:00:00:00:09:09"), "")

        everything = self.request("BSS RANGE=ALL MASK=21")
        lines = everything.splitlines()
        self.assertTrue(all(re.fullmatch(r"(id|qual)=\d+", line) for line in lines), everything)
        self.assertEqual(len(lines), 2 * len(re.findall(r"^id=", everything, re.MULTILINE)))
        self.assertEqual(first, min(int(line[3:]) for line in lines if line.startswith("id=")))
        delimited = self.request("BSS RANGE=ALL MASK=20003")
        self.assertTrue(delimited.endswith("####\n"), delimited)
        entries = len(re.findall(r"^id=", delimited, re.MULTILINE))
        self.assertEqual(delimited.count("====\n"), entries - 1)
        last = int(bss_report(self.request("BSS LAST"))["id"])
        upto = self.request(f"BSS RANGE=0-{last - 1} MASK=20001")
        self.assertTrue(upto.endswith("====\n"), upto)
        self.assertNotIn("####", upto)
        self.assertEqual(self.request("BSS RANGE=5"), "")
        after_first = bss_report(self.request(f"BSS NEXT-{first} MASK=1"))
        self.assertGreater(int(after_first["id"]), first)

    def test_5_scan_options_busy_abort_and_flushes(self):
        with self.network_left_alone():
            reply, start = self.station.scan("use_id=1")
            first_id = int(reply)
            self.station.monitor.wait_for(f"CTRL-EVENT-SCAN-STARTED id={first_id}", after=start)
            # A second request while this scan runs is refused. A busy machine may hand the
            # start over so late that the scan has ended when the request comes: then it is
            # taken, and its results came before the reply.
            busy = self.request("SCAN")
            ended = self.station.monitor.wait_for(f"CTRL-EVENT-SCAN-RESULTS id={first_id}",
                                                  after=start)
            if busy != "FAIL-BUSY\n":
                self.assertEqual(busy, "OK\n")
                # That scan runs after the first one's results.
                started = self.station.monitor.wait_for("CTRL-EVENT-SCAN-STARTED", after=ended)
                self.station.monitor.wait_for("CTRL-EVENT-SCAN-RESULTS", after=started)

            reply, start = self.station.scan("TYPE=ONLY use_id=1")
            self.assertEqual(int(reply), first_id + 1)
            self.station.monitor.wait_for(f"CTRL-EVENT-SCAN-RESULTS id={first_id + 1}", after=start)

            reply, start = self.station.scan("freq=2412-2437")
            self.assertEqual(reply, "OK\n")
            started = self.station.monitor.wait_for("CTRL-EVENT-SCAN-STARTED", after=start)
            # Refused only when the air has ended the scan already and its results are on their
            # way (a late hand-over, as above).
            self.assertIn(self.request("ABORT_SCAN"), ("OK\n", "FAIL\n"))
            self.station.monitor.wait_for("CTRL-EVENT-SCAN-RESULTS", after=started)
            self.assertEqual(self.request("SCAN freq=6000"), "FAIL\n")

            self.assertEqual(self.request("BSS_EXPIRE_AGE 9"), "FAIL\n")
            self.assertEqual(self.request("BSS_EXPIRE_AGE 10"), "OK\n")
            self.assertEqual(self.request("GET bss_expiration_age"), "10")
            before = self.request("SCAN_RESULTS").count("\n")
            self.assertEqual(self.request("BSS_FLUSH 3600"), "OK\n")
            self.assertEqual(self.request("SCAN_RESULTS").count("\n"), before)
            start = self.station.monitor.mark()
            self.assertEqual(self.request("BSS_FLUSH 0"), "OK\n")
            self.station.monitor.wait_for("CTRL-EVENT-BSS-REMOVED", after=start)
            self.assertEqual(self.request("SCAN_RESULTS"),
                             "bssid / frequency / signal level / flags / ssid\n")

    def tsf_of(self, bssid):
        return bss_report(self.request(f"BSS {bssid} MASK=100")).get("tsf")

    def test_6_an_access_point_out_of_range_leaves_after_two_covering_scans(self):
        with self.network_left_alone():
            # A scan that heard the access point (its TSF moved) leaves no miss behind.
            for _ in range(5):
                before = self.tsf_of("02:00:00:00:02:00")
                self.station.scan_and_wait()
                if self.tsf_of("02:00:00:00:02:00") not in (None, before):
                    break
            else:
                self.fail("the open access point was not heard")
            # Scans may end after that one and before the level changes (on a busy machine
            # the access point can answer one too late and be missed): they count from here.
            since_heard = self.station.monitor.mark()
            self.aps.command(f"level open {STATION} -100")
            self.addCleanup(self.aps.command, f"level open {STATION} -60")
            scans = 0

            def removed_at():
                for index, event in enumerate(self.station.monitor.events[since_heard:],
                                              since_heard):
                    if "CTRL-EVENT-BSS-REMOVED" in event and "02:00:00:00:02:00" in event:
                        return index
                return None

            # A scan that had heard it before the level changed may end first: it counts as a
            # hearing, so allow one scan more than the two misses.
            while removed_at() is None:
                self.assertLess(scans, 3, "still listed after two covering scans")
                self.station.scan_and_wait()
                scans += 1
            # Not at the first miss: the results of an earlier scan came before the removal,
            # and those of the scan that removed it after it.
            ended = [event for event in self.station.monitor.events[since_heard:removed_at()]
                     if "CTRL-EVENT-SCAN-RESULTS" in event]
            self.assertGreaterEqual(len(ended), 1)
            self.assertTrue(any("CTRL-EVENT-SCAN-RESULTS" in event
                                for event in self.station.monitor.events[removed_at():]))

    def survey_page(self):
        # Read in the device: it joins none of these networks, so no network carries the
        # LAN's traffic to it.
        result = self.device.net.device_run(
            ["curl", "-sS", "--max-time", "30", f"http://{DEVICE_ADDRESS}/status/wavelan_en.html"],
            capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_7_the_site_survey_page_lists_the_access_points(self):
        # The first visit asks for a scan; the page lists its results once they are in.
        rows = ["<td>Print Net<td>[WPA2-PSK-CCMP][ESS]<td>Infrastructure[ 6/2437]</tr>",
                "<td>Lobby<td>[ESS]<td>Infrastructure[ 1/2412]</tr>",
                "<td>Legacy<td>[WEP][ESS]<td>Infrastructure[36/5180]</tr>"]
        pages = []

        def listed():
            pages.append(self.survey_page())
            return all(row in pages[-1] for row in rows)

        try:
            wait_until(listed, 90, "the access points on the site survey")
        except AssertionError:
            raise AssertionError(pages[-1])
        self.assertNotIn("DIRECT-", pages[-1])


if __name__ == "__main__":
    unittest.main()

"""The supplicant's periphery end to end: printsrvd-air joined to a scripted open access
point (air_ap.py with air_ap_assoc.py) that offers WMM admission control on voice
(air_ap_wmm.py) and radio measurement (air_ap_rrm.py). Traffic streams are asked for,
refused, left unanswered, torn down and restored across a reassociation; a neighbour report
is asked for and the access point's LCI and link measurement requests are answered; vendor
elements go into the station's Probe and Association Requests; external radio works hold a
scan back; the driver commands answer; malformed frames are ignored. The frames come from
sim/air.pcap. The tests of the class run in the order of their numbers."""

from scapy.layers.dot11 import Dot11, RadioTap
from scapy.utils import rdpcap

from daemon import wait_until
from wifi_air import AirDevice, skip_without_programs
from wifi_scan_support import EVENT_WAIT, AccessPoints, ScanDevice, StationCase

STATION = "wlan0"
AP = "02:00:00:00:23:00"
NEIGHBOR = "02:00:00:00:23:07"
OPEN_SETTINGS = [("wifi_mode", "1"), ("wifi_name", "Print Net"), ("wifi_encrypt", "0")]
LCI_REPORT = "010008" "1122334455"    # measurement token, mode, type 8 (LCI), data
CIVIC_REPORT = "02000b" "6465"        # type 11 (civic)
OFFICE = {"name": "office", "bssid": AP, "freq": 2437, "ssid": "Print Net",
          "security": "open", "levels": {STATION: -40}, "assoc": {},
          "wmm": {"acm": ["VO"], "status": 0, "medium_time": 0x1234},
          "rrm": {"neighbors": [{"bssid": NEIGHBOR, "info": 0x108F, "op_class": 81,
                                 "channel": 6, "phy": 7, "lci": LCI_REPORT,
                                 "civic": CIVIC_REPORT}]}}
ADDTS = ("WMM_AC_ADDTS tsid={} up=6 uplink nominal_msdu_size=1500 mean_data_rate=150000 "
         "min_phy_rate=6000000 sba=8192")
SUBTYPE_ACTION, SUBTYPE_PROBE_REQUEST = 13, 4
SUBTYPE_ASSOC_REQUEST, SUBTYPE_REASSOC_REQUEST = 0, 2
CATEGORY_RADIO_MEASUREMENT, CATEGORY_WMM = 5, 17


def air_frames(device):
    """The management frames on sim/air.pcap in order: dictionaries of the subtype, source,
    destination, frequency and the bytes after the 24-byte header."""
    frames = []
    for packet in rdpcap(device.board.path("/sim/air.pcap")):
        if Dot11 not in packet:
            continue
        raw = bytes(packet[Dot11])
        if len(raw) < 24 or (raw[0] >> 2) & 3 != 0:
            continue
        frames.append({"subtype": raw[0] >> 4, "destination": raw[4:10].hex(":"),
                       "source": raw[10:16].hex(":"), "body": raw[24:],
                       "freq": packet[RadioTap].ChannelFrequency if RadioTap in packet else 0})
    return frames


class PeripheryTest(StationCase):
    """The device is printsrvd-air on the air's test radio, or with nl80211 (a subclass's)
    printsrvd over simair's nl80211 kernel, its radio offering `caps`."""
    nl80211 = False
    caps = None
    prefix = "pswq"

    @classmethod
    def setUpClass(cls):
        skip_without_programs(cls.nl80211)
        cls.device = AirDevice(OPEN_SETTINGS, cls.prefix, nl80211=cls.nl80211, caps=cls.caps)
        cls.addClassCleanup(cls.device.close)
        cls.mac = cls.device.mac_of(STATION)
        cls.station = ScanDevice(cls.device, level=2)
        cls.start = cls.station.monitor.mark()
        cls.aps = AccessPoints(cls.device, [OFFICE])
        cls.station.monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {AP} completed",
                                     after=cls.start)

    def actions(self, category, action, source):
        """The bodies (category first) of the Action frames of that kind from the source."""
        return [f["body"] for f in air_frames(self.device)
                if f["subtype"] == SUBTYPE_ACTION and f["source"] == source and
                len(f["body"]) >= 2 and f["body"][0] == category and f["body"][1] == action]

    def wait_for_action(self, category, action, source, count=1):
        found = []

        def seen():
            found[:] = self.actions(category, action, source)
            return len(found) >= count
        wait_until(seen, EVENT_WAIT, f"Action frame {category}/{action} from {source}")
        return found

    def test_1_admitted_stream_is_shown_and_torn_down(self):
        monitor = self.station.monitor
        self.assertIn("VO: acm=1 uapsd=0\n", self.request("WMM_AC_STATUS"))
        start = monitor.mark()
        self.assertEqual(self.request(ADDTS.format(5)), "OK\n")
        monitor.wait_for(f"TSPEC-ADDED tsid=5 addr={AP} admitted_time=4660", after=start)
        request = self.wait_for_action(CATEGORY_WMM, 0, self.mac)[-1]
        self.assertEqual(len(request), 67)
        self.assertEqual(request[4:12].hex(), "dd3d0050f2020201")
        self.assertEqual((request[12] >> 1) & 0xF, 5)
        status = self.request("WMM_AC_STATUS")
        self.assertIn("\tTSID=5 UP=6\n", status)
        self.assertIn("\tTotal admitted time = 4660\n", status)

        start = monitor.mark()
        self.assertEqual(self.request("WMM_AC_DELTS 5"), "OK\n")
        monitor.wait_for(f"TSPEC-REMOVED tsid=5 addr={AP}", after=start)
        self.assertIn("\t(No Traffic Stream)\n\n", self.request("WMM_AC_STATUS").split("VO:")[1])
        delts = self.wait_for_action(CATEGORY_WMM, 2, self.mac)[-1]
        self.assertEqual((delts[12] >> 1) & 0xF, 5)
        self.assertEqual(self.request("WMM_AC_DELTS 5"), "FAIL\n")
        # Best effort is not under admission control: nothing to ask for.
        self.assertEqual(self.request(ADDTS.format(4).replace("up=6", "up=0")), "FAIL\n")

    def test_2_refusal_and_silence_fail_the_request(self):
        monitor = self.station.monitor
        self.aps.command("wmm-addts office 1 0")
        start = monitor.mark()
        self.assertEqual(self.request(ADDTS.format(6)), "OK\n")
        monitor.wait_for("TSPEC-REQ-FAILED tsid=6", after=start)
        self.aps.command("wmm-addts office silent")
        start = monitor.mark()
        self.assertEqual(self.request(ADDTS.format(7)), "OK\n")
        monitor.wait_for("TSPEC-REQ-FAILED tsid=7", after=start)
        self.aps.command("wmm-addts office 0 4660")
        self.assertFalse([e for e in monitor.events[start:] if "TSPEC-ADDED" in e])

    def test_3_reassociation_restores_the_stream(self):
        monitor = self.station.monitor
        start = monitor.mark()
        self.assertEqual(self.request(ADDTS.format(3)), "OK\n")
        added = monitor.wait_for("TSPEC-ADDED tsid=3", after=start)
        self.assertEqual(self.request("REASSOCIATE"), "OK\n")
        removed = monitor.wait_for("TSPEC-REMOVED tsid=3", after=added)
        connected = monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {AP}",
                                     after=removed)
        monitor.wait_for(f"TSPEC-ADDED tsid=3 addr={AP} admitted_time=4660", after=removed)
        self.assertGreater(connected, removed)
        self.assertIn("\tTSID=3 UP=6\n", self.request("WMM_AC_STATUS"))
        start = monitor.mark()
        self.assertEqual(self.request("WMM_AC_DELTS 3"), "OK\n")
        monitor.wait_for("TSPEC-REMOVED tsid=3", after=start)

    def test_4_neighbor_report_with_location(self):
        monitor = self.station.monitor
        start = monitor.mark()
        self.assertEqual(self.request('NEIGHBOR_REP_REQUEST ssid="Print Net" lci civic'), "OK\n")
        event = monitor.events[monitor.wait_for("RRM-NEIGHBOR-REP-RECEIVED", after=start)]
        self.assertIn(f"bssid={NEIGHBOR} info=0x108f op_class=81 chan=6 phy_type=7 "
                      f"lci={LCI_REPORT} civic={CIVIC_REPORT}", event)
        request = self.wait_for_action(CATEGORY_RADIO_MEASUREMENT, 4, self.mac)[-1]
        # The SSID element, then the LCI and civic requests.
        self.assertEqual(request[3:14], bytes([0, 9]) + b"Print Net")
        self.assertEqual(request[14:24].hex(), "26080100080104" "02ffff")
        self.assertEqual(request[24:34].hex(), "260802000b0100000000")

    def test_5_location_and_link_measurement_requests_are_answered(self):
        self.assertEqual(self.request("SET lci 0100081122334455"), "OK\n")
        self.aps.command(f"rrm-lci office {self.mac} 21 9 65535")
        report = self.wait_for_action(CATEGORY_RADIO_MEASUREMENT, 1, self.mac)[-1]
        # Dialog token 21; a Measurement Report element whose first byte is the request's
        # measurement token 9.
        self.assertEqual(report.hex(), "050115" "2708" "09" "00081122334455")
        self.aps.command(f"rrm-link office {self.mac} 22")
        link = self.wait_for_action(CATEGORY_RADIO_MEASUREMENT, 3, self.mac)[-1]
        # The RCPI of simair's level of -40 dBm: 2 * (-40 + 110) = 140.
        self.assertEqual(link.hex(), "050316" "23020000" "0000" "8c" "ff")

    def test_6_vendor_elements_go_into_probe_and_association_requests(self):
        monitor = self.station.monitor
        self.assertEqual(self.request("VENDOR_ELEM_ADD 13 dd04001122aa"), "OK\n")
        self.assertEqual(self.request("VENDOR_ELEM_ADD 14 dd04001122bb"), "OK\n")
        self.assertEqual(self.request("VENDOR_ELEM_GET 13"), "dd04001122aa")
        self.station.scan_and_wait()
        start = monitor.mark()
        self.assertEqual(self.request("REASSOCIATE"), "OK\n")
        monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {AP}", after=start)
        frames = [f for f in air_frames(self.device) if f["source"] == self.mac]
        probes = [f["body"] for f in frames if f["subtype"] == SUBTYPE_PROBE_REQUEST]
        joins = [f["body"] for f in frames
                 if f["subtype"] in (SUBTYPE_ASSOC_REQUEST, SUBTYPE_REASSOC_REQUEST)]
        self.assertTrue(probes and joins)
        self.assertIn(bytes.fromhex("dd04001122bb"), probes[-1])
        self.assertNotIn(bytes.fromhex("dd04001122aa"), probes[-1])
        self.assertIn(bytes.fromhex("dd04001122aa"), joins[-1])
        self.assertEqual(self.request("VENDOR_ELEM_REMOVE 13 dd04001122aa"), "OK\n")
        self.assertEqual(self.request("VENDOR_ELEM_GET 13"), "")
        self.assertEqual(self.request("VENDOR_ELEM_REMOVE 14 *"), "OK\n")
        self.assertEqual(self.request("VENDOR_ELEM_GET 14"), "")

    def test_7_external_radio_work_holds_a_scan_back(self):
        monitor = self.station.monitor
        start = monitor.mark()
        work = self.request("RADIO_WORK add hold timeout=3")
        self.assertTrue(work.isdigit(), work)
        started = monitor.wait_for(f"EXT-RADIO-WORK-START {work}", after=start)
        reply, _ = self.station.scan()
        self.assertEqual(reply, "OK\n")
        shown = self.request("RADIO_WORK show")
        self.assertRegex(shown, rf"ext:hold@{STATION}:0:1:\d+\.\d{{6}}\n")
        self.assertRegex(shown, rf"scan@{STATION}:0:0:\d+\.\d{{6}}\n")
        timeout = monitor.wait_for(f"EXT-RADIO-WORK-TIMEOUT {work}", after=started)
        scan = monitor.wait_for("CTRL-EVENT-SCAN-STARTED", after=started)
        self.assertGreater(scan, timeout, monitor.events[started:])
        monitor.wait_for("CTRL-EVENT-SCAN-RESULTS", after=scan)
        # A work ended by "done" starts no timeout.
        work = self.request("RADIO_WORK add short")
        monitor.wait_for(f"EXT-RADIO-WORK-START {work}", after=scan)
        self.assertEqual(self.request(f"RADIO_WORK done {work}"), "OK\n")
        self.assertEqual(self.request(f"RADIO_WORK done {work}"), "FAIL\n")

    def test_8_driver_commands(self):
        flags = self.request("DRIVER_FLAGS").splitlines()
        self.assertRegex(flags[0], r"^[0-9A-F]{16}:$")
        self.assertIn("SME", flags[1:])
        self.assertIn("SANE_ERROR_CODES", flags[1:])
        self.assertEqual(self.request("VENDOR 1374 1"), "FAIL\n")
        self.assertEqual(self.request("GET_PREF_FREQ_LIST STATION"), "FAIL\n")
        self.assertEqual(self.request("SIGNAL_MONITOR THRESHOLD=-70 HYSTERESIS=5"), "OK\n")
        # With background scanning the signal monitor belongs to it.
        monitor = self.station.monitor
        self.assertEqual(self.request('SET_NETWORK 0 bgscan "simple:30:-65:300"'), "OK\n")
        start = monitor.mark()
        self.assertEqual(self.request("REASSOCIATE"), "OK\n")
        monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {AP}", after=start)
        self.assertEqual(self.request("SIGNAL_MONITOR THRESHOLD=-70"), "FAIL\n")

    def test_9_malformed_frames_are_ignored_and_the_connection_holds(self):
        monitor = self.station.monitor
        start = monitor.mark()
        hostile = [
            "0504",                       # a neighbour report response without a token
            "0504ff" "3405020000",        # a report of another token, a broken element
            "0500" "01",                  # a measurement request without its repetitions
            "0500" "010000" "2614",       # a measurement request element past the end
            "0502",                       # a link measurement request without a token
            "1101" "0100" "dd3d0050f202", # an ADDTS response cut inside its TSPEC
            "1102" "000000",              # a DELTS without its TSPEC
            "040b" "0100",                # a GAS Initial Response of no exchange
            "040d" "01000000",            # a GAS Comeback Response of no exchange
        ]
        for body in hostile:
            self.aps.command(f"rrm-raw office {self.mac} {body}")
        self.aps.command(f"rrm-link office {self.mac} 23")
        self.wait_for_action(CATEGORY_RADIO_MEASUREMENT, 3, self.mac, count=2)
        self.assertIn("wpa_state=COMPLETED\n", self.request("STATUS"))
        self.assertFalse([e for e in monitor.events[start:]
                          if "DISCONNECTED" in e or "RRM-NEIGHBOR-REP" in e or "TSPEC-" in e])

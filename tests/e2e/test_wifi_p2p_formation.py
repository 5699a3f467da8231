"""Wi-Fi Direct group formation on the air: printsrvd with simair's nl80211 kernel as a station
(wifi_mode 1, its network not on the air) in Listen on channel 6, with the simulated printer
on its USB port, and a scripted Wi-Fi Direct device (air_p2p_formation.py) whose group
interface takes lan0's address.

A GO Negotiation Request that was not authorized gets status 1; after "P2P_CONNECT <peer> pbc
auth go_intent=15" the next one gets status 0 and makes the printer group owner. The group
forms on wlan0: Beacons with the Group Formation bit, only the peer's intended interface
address admitted, WPS push button from M1 to M8 for the credential, the 4-way handshake with
it, "P2P-GROUP-FORMATION-SUCCESS " and "P2P-GROUP-STARTED"; then the LAN namespace prints to
port 9100 through the group. tshark reads the negotiation in sim/air.pcap and the WPS
messages on lan0, where the group owner's EAPOL leaves wlan0.

"P2P_CONNECT <peer> pbc go_intent=0" sends GO Negotiation Requests on the peer's Listen
frequency, listening on its own channel between them, until the peer answers; an answer with
status 1 leaves the printer waiting for the peer. The tests of a class run in the order of
their numbers."""
import hashlib
import os
import re
import subprocess
import time
import unittest

import air_p2p_frames as f
from daemon import wait_until
from simprinter import SIMPRINTER, SimPrinter
from test_wifi_ap import PRINTSRVD, SIMAIR, Stations
from test_wifi_ap_wpa import EapolCapture
from testnet import LAN_INTERFACE
from wifi_air import IFACE_SOCKET, AirDevice
from wifi_print import print_from_lan
from wifi_scan_support import EVENT_WAIT, Monitor

SETTINGS = [("wifi_mode", "1"), ("wifi_name", "Print Net"), ("wifi_encrypt", "0")]
AIR_P2P_FORMATION = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                 "air_p2p_formation.py")
PHONE = "02:00:00:00:6f:01"
STRANGER = "02:00:00:00:6f:02"
WAITING_PHONE = "02:00:00:00:6f:03"
PROBER = "02:00:00:00:6f:04"
DEVICE_NAME = "Printer"
LISTEN_FREQ = 2437
PHONE_LISTEN_FREQ = 2412
STATUS_SUCCESS, STATUS_UNAVAILABLE = 0, 1
STATUS_UNSPECIFIED = 1  # IEEE 802.11 status code of a refused Authentication
WSC_M1_TO_M8 = list(range(0x04, 0x0D))
WSC_M1_TO_M8.remove(0x06)  # M2D
WPA2_PERSONAL, AES = 0x20, 0x08
PUBLIC_ACTION_FIELDS = ["frame.number", "wlan.sa", "wifi_p2p.public_action.subtype",
                        "wifi_p2p.public_action.dialog_token", "wlan_radio.frequency",
                        "frame.time_relative", "wifi_p2p.go_intent", "wps.device_password_id"]


def tshark_rows(pcap, display_filter, fields):
    result = subprocess.run(
        ["tshark", "-r", pcap, "-Y", display_filter, "-T", "fields", "-E", "aggregator=,",
         *(item for field in fields for item in ("-e", field))],
        capture_output=True, text=True, timeout=120)
    return [dict(zip(fields, line.split("\t"))) for line in result.stdout.splitlines()]


def once_each(values):
    """The values without the repeats that follow one another (a frame sent again)."""
    return [value for at, value in enumerate(values) if at == 0 or values[at - 1] != value]


def public_actions(pcap, first, second):
    """The P2P Public Action frames between the two addresses, in order."""
    return tshark_rows(pcap, f"wifi_p2p.public_action.subtype && wlan.addr == {first} && "
                             f"wlan.addr == {second}", PUBLIC_ACTION_FIELDS)


class FormationBench:
    """printsrvd in wifi_mode 1 over simair's nl80211 kernel, a monitor and a request client,
    the EAPOL capture on lan0, and the scripted devices (air_p2p_formation.py in the LAN
    namespace); with_printer adds the simulated printer."""

    def __init__(self, prefix, with_printer):
        def prepare(device):
            if with_printer:
                self.printer = SimPrinter(device.board)
                device.parts.append(self.printer.stop)
            self.capture = EapolCapture(device)
        self.device = AirDevice(SETTINGS, prefix, nl80211=True, prepare=prepare)
        try:
            self.requests = self.device.client()
            wait_until(lambda: self.request("LIST_NETWORKS").endswith("0\tPrint Net\tany\t\n"),
                       60, "the enabled network Print Net")
            self.monitor = Monitor(self.device)
            self.mac = self.device.mac_of("wlan0")
            self.pcap = self.device.board.path("/sim/air.pcap")
            self.air = Stations(self.device, AIR_P2P_FORMATION)
        except BaseException:
            self.device.close()
            raise

    def request(self, text):
        return self.requests.request(IFACE_SOCKET, text)

    def listen_on_channel_6(self, test):
        test.assertEqual(self.request("P2P_SET listen_channel 6"), "OK\n")
        test.assertEqual(self.request("P2P_LISTEN 120"), "OK\n")


@unittest.skipUnless(PRINTSRVD and SIMAIR and SIMPRINTER,
                     "PRINTSRVD, SIMAIR and SIMPRINTER name the programs")
class GroupFormation(unittest.TestCase):
    """The printer negotiates to be group owner, forms the group with the phone and prints."""

    @classmethod
    def setUpClass(cls):
        cls.bench = FormationBench("psgf", with_printer=True)
        cls.addClassCleanup(cls.bench.device.close)
        cls.device = cls.bench.device
        shown = cls.lan(["ip", "-o", "link", "show", LAN_INTERFACE]).stdout
        cls.interface = re.search(r"link/ether ([0-9a-f:]{17})", shown).group(1)
        assert cls.bench.air("radio", "phone", PHONE, LISTEN_FREQ, f"iface={cls.interface}",
                             "name=Phone", f"listen={LISTEN_FREQ}") == {"ok": True}
        cls.group = {}
        assert cls.bench.request(f"SET device_name {DEVICE_NAME}") == "OK\n"

    @classmethod
    def lan(cls, command, **options):
        return cls.device.net.lan_run(command, capture_output=True, text=True, timeout=120,
                                      **options)

    def tearDown(self):
        self.device.check_healthy(self)

    def negotiate(self):
        """GO Negotiation Requests of the phone (intent 7, push button) until the printer,
        once it listens, answers: the exchange."""
        deadline = time.monotonic() + EVENT_WAIT
        while time.monotonic() < deadline:
            # A late answer to an earlier try must not pass for this one's.
            self.bench.air("forget", "phone")
            exchange = self.bench.air("gon", "phone", self.bench.mac, "intent=7", "wait=2")
            if exchange["response"] is not None:
                return exchange
        self.fail("no GO Negotiation Response from the printer in its Listen")

    def test_1_an_authorized_request_makes_the_printer_group_owner(self):
        monitor = self.bench.monitor
        start = monitor.mark()
        self.bench.listen_on_channel_6(self)
        refused = self.negotiate()["response"]
        self.assertEqual(f.attribute_of(refused, "status")["value"], STATUS_UNAVAILABLE)
        monitor.wait_for(f"P2P-GO-NEG-REQUEST {PHONE} dev_passwd_id=4 go_intent=7", after=start)

        self.assertEqual(self.bench.request(f"P2P_CONNECT {PHONE} pbc auth go_intent=15"),
                         "OK\n")
        exchange = self.negotiate()
        response = exchange["response"]
        self.assertEqual(f.attribute_of(response, "status")["value"], STATUS_SUCCESS, response)
        self.assertEqual(f.attribute_of(response, "go_intent")["intent"], 15)
        self.assertTrue(f.attribute_of(response, "operating_channel"), response)
        group_id = f.attribute_of(response, "group_id")
        self.assertIsNotNone(group_id, response)
        self.assertEqual(group_id["address"], self.bench.mac)
        self.assertEqual(group_id["ssid"], f"DIRECT-{DEVICE_NAME}")
        self.assertIs(exchange["go"], False)
        self.assertEqual(exchange["confirm_answer"], "acked", exchange)

        event = monitor.events[monitor.wait_for("P2P-GO-NEG-SUCCESS ", after=start)]
        self.assertRegex(event, rf"P2P-GO-NEG-SUCCESS role=GO freq=\d+ ht40=\d "
                                rf"peer_dev={PHONE} peer_iface={self.interface} wps_method=PBC$")
        self.group.update(ssid=group_id["ssid"], freq=int(re.search(r"freq=(\d+)", event)[1]),
                          token=response["dialog_token"])

    def require_group(self):
        if not self.group:
            self.skipTest("no negotiated group")

    def test_2_the_forming_group_admits_only_the_peer(self):
        self.require_group()
        ssid, freq = self.group["ssid"].encode(), self.group["freq"]
        found = self.bench.air("find-group", "phone", self.bench.mac, ssid.hex(), freq)
        self.assertIsNotNone(found["probe"], "the forming group owner did not answer")
        self.assertEqual(self.bench.air("radio", "stranger", STRANGER, freq), {"ok": True})
        self.assertEqual(self.bench.air("auth", "stranger", self.bench.mac),
                         {"subtype": 11, "status": STATUS_UNSPECIFIED})

    def test_3_push_button_gives_the_peer_the_credential_and_the_group_starts(self):
        self.require_group()
        monitor = self.bench.monitor
        ssid, freq = self.group["ssid"], self.group["freq"]
        formed = self.bench.air("form", "phone", self.bench.mac, ssid.encode().hex(), freq)
        wps = formed.get("wps", {})
        self.assertEqual(wps.get("trace", [])[:8],
                         ["M1", "M2", "M3", "M4", "M5", "M6", "M7", "M8"], formed)
        credential = formed["credential"]
        self.assertEqual(bytes.fromhex(credential["ssid"]).decode(), ssid)
        self.assertEqual((credential["auth"], credential["encr"]), (WPA2_PERSONAL, AES))
        handshake = formed["rejoin"].get("handshake", {})
        self.assertTrue(handshake.get("mic_3"), formed)

        success = monitor.wait_for("P2P-GROUP-FORMATION-SUCCESS ")
        started = monitor.events[monitor.wait_for("P2P-GROUP-STARTED ", after=success)]
        passphrase = self.bench.request("P2P_GET_PASSPHRASE")
        self.assertEqual(started, f'<3>P2P-GROUP-STARTED wlan0 GO ssid="{ssid}" freq={freq} '
                                  f'passphrase="{passphrase}" go_dev_addr={self.bench.mac}')
        psk = hashlib.pbkdf2_hmac("sha1", passphrase.encode(), ssid.encode(), 4096, 32).hex()
        self.assertIn(bytes.fromhex(credential["key"]).decode(), (passphrase, psk))
        monitor.wait_for(f"AP-STA-CONNECTED {self.interface} p2p_dev_addr={PHONE}")
        wait_until(lambda: "[AUTHORIZED]" in self.bench.request(f"STA {self.interface}"),
                   EVENT_WAIT, "the peer authorized in the group")
        # The formed group no longer filters addresses.
        self.assertEqual(self.bench.air("auth", "stranger", self.bench.mac),
                         {"subtype": 11, "status": 0})

    def test_4_the_group_owner_beaconed_the_formation(self):
        self.require_group()
        field = "wifi_p2p.p2p_capability.group_capability"

        def beacons():
            rows = tshark_rows(self.bench.pcap, f"wlan.fc.type_subtype == 8 && "
                                                f"wlan.sa == {self.bench.mac}",
                               ["wlan.ssid", field])
            return [(row["wlan.ssid"], int(row[field] or "0", 16)) for row in rows]
        ssid = self.group["ssid"].encode().hex()
        bits = f.GROUP_OWNER | f.GROUP_FORMATION
        forming = [beacon for beacon in beacons() if beacon[1] & bits == bits]
        self.assertTrue(forming, beacons()[:3])
        self.assertEqual(forming[0][0], ssid)
        # Once formed, the group's Beacons no longer carry the Group Formation bit.
        wait_until(lambda: beacons()[-1][1] & bits == f.GROUP_OWNER, EVENT_WAIT,
                   "a Beacon of the formed group")

    def test_5_the_peer_prints_through_the_group(self):
        self.require_group()
        print_from_lan(self, self.device.net, self.bench.printer, 256 * 1024)

    def test_6_the_captures_hold_the_negotiation_and_the_registration(self):
        self.require_group()
        token = str(self.group["token"])

        def negotiation():
            return once_each([int(row["wifi_p2p.public_action.subtype"])
                              for row in public_actions(self.bench.pcap, self.bench.mac, PHONE)
                              if row["wifi_p2p.public_action.dialog_token"] == token])
        wait_until(lambda: negotiation()[-3:] == [f.GO_NEG_REQUEST, f.GO_NEG_RESPONSE,
                                                  f.GO_NEG_CONFIRM], EVENT_WAIT,
                   "the negotiation in sim/air.pcap")

        def registration():
            return once_each([value for value in wps_messages(self.bench.capture, self.interface)
                              if value in WSC_M1_TO_M8])
        wait_until(lambda: registration() == WSC_M1_TO_M8, EVENT_WAIT,
                   "M1 to M8 on lan0")


def wps_messages(capture, station):
    """The WPS message types to and from the station in the EAPOL capture, in order."""
    rows = tshark_rows(capture.path, f"eth.addr == {station} && wps.message_type",
                       ["wps.message_type"])
    return [int(value, 0) for row in rows for value in row["wps.message_type"].split(",")]


@unittest.skipUnless(PRINTSRVD and SIMAIR, "PRINTSRVD and SIMAIR name the programs")
class NegotiationRequests(unittest.TestCase):
    """The printer starts the negotiation ("P2P_CONNECT" without "auth") with a phone that
    listens on channel 1."""

    @classmethod
    def setUpClass(cls):
        cls.bench = FormationBench("psgr", with_printer=False)
        cls.addClassCleanup(cls.bench.device.close)
        cls.device = cls.bench.device

    def tearDown(self):
        self.device.check_healthy(self)

    def test_requests_until_answered_then_waiting_for_a_peer_not_ready(self):
        bench, air = self.bench, self.bench.air
        self.assertEqual(air("radio", "phone", WAITING_PHONE, PHONE_LISTEN_FREQ,
                             f"listen={PHONE_LISTEN_FREQ}", "name=Phone"), {"ok": True})
        # The printer learns the phone and its Listen channel from a find.
        self.assertEqual(bench.request("P2P_FIND 30"), "OK\n")
        wait_until(lambda: "listen_freq=2412" in bench.request(f"P2P_PEER {WAITING_PHONE}"),
                   EVENT_WAIT, "the phone in P2P_PEER")
        self.assertEqual(bench.request("P2P_STOP_FIND"), "OK\n")
        bench.listen_on_channel_6(self)

        self.assertEqual(bench.request(f"P2P_CONNECT {WAITING_PHONE} pbc go_intent=0"), "OK\n")
        first = air("expect-action", "phone", f.GO_NEG_REQUEST, EVENT_WAIT)
        self.assertIn("record", first, "no GO Negotiation Request on the phone's channel")
        first = first["record"]
        self.assertEqual(first["source"], bench.mac)
        self.assertEqual(f.attribute_of(first, "go_intent")["intent"], 0)
        self.assertEqual(first["password_id"], f.PASSWORD_PBC)
        # Between two Requests the printer listens on its own channel: it answers a P2P
        # Probe Request there while the phone has not answered yet.
        self.assertEqual(air("radio", "prober", PROBER, LISTEN_FREQ), {"ok": True})
        deadline = time.monotonic() + EVENT_WAIT
        while not [answer for answer in air("p2p-probe", "prober", LISTEN_FREQ,
                                            "wait=1")["answers"]
                   if answer["source"] == bench.mac]:
            self.assertLess(time.monotonic(), deadline, "no Probe Response between Requests")

        # The phone answers a Request that comes now, not one it heard while it probed.
        air("forget", "phone")
        answered = air("gon-answer", "phone", EVENT_WAIT, "intent=7",
                       f"status={STATUS_UNAVAILABLE}")
        self.assertIsNotNone(answered["request"], "no second GO Negotiation Request")
        self.assertEqual(answered["request"]["dialog_token"], first["dialog_token"])
        self.assertEqual(f.attribute_of(answered["request"], "go_intent")["intent"], 0)

        requests = [row for row in public_actions(bench.pcap, bench.mac, WAITING_PHONE)
                    if row["wlan.sa"] == bench.mac and
                    int(row["wifi_p2p.public_action.subtype"]) == f.GO_NEG_REQUEST]
        self.assertGreaterEqual(len(requests), 2, requests)
        self.assertEqual({row["wlan_radio.frequency"] for row in requests},
                         {str(PHONE_LISTEN_FREQ)})
        self.assertEqual({row["wps.device_password_id"] for row in requests}, {"0x0004"})

        # The answer "not ready" leaves the printer waiting for the phone: no more Requests.
        def waiting():
            text = bench.request(f"P2P_PEER {WAITING_PHONE}")
            return "[NOT_YET_READY]" in text and "[WAIT_GO_NEG_RESPONSE]" not in text
        wait_until(waiting, EVENT_WAIT, "the peer marked not yet ready")
        later = air("hear-requests", "phone", bench.mac, 5)["requests"]
        self.assertEqual([(request["at"], request["dialog_token"]) for request in later], [],
                         answered["response_answer"])
        self.assertIn("wps_method=PBC", bench.request(f"P2P_PEER {WAITING_PHONE}"))


if __name__ == "__main__":
    unittest.main()

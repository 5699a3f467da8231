"""The print server's Wi-Fi Direct group owner on the air: printsrvd over simair's nl80211
kernel on a board of hardware project 304 (the Wi-Fi LED and the button) in wifi_mode 4,
where the print server names the device and asks for an autonomous group ("P2P_GROUP_ADD") at
its start, with the simulated printer on its USB port. The group runs on wlan0 itself (the
radio offers no station-plus-P2P combination). A monitor attached before the group started
reads its start events; tshark reads its Beacons in sim/air.pcap; a scripted station
(air_sta.py) and scripted P2P devices (air_p2p.py) probe it and join with the group's
passphrase; a group formed again with an address pool hands a client its address in the
4-way handshake, and the client prints from it; the button ends the group for push button
until the run times out. The board's LED log shows the group owner's and the joined station's
patterns, and curl reads the status pages: in the LAN namespace through the group, which a
station with lan0's address joined, and in the device once the group is gone. The tests run
in the order of their numbers."""
import hashlib
import os
import re
import subprocess
import threading
import time
import unittest

import air_p2p_frames as f
from daemon import event_deadline, wait_until
from test_wifi_ap import PRINTSRVD, SIMAIR, Stations
from test_wifi_ap_wpa import RSN, assert_keys_match
from simprinter import SIMPRINTER, SimPrinter
from testnet import DEVICE_ADDRESS, LAN_INTERFACE, LOADED_MACHINE_SECONDS
from web_support import BASE
from wifi_air import (GLOBAL_SOCKET, IFACE_SOCKET, AirBench, board_over_static,
                      print_server_connections)
from wifi_led import LED, led_log, press_until
from wifi_print import print_from_lan
from wifi_scan_support import EVENT_WAIT, Monitor

SETTINGS = [("wifi_mode", "4"), ("wifi_name", "Shop")]
SOCIAL = {"2412", "2437", "2462"}
# Supported Rates of the group: OFDM only, 6, 12 and 24 Mbit/s basic.
GROUP_RATES = "0x8c,0x12,0x98,0x24,0xb0,0x48,0x60,0x6c"
AKM_PSK = "2"
GROUP_OWNER_BIT = 0x01
LEGACY = "02:00:00:00:6c:01"
P2P_CLIENT = "02:00:00:00:6c:02"
PROBER = "02:00:00:00:6c:03"
READER = "02:00:00:00:6c:04"  # the LAN's station of test 2 once it left
IP_ADDRESS_ALLOCATION_BIT = 0x80
PASSWORD_PBC = "0x0004"
# curl's exit status when no connection opened (refused, or no route).
CURL_CANNOT_CONNECT = 7
# The addresses the group owner hands out in the 4-way handshake, in the LAN's subnet.
POOL_FIRST, POOL_LAST, POOL_MASK = "192.0.2.50", "192.0.2.59", "255.255.255.0"
# The print server's primary device type, "1-0050F204-1": computer, PC, with the WPS OUI.
PRIMARY_TYPE = "00010050f2040001"
AIR_P2P = os.path.join(os.path.dirname(os.path.abspath(__file__)), "air_p2p.py")
# The print server's device name, its product's default name.
DEVICE_NAME = "PS-5E1001"
# Push button's walk time: a run that finds no registrar ends with "WPS-TIMEOUT" after it.
WPS_WALK_SECONDS = 120


def join_as_legacy_station(test, stations, name, mac):
    """A legacy station (the radio of air_sta.py's stations named name, with the address)
    joins test.device's group with its pass phrase: authentication, association and the
    4-way handshake, until the group owner reports it connected and its keys match the
    station's; the group's PMK (hex)."""
    status = test.device.status()
    ssid, freq = status["ssid"], int(status["freq"])
    passphrase = test.device.request("P2P_GET_PASSPHRASE")
    pmk = hashlib.pbkdf2_hmac("sha1", passphrase.encode(), ssid.encode(), 4096, 32).hex()
    start = test.device.monitor.mark()
    test.assertEqual(stations("radio", name, mac, freq), {"ok": True})
    test.assertEqual(stations("auth", name, test.device.mac), {"subtype": 11, "status": 0})
    answer = stations("assoc", name, test.device.mac, ssid.encode().hex(), RSN)
    test.assertEqual((answer["subtype"], answer["status"]), (1, 0), answer)
    result = stations("handshake", name, test.device.mac, pmk, RSN, 60)
    test.assertTrue(result.get("mic_3"), result)
    test.device.monitor.wait_for(f"AP-STA-CONNECTED {mac}", after=start)
    assert_keys_match(test, name)
    return pmk


class EarlyMonitor:
    """A monitor on the supplicant's global socket, attached the moment the socket is there:
    the supplicant binds it before it adds the interface, whose socket the print server needs
    for every request up to its "P2P_GROUP_ADD", so the monitor is attached before the group
    starts and sees every event of the interface (with "IFNAME=wlan0 " before it)."""

    def __init__(self, device):
        self.result = {}
        self.thread = threading.Thread(target=self.attach, args=(device,), daemon=True)
        self.thread.start()

    def attach(self, device):
        deadline = event_deadline(60)
        try:
            while not device.board.exists(GLOBAL_SOCKET):
                if time.monotonic() > deadline:
                    raise AssertionError("no global control socket")
                time.sleep(0.002)
            self.result["monitor"] = Monitor(device, where=GLOBAL_SOCKET)
        except BaseException as error:  # handed to the test's thread
            self.result["error"] = error

    def monitor(self):
        self.thread.join(LOADED_MACHINE_SECONDS)
        if "error" in self.result:
            raise self.result["error"]
        return self.result["monitor"]


class GroupOwnerDevice(AirBench):
    """printsrvd in wifi_mode 4 with its group started, a monitor and a request client."""

    def __init__(self, prefix):
        self.parts = []
        try:
            self.start_air(board_over_static(SETTINGS, 304), prefix, nl80211=True)
            self.printer = SimPrinter(self.board)
            self.parts.append(self.printer.stop)
            early = EarlyMonitor(self)
            self.start_printsrvd(PRINTSRVD)
            self.start_events = early.monitor()
            self.requests = self.client()
            wait_until(lambda: "mode=P2P GO" in self.request("STATUS") and
                       "wpa_state=COMPLETED" in self.request("STATUS"), 60, "the group owner")
            wait_until(lambda: len(print_server_connections(self.board)) <= 1, 60,
                       "the end of the print server's configuration")
            self.monitor = Monitor(self, level=2)
            self.mac = self.mac_of("wlan0")
        except BaseException:
            self.close()
            raise

    def request(self, text):
        return self.requests.request(IFACE_SOCKET, text)

    def status(self):
        return dict(line.split("=", 1) for line in self.request("STATUS").splitlines()
                    if "=" in line)

    def page(self, path, local=False):
        """The body of a page of the print server's web server, read from the LAN through
        the group (which a station with lan0's address has joined), or from the device's own
        namespace when local (no group carries the LAN's traffic then). The web server opens
        its port once the print server has its interface up with an address, which on a busy
        machine may come well after the group reports itself up: until then a connection
        that does not open is tried again."""
        run = self.net.device_run if local else self.net.lan_run
        results = []

        def answered():
            results.append(run(["curl", "-sS", "--max-time", "60", f"{BASE}/{path}"],
                               capture_output=True, timeout=120))
            return results[-1].returncode != CURL_CANNOT_CONNECT

        try:
            wait_until(answered, EVENT_WAIT, f"the web server to take {path}")
        except AssertionError as error:
            raise AssertionError(f"{error}: {results[-1].stderr.decode(errors='replace')}") \
                from None
        result = results[-1]
        if result.returncode != 0:
            raise AssertionError(f"{path}: {result.stderr.decode(errors='replace')}")
        return result.stdout.decode("utf-8", errors="replace")


class GroupOwnerCase(unittest.TestCase):
    """A class on a group owner device of its own (`prefix` names its test network)."""

    prefix = "psgo"

    @classmethod
    def setUpClass(cls):
        if not (PRINTSRVD and SIMAIR and SIMPRINTER):
            raise unittest.SkipTest("PRINTSRVD, SIMAIR and SIMPRINTER name the programs")
        cls.device = GroupOwnerDevice(cls.prefix)
        cls.addClassCleanup(cls.device.close)

    def tearDown(self):
        self.device.check_healthy(self)

    def group(self):
        status = self.device.status()
        return status["ssid"], self.device.request("P2P_GET_PASSPHRASE"), status

    def beacons(self, *fields):
        """The group owner's Beacons in sim/air.pcap: {field: value} of the fields asked for."""
        result = subprocess.run(
            ["tshark", "-r", self.device.board.path("/sim/air.pcap"), "-Y",
             f"wlan.fc.type_subtype == 8 && wlan.sa == {self.device.mac}", "-T", "fields",
             "-e", "frame.number", *(item for field in fields for item in ("-e", field))],
            capture_output=True, text=True, timeout=120)
        return [dict(zip(("frame.number",) + fields, line.split("\t")))
                for line in result.stdout.splitlines()]


class GroupOwner(GroupOwnerCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.stations = Stations(cls.device)
        cls.p2p = Stations(cls.device, AIR_P2P)

    def test_1_the_start_reports_the_group_without_a_formation(self):
        ssid, passphrase, status = self.group()
        events = self.device.start_events
        enabled = events.wait_for("IFNAME=wlan0 <3>AP-ENABLED ")
        connected = events.wait_for(
            f"IFNAME=wlan0 <3>CTRL-EVENT-CONNECTED - Connection to {self.device.mac} completed",
            after=enabled)
        started = events.wait_for("P2P-GROUP-STARTED ", after=connected)
        self.assertEqual(events.events[started],
                         f'<3>P2P-GROUP-STARTED wlan0 GO ssid="{ssid}" freq={status["freq"]} '
                         f'passphrase="{passphrase}" go_dev_addr={self.device.mac}')
        self.assertEqual(ssid, f"DIRECT-{self.device_name()}")
        # An autonomous group has no formation to report.
        self.assertFalse([event for event in events.events if "P2P-GROUP-FORMATION" in event])

    def device_name(self):
        return self.device.request("GET device_name")

    def test_2_the_group_runs_on_wlan0_with_a_direct_ssid_and_a_drawn_passphrase(self):
        ssid, passphrase, status = self.group()
        self.assertRegex(ssid, r"^DIRECT-.+")
        self.assertIn(status["freq"], SOCIAL)
        self.assertEqual((status["key_mgmt"], status["pairwise_cipher"]), ("WPA2-PSK", "CCMP"))
        self.assertEqual(status["p2p_device_address"], self.device.mac)
        self.assertRegex(passphrase, r"^[A-Za-z0-9]{8}$")
        # The print server's LED shows the group owner from its start, and again once the
        # group has started (its own connection's pattern comes between).
        self.assertEqual(led_log(self.device.board)[:1], [LED["group owner"]])
        wait_until(lambda: led_log(self.device.board)[-1:] == [LED["group owner"]],
                   EVENT_WAIT, "the group owner's LED pattern")
        # The status line of the general page, read through the group, names its network.
        shown = self.lan(["ip", "-o", "link", "show", LAN_INTERFACE]).stdout
        join_as_legacy_station(self, self.stations, "reader",
                               re.search(r"link/ether ([0-9a-f:]{17})", shown).group(1))
        wait_until(lambda: f"SoftAP:{ssid}" in self.device.page("status/general_en.html"),
                   EVENT_WAIT, "the group on the general page")
        # The station leaves, and its radio gives lan0's address up for test 7's client.
        start = self.device.monitor.mark()
        self.stations("deauth", "reader", self.device.mac, 3)
        self.device.monitor.wait_for("AP-STA-DISCONNECTED ", after=start)
        self.assertEqual(self.stations("radio", "reader", READER, int(status["freq"])),
                         {"ok": True})

    def test_2a_the_print_server_configured_the_device_and_its_network(self):
        self.assertEqual(self.device_name(), DEVICE_NAME)
        expected = {"ssid": '"Shop"', "priority": "10", "key_mgmt": "NONE", "scan_ssid": "1",
                    "disabled": "0"}
        for field, value in expected.items():
            with self.subTest(field):
                self.assertEqual(self.device.request(f"GET_NETWORK 0 {field}"), value)
        self.assertEqual(self.device.request("GET ap_scan"), "1")

    def test_3_the_beacons_carry_the_group(self):
        ssid, _, _ = self.group()
        fields = ["wlan.ssid", "wlan.supported_rates", "wlan.extended_supported_rates",
                  "wlan.rsn.akms.type", "wifi_p2p.p2p_capability.group_capability",
                  "wifi_p2p.device_id"]

        found = []
        wait_until(lambda: found.extend(self.beacons(*fields)) or found, EVENT_WAIT,
                   "the group's Beacons")
        beacon = found[-1]
        self.assertEqual(beacon["wlan.ssid"], ssid.encode().hex())
        self.assertEqual(beacon["wlan.supported_rates"], GROUP_RATES)
        self.assertEqual(beacon["wlan.extended_supported_rates"], "")
        self.assertEqual(beacon["wlan.rsn.akms.type"], AKM_PSK)
        self.assertTrue(int(beacon["wifi_p2p.p2p_capability.group_capability"], 16)
                        & GROUP_OWNER_BIT, beacon)
        self.assertEqual(beacon["wifi_p2p.device_id"], self.device.mac)

    def test_4_a_legacy_station_joins_with_the_passphrase(self):
        join_as_legacy_station(self, self.stations, "phone", LEGACY)
        self.assertTrue(re.search(r"\[AUTHORIZED\]", self.device.request(f"STA {LEGACY}")))


    def probe_group(self, freq):
        """A P2P Probe Request of the prober to the group owner (sent again until answered):
        the group owner's Probe Response."""
        deadline = event_deadline(EVENT_WAIT)
        while True:
            answers = [answer for answer in
                       self.p2p("p2p-probe", "prober", freq, "wait=2")["answers"]
                       if answer["source"] == self.device.mac]
            if answers:
                return answers[-1]
            self.assertLess(time.monotonic(), deadline, "no Probe Response of the group owner")

    def test_5_a_p2p_probe_request_gets_the_device_info(self):
        freq = int(self.group()[2]["freq"])
        self.assertEqual(self.p2p("radio", "prober", PROBER, freq, "name=Prober"), {"ok": True})
        answer = self.probe_group(freq)
        info = f.attribute_of(answer, "device_info")
        self.assertIsNotNone(info, answer)
        self.assertEqual((info["address"], info["device_name"], info["primary_type"]),
                         (self.device.mac, self.device_name(), PRIMARY_TYPE))
        capability = f.attribute_of(answer, "capability")
        self.assertTrue(capability["group"] & GROUP_OWNER_BIT, capability)
        self.assertFalse(f.has_cck_rates(answer["rates"]), answer["rates"])

    def test_6_a_p2p_client_joins_and_the_group_info_lists_it_alone(self):
        ssid, passphrase, status = self.group()
        freq = int(status["freq"])
        start = self.device.monitor.mark()
        before = len(led_log(self.device.board))
        self.assertEqual(self.p2p("radio", "client", P2P_CLIENT, freq, "name=Client"),
                         {"ok": True})
        joined = self.p2p("join", "client", self.device.mac, ssid.encode().hex(), passphrase)
        self.assertTrue(joined.get("handshake", {}).get("mic_3"), joined)
        self.device.monitor.wait_for(
            f"AP-STA-CONNECTED {P2P_CLIENT} p2p_dev_addr={P2P_CLIENT}", after=start)
        wait_until(lambda: LED["station"] in led_log(self.device.board)[before:], EVENT_WAIT,
                   "the LED's pattern of a joined station")
        # The legacy station of test 4 is in the group too, and not in its Group Info.
        self.assertIn("[AUTHORIZED]", self.device.request(f"STA {LEGACY}"))
        self.p2p("radio", "prober", PROBER, freq, "name=Prober")
        group_info = f.attribute_of(self.probe_group(freq), "group_info")
        self.assertIsNotNone(group_info)
        self.assertEqual([(client["device"], client["interface"], client.get("device_name"))
                          for client in group_info["clients"]],
                         [(P2P_CLIENT, P2P_CLIENT, "Client")])

    def test_7_a_reformed_group_gives_its_client_an_address_it_prints_from(self):
        settings = {"ip_addr_go": DEVICE_ADDRESS, "ip_addr_mask": POOL_MASK,
                    "ip_addr_start": POOL_FIRST, "ip_addr_end": POOL_LAST}
        for name, value in settings.items():
            self.assertEqual(self.device.request(f"SET {name} {value}"), "OK\n", name)
        events = self.device.start_events
        early = events.mark()
        beacons_before = len(self.beacons())
        self.assertEqual(self.device.request("P2P_GROUP_REMOVE wlan0"), "OK\n")
        events.wait_for("P2P-GROUP-REMOVED wlan0 GO reason=REQUESTED", after=early)
        leds_before = len(led_log(self.device.board))
        self.assertEqual(self.device.request("P2P_GROUP_ADD"), "OK\n")
        events.wait_for("P2P-GROUP-STARTED wlan0 GO ", after=early)
        # The group's start shows the group owner's pattern again, last.
        wait_until(lambda: led_log(self.device.board)[leds_before:][-1:] == [LED["group owner"]],
                   EVENT_WAIT, "the group owner's pattern after the start")
        wait_until(lambda: "wpa_state=COMPLETED" in self.device.request("STATUS"), EVENT_WAIT,
                   "the re-formed group")
        ssid, passphrase, status = self.group()
        field = "wifi_p2p.p2p_capability.group_capability"
        wait_until(lambda: len(self.beacons()) > beacons_before + 1, EVENT_WAIT,
                   "the re-formed group's Beacons")
        capability = int(self.beacons(field)[-1][field], 16)
        self.assertEqual(capability & (GROUP_OWNER_BIT | IP_ADDRESS_ALLOCATION_BIT),
                         GROUP_OWNER_BIT | IP_ADDRESS_ALLOCATION_BIT, hex(capability))

        # The LAN namespace's traffic comes from the client whose radio takes lan0's address.
        shown = self.lan(["ip", "-o", "link", "show", LAN_INTERFACE]).stdout
        mac = re.search(r"link/ether ([0-9a-f:]{17})", shown).group(1)
        start = self.device.monitor.mark()
        self.assertEqual(self.p2p("radio", "laptop", mac, int(status["freq"]), "name=Laptop"),
                         {"ok": True})
        joined = self.p2p("join-ip", "laptop", self.device.mac, ssid.encode().hex(), passphrase)
        handshake = joined.get("handshake", {})
        self.assertTrue(handshake.get("mic_3"), joined)
        self.assertEqual(handshake.get("ip_addr"),
                         {"client": POOL_FIRST, "mask": POOL_MASK, "go": DEVICE_ADDRESS})
        self.device.monitor.wait_for(
            f"AP-STA-CONNECTED {mac} p2p_dev_addr={mac} ip_addr={POOL_FIRST}", after=start)

        added = self.lan(["ip", "addr", "add", f"{POOL_FIRST}/32", "dev", LAN_INTERFACE])
        self.assertEqual(added.returncode, 0, added.stderr)
        self.addCleanup(self.lan, ["ip", "addr", "del", f"{POOL_FIRST}/32", "dev",
                                   LAN_INTERFACE])
        print_from_lan(self, self.device.net, self.device.printer, 256 * 1024, POOL_FIRST)

    def lan(self, command, **options):
        return self.device.net.lan_run(command, capture_output=True, text=True, timeout=120,
                                       **options)



class ButtonRun(GroupOwnerCase):
    """The button's push-button run on a group owner of its own, so that the run's walk time
    (two minutes, waited out for real) goes on beside the group's other tests."""

    prefix = "psgb"

    def test_1_the_button_removes_the_group_and_starts_push_button(self):
        # A press asks "AP_SCAN 1" first: set to 0 here, it shows the supplicant heard it.
        self.assertEqual(self.device.request("AP_SCAN 0"), "OK\n")
        start = self.device.monitor.mark()
        type(self).wps_start = start
        early = self.device.start_events.mark()
        press_until(self.device.board, LED["wps"])
        type(self).wps_leds = len(led_log(self.device.board))
        self.assertEqual(self.device.request("GET ap_scan"), "1")
        # A second press while the run is on does nothing: a heard press would show the WPS
        # pattern again. Nothing to wait for, so a window that a heard press fills at once.
        before = len(led_log(self.device.board))
        with open(self.device.board.path("/dev/button0"), "w") as button:
            button.write("0")
        time.sleep(3)
        self.assertEqual(led_log(self.device.board)[before:], [])
        self.device.start_events.wait_for("P2P-GROUP-REMOVED wlan0 GO reason=REQUESTED",
                                          after=early)
        self.device.monitor.wait_for("AP-DISABLED", after=start)
        wait_until(lambda: self.device.status().get("mode") != "P2P GO", EVENT_WAIT,
                   "the station's state")
        # The radio scans for a registrar now, with push button's Probe Requests; no Beacon
        # of the group comes after the first of them.
        wait_until(self.push_button_probes, EVENT_WAIT, "push button's Probe Requests")
        first = self.push_button_probes()[0]
        self.assertEqual([beacon for beacon in self.beacons()
                          if int(beacon["frame.number"]) > first], [])
        # The wireless status page shows the run (read in the device: with the group gone, no
        # network carries the LAN's traffic).
        wait_until(lambda: ">on</TD>" in self.device.page("status/wavelan_en.html", local=True),
                   EVENT_WAIT, "the push button run on the status page")

    def test_2_the_walk_time_ends_the_run_and_the_led_shows_the_group_owner(self):
        # No registrar answers: "WPS-TIMEOUT" ends the run, and the LED shows the group owner
        # again.
        self.device.monitor.wait_for("WPS-TIMEOUT", WPS_WALK_SECONDS + LOADED_MACHINE_SECONDS,
                                     after=self.wps_start)
        wait_until(lambda: LED["group owner"] in led_log(self.device.board)[self.wps_leds:],
                   EVENT_WAIT, "the group owner's pattern after the run")

    def push_button_probes(self):
        """The frame numbers of the print server's Probe Requests for push button."""
        result = subprocess.run(
            ["tshark", "-r", self.device.board.path("/sim/air.pcap"), "-Y",
             f"wlan.fc.type_subtype == 4 && wlan.sa == {self.device.mac} && "
             f"wps.device_password_id == {PASSWORD_PBC}", "-T", "fields", "-e", "frame.number"],
            capture_output=True, text=True, timeout=120)
        return [int(number) for number in result.stdout.split()]


if __name__ == "__main__":
    unittest.main()

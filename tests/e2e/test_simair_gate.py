"""The data path of the simulated air (board/simair/data_gate.h) on its own: simair --gate on
the Wi-Fi test network, the device's radio wlan0 and scripted radios made by hand, the
associations and keys given by the frames and `key` commands the air carries, and Ethernet
frames sent across the veth from both ends. A frame that must cross is waited for on the
other end; one that must not is known dropped once the gate's catch-all filter counted it
(the hosts send nothing of their own), and the other end's socket then holds nothing.
The gate must be able to say no: an answer nobody asked for, or from a radio that is not the
asked peer, associates nobody; a frame sent from a socket bound to EAPOL is EAPOL only when
its own type says so; and a radio that merely shares a joined radio's address takes no part
in its association or keys.

Runs with Debian's python3; nothing leaves the test network and the board root.
"""
import os
import re
import select
import socket
import struct
import subprocess
import time
import unittest

from board_program import BoardProgram, DatagramClient
from daemon import Board
from testnet import (LAN_INTERFACE, LOADED_MACHINE_SECONDS, WIFI_INTERFACE, TestNet, socket_in,
                     unique_name)

SIMAIR = os.environ.get("SIMAIR")

AP = "02:00:00:00:77:00"
OTHER = "02:00:00:00:77:02"
SSID = b"Print Net"
BROADCAST = "ff:ff:ff:ff:ff:ff"
ETH_P_EAPOL = 0x888E
ETH_P_DATA = 0x88B5  # IEEE's local experimental type: data no host stack takes
TK = "000102030405060708090a0b0c0d0e0f"
OTHER_TK = "f0e0d0c0b0a090807060504030201000"
OPEN, PROTECTED = 0x0001, 0x0011  # ESS, and Privacy with it
# The catch-all filters' actions: from the device, to it.
DROP_ACTIONS = {"ingress": "1", "egress": "2"}


def packet_socket(namespace, interface, ethertype):
    """A packet socket on the interface of a namespace, bound to one ethertype: it gets
    the frames that reach the host's stack there, after the gate's ingress filters."""
    sock = socket_in(namespace, socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ethertype))
    sock.bind((interface, ethertype))
    sock.setblocking(False)
    return sock


def mac_bytes(text):
    return bytes.fromhex(text.replace(":", ""))


def management(subtype, to, sender, bssid, body):
    return (bytes([subtype << 4, 0, 0, 0]) + mac_bytes(to) + mac_bytes(sender) +
            mac_bytes(bssid) + bytes(2) + body)


def association_request(ap, station):
    return management(0, ap, station, ap,
                      struct.pack("<HHBB", OPEN, 10, 0, len(SSID)) + SSID)


def association_response(to, ap, capabilities):
    return management(1, to, ap, ap, struct.pack("<HHH", capabilities, 0, 0xC001))


def associate(station_radio, station, ap_radio, ap, capabilities):
    """The air's commands of an association: the station's request, the access point's
    answer."""
    return [f"tx {station_radio} {association_request(ap, station).hex()}",
            f"tx {ap_radio} {association_response(station, ap, capabilities).hex()}"]


def deauthentication(to, sender):
    return management(12, to, sender, sender, struct.pack("<H", 7))


@unittest.skipUnless(SIMAIR, "SIMAIR names the program")
class DataGateTest(unittest.TestCase):

    def setUp(self):
        self.board = Board()
        self.addCleanup(self.board.remove)
        self.net = TestNet(unique_name("psag"), wifi=True)
        self.net.up()
        self.addCleanup(self.net.down)
        # No traffic of the hosts' own (IPv6's solicitations) on the veth: every frame that
        # crosses or is dropped is the test's.
        for namespace in (self.net.device, self.net.lan):
            subprocess.run(["ip", "netns", "exec", namespace, "sysctl", "-qw",
                            "net.ipv6.conf.all.disable_ipv6=1"], check=True)
        self.air = BoardProgram(self.board, "simair",
                                [SIMAIR, "--root", self.board.root, "--gate", self.net.lan])
        self.addCleanup(self.air.stop)
        self.air.wait_ready()
        self.control = DatagramClient(self.board)
        self.addCleanup(self.control.close)
        self.device = self.address(self.net.device, WIFI_INTERFACE)
        self.lan = self.address(self.net.lan, LAN_INTERFACE)
        for name, mac in (("wlan0", self.device), ("ap", AP), ("laptop", self.lan),
                          ("other", OTHER)):
            self.assertEqual(self.command(f"radio {name} {mac} 2437"), "OK")
        self.sockets = {}
        for side, namespace, interface in (("device", self.net.device, WIFI_INTERFACE),
                                           ("lan", self.net.lan, LAN_INTERFACE)):
            for ethertype in (ETH_P_EAPOL, ETH_P_DATA):
                sock = packet_socket(namespace, interface, ethertype)
                self.addCleanup(sock.close)
                self.sockets[side, ethertype] = sock

    def address(self, namespace, interface):
        shown = subprocess.run(["ip", "-n", namespace, "-o", "link", "show", interface],
                               capture_output=True, text=True, check=True).stdout
        return re.search(r"link/ether ([0-9a-f:]{17})", shown).group(1)

    def command(self, text):
        answer = self.control.request("/sim/air", text)
        self.assertIsNotNone(answer, text)
        return answer

    def dropped(self, hook):
        """The frames the catch-all filter of lan0's hook took so far (its action's count)."""
        shown = subprocess.run(["tc", "-n", self.net.lan, "-s", "actions", "get", "action",
                                "mirred", "index", DROP_ACTIONS[hook]],
                               capture_output=True, text=True, check=True).stdout
        counts = re.findall(r"Sent \d+ bytes (\d+) pkt", shown)
        self.assertEqual(len(counts), 1, shown)
        return int(counts[0])

    def crosses(self, direction, ethertype, peer, bound=None):
        """Sends one frame over the veth and tells whether it reached the other end.
        "in": from lan0 with the peer's address as the source, to the device; "out": from
        wlan0 to the peer's address. It goes from a packet socket bound to the frame's type,
        or to the type bound."""
        sender, receiver, hook = (("lan", "device", "egress") if direction == "in"
                                  else ("device", "lan", "ingress"))
        source, destination = (peer, self.device) if direction == "in" else (self.device, peer)
        payload = os.urandom(16)
        frame = (mac_bytes(destination) + mac_bytes(source) + struct.pack(">H", ethertype) +
                 payload + bytes(30))
        before = self.dropped(hook)
        self.sockets[sender, bound or ethertype].send(frame)
        sock = self.sockets[receiver, ethertype]
        deadline = time.monotonic() + LOADED_MACHINE_SECONDS
        while time.monotonic() < deadline:
            ready, _, _ = select.select([sock], [], [], 0.05)
            if ready:
                got = sock.recv(2048)
                if payload in got:
                    return True
                continue
            if self.dropped(hook) > before:
                # Counted as dropped: a frame let through would be at the socket by now.
                try:
                    return payload in sock.recv(2048)
                except BlockingIOError:
                    return False
        self.fail(f"{direction} {ethertype:#x} {peer}: neither arrived nor dropped")

    def follow(self, steps):
        """Each step: its name, the air's commands, the gate's state after them, and the
        frames (direction, type, peer, whether it crosses[, the type its socket is bound
        to]) tried then."""
        for name, commands, state, frames in steps:
            with self.subTest(name):
                for command in commands:
                    self.assertNotEqual(self.command(command), "FAIL", command)
                self.assertEqual(self.command("gate"), state)
                for direction, ethertype, peer, crosses, *bound in frames:
                    self.assertEqual(self.crosses(direction, ethertype, peer, *bound), crosses,
                                     (direction, hex(ethertype), peer, *bound))

    def test_frames_cross_as_the_air_carries_them(self):
        station, ap, lan = self.device, AP, self.lan
        EAPOL, DATA = ETH_P_EAPOL, ETH_P_DATA
        steps = [
            ("before any association", [], "closed",
             [("in", EAPOL, ap, False), ("out", EAPOL, ap, False), ("in", DATA, lan, False)]),
            # The device as a station.
            ("associated with a protected network",
             associate("wlan0", station, "ap", ap, PROTECTED), "eapol",
             [("in", EAPOL, ap, True), ("out", EAPOL, ap, True), ("in", DATA, lan, False),
              ("out", DATA, lan, False)]),
            ("the station's key alone", [f"key wlan0 {ap} 0 3 {TK}"], "eapol",
             [("out", DATA, lan, False)]),
            ("both sides keyed", [f"key ap {station} 0 3 {TK}"], "open",
             [("in", DATA, lan, True), ("out", DATA, lan, True), ("out", DATA, BROADCAST, True),
              ("in", EAPOL, ap, True)]),
            ("the access point's key differs", [f"key ap {station} 0 3 {OTHER_TK}"], "eapol",
             [("out", DATA, lan, False), ("in", DATA, lan, False), ("in", EAPOL, ap, True)]),
            ("deauthenticated", [f"tx ap {deauthentication(station, ap).hex()}"], "closed",
             [("in", EAPOL, ap, False), ("out", DATA, lan, False)]),
            ("associated with an open network",
             associate("wlan0", station, "ap", ap, OPEN), "open",
             [("in", DATA, lan, True), ("out", DATA, lan, True)]),
            ("the access point switched off", ["off ap"], "closed",
             [("out", DATA, lan, False), ("in", EAPOL, ap, False)]),
            # The device as an access point: the LAN's traffic is that of the station with
            # lan0's address; each station's EAPOL goes under its own.
            ("the LAN's station associated with the device",
             associate("laptop", lan, "wlan0", station, PROTECTED), "eapol",
             [("in", EAPOL, lan, True), ("out", EAPOL, lan, True), ("in", EAPOL, OTHER, False),
              ("in", DATA, lan, False), ("out", DATA, lan, False),
              ("out", DATA, BROADCAST, False)]),
            ("keyed", [f"key laptop {station} 0 3 {TK}", f"key wlan0 {lan} 0 3 {TK}"], "open",
             [("in", DATA, lan, True), ("out", DATA, lan, True), ("out", DATA, BROADCAST, True),
              ("in", DATA, OTHER, False), ("out", EAPOL, OTHER, False)]),
            ("another station associated",
             associate("other", OTHER, "wlan0", station, PROTECTED), "open",
             [("in", EAPOL, OTHER, True), ("out", EAPOL, OTHER, True), ("in", DATA, OTHER, False),
              ("in", DATA, lan, True)]),
            ("the device's access point stopped", ["off wlan0"], "closed",
             [("in", DATA, lan, False), ("out", DATA, lan, False), ("in", EAPOL, OTHER, False)]),
        ]
        self.follow(steps)
        # Each change of the LAN's state is a line of simair's, from its start.
        self.assertEqual([line.split()[1] for line in self.air.text().splitlines()
                          if line.startswith("gate ")],
                         ["closed", "eapol", "open", "eapol", "closed", "open", "closed",
                          "eapol", "open", "closed"])

    def test_only_the_asked_peers_answer_associates(self):
        station, lan = self.device, self.lan
        DATA = ETH_P_DATA
        # A radio with the access point's address, on another channel for now.
        self.assertEqual(self.command(f"radio twin {AP} 2412"), "OK")
        nothing = [("in", DATA, lan, False), ("out", DATA, lan, False)]
        steps = [
            # The device as a station that asked for nothing (its daemon disconnected).
            ("the access point's open answer, unasked",
             [f"tx ap {association_response(station, AP, OPEN).hex()}"], "closed", nothing),
            ("another radio's, in the access point's name",
             [f"tx other {association_response(station, AP, OPEN).hex()}"], "closed", nothing),
            # It asked the access point.
            ("asked, another radio answers in the access point's name",
             [f"tx wlan0 {association_request(AP, station).hex()}",
              f"tx other {association_response(station, AP, OPEN).hex()}"], "closed", nothing),
            ("a radio of the access point's address that did not hear the request answers",
             ["freq twin 2437", f"tx twin {association_response(station, AP, OPEN).hex()}"],
             "closed", nothing),
            ("the access point answers the request still open",
             [f"tx ap {association_response(station, AP, PROTECTED).hex()}"], "eapol", nothing),
            ("its open answer again, unasked",
             [f"tx ap {association_response(station, AP, OPEN).hex()}"], "eapol", nothing),
            ("deauthenticated", [f"tx ap {deauthentication(station, AP).hex()}"], "closed", []),
            # The device as an access point (a group owner) with no station.
            ("an open answer in the device's name to the LAN's station, unasked",
             [f"tx other {association_response(lan, station, OPEN).hex()}"], "closed", nothing),
            ("the LAN's station asked the device, another radio answers in its name",
             [f"tx laptop {association_request(station, lan).hex()}",
              f"tx other {association_response(lan, station, OPEN).hex()}"], "closed", nothing),
            ("the device answers", [f"tx wlan0 {association_response(lan, station, PROTECTED).hex()}"],
             "eapol", nothing),
        ]
        self.follow(steps)

    def test_eapol_crosses_by_the_frames_own_type(self):
        station, lan = self.device, self.lan
        EAPOL, DATA = ETH_P_EAPOL, ETH_P_DATA
        steps = [
            ("the device associated with a protected network",
             associate("wlan0", station, "ap", AP, PROTECTED), "eapol",
             [("in", DATA, AP, False, EAPOL), ("out", DATA, lan, False, EAPOL),
              ("in", DATA, lan, False, EAPOL), ("out", DATA, BROADCAST, False, EAPOL),
              ("in", EAPOL, AP, True, DATA), ("out", EAPOL, AP, True, DATA)]),
            ("the LAN's station associated with the device",
             ["off ap"] + associate("laptop", lan, "wlan0", station, PROTECTED), "eapol",
             [("in", DATA, lan, False, EAPOL), ("out", DATA, lan, False, EAPOL),
              ("out", DATA, BROADCAST, False, EAPOL), ("in", EAPOL, lan, True, DATA),
              ("out", EAPOL, lan, True, DATA)]),
            ("keyed", [f"key laptop {station} 0 3 {TK}", f"key wlan0 {lan} 0 3 {TK}"], "open",
             [("in", DATA, lan, True, EAPOL), ("out", DATA, lan, True)]),
        ]
        self.follow(steps)

    def test_a_radio_sharing_a_joined_radios_address_takes_no_part(self):
        station, ap, lan = self.device, AP, self.lan
        DATA = ETH_P_DATA
        group = f"{BROADCAST} 1 3 {TK}"
        keyed_device = [f"key laptop {station} 0 3 {TK}", f"key wlan0 {lan} 0 3 {TK}",
                        f"key laptop {group}", f"key wlan0 {group}"]
        keyed_station = [f"key wlan0 {ap} 0 3 {TK}", f"key ap {station} 0 3 {TK}",
                         f"key wlan0 {group}", f"key ap {group}"]
        crossing = [("in", DATA, lan, True), ("out", DATA, lan, True)]
        matching = "pairwise match group match"
        # The silent radios are named to come before the joined ones.
        self.follow([
            ("the LAN's station joined the device",
             associate("laptop", lan, "wlan0", station, PROTECTED) + keyed_device, "open",
             crossing),
            ("a silent radio with its address, then a change of keys",
             [f"radio a-laptop {lan} 2437", f"key wlan0 {BROADCAST} 2 3 {OTHER_TK}",
              f"key laptop {BROADCAST} 2 3 {OTHER_TK}"], "open", crossing),
            ("it leaves", [f"tx wlan0 {deauthentication(lan, station).hex()}"], "closed", []),
            ("and joins again",
             associate("laptop", lan, "wlan0", station, PROTECTED) + keyed_device, "open",
             crossing),
        ])
        for radio in ("laptop", "wlan0"):
            self.assertEqual(self.command(f"keys {radio}"), matching, radio)
        self.follow([
            ("the device joined an access point",
             ["off wlan0"] + associate("wlan0", station, "ap", ap, PROTECTED) + keyed_station,
             "open", crossing),
            ("silent radios with the device's and the access point's addresses, then a change",
             [f"radio a-wlan0 {station} 2437", f"radio a-ap {ap} 2437",
              f"key wlan0 {ap} 0 3 {TK}"], "open", crossing),
        ])
        for radio in ("wlan0", "ap"):
            self.assertEqual(self.command(f"keys {radio}"), matching, radio)
        for twin in ("a-laptop", "a-wlan0", "a-ap"):
            self.assertEqual(self.command(f"peer {twin}"), "none", twin)

    def test_a_restarted_simair_lays_the_gate_out_again(self):
        for command in associate("wlan0", self.device, "ap", AP, OPEN):
            self.assertEqual(self.command(command), "acked")
        self.assertEqual(self.command("gate"), "open")
        self.air.stop()
        air = BoardProgram(self.board, "simair",
                           [SIMAIR, "--root", self.board.root, "--gate", self.net.lan])
        self.addCleanup(air.stop)
        air.wait_ready()
        self.assertEqual(self.command("gate"), "closed")
        self.assertFalse(self.crosses("in", ETH_P_DATA, self.lan))


if __name__ == "__main__":
    unittest.main()

"""The data path of the simulated air (board/simair/data_gate.h) on its own: simair --gate on
the Wi-Fi test network, the device's radio wlan0 and scripted radios made by hand, the
associations and keys given by the frames and `key` commands the air carries, and Ethernet
frames sent across the veth from both ends. A frame that must cross is waited for on the
other end; one that must not is known dropped once the gate's catch-all filter counted it
(the hosts send nothing of their own), and the other end's socket then holds nothing.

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


def association_response(to, ap, capabilities):
    return management(1, to, ap, ap, struct.pack("<HHH", capabilities, 0, 0xC001))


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

    def crosses(self, direction, ethertype, peer):
        """Sends one frame over the veth and tells whether it reached the other end.
        "in": from lan0 with the peer's address as the source, to the device; "out": from
        wlan0 to the peer's address."""
        sender, receiver, hook = (("lan", "device", "egress") if direction == "in"
                                  else ("device", "lan", "ingress"))
        source, destination = (peer, self.device) if direction == "in" else (self.device, peer)
        payload = os.urandom(16)
        frame = (mac_bytes(destination) + mac_bytes(source) + struct.pack(">H", ethertype) +
                 payload + bytes(30))
        before = self.dropped(hook)
        self.sockets[sender, ethertype].send(frame)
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

    def test_frames_cross_as_the_air_carries_them(self):
        station, ap, lan = self.device, AP, self.lan
        EAPOL, DATA = ETH_P_EAPOL, ETH_P_DATA
        steps = [
            ("before any association", [], "closed",
             [("in", EAPOL, ap, False), ("out", EAPOL, ap, False), ("in", DATA, lan, False)]),
            # The device as a station.
            ("associated with a protected network",
             [f"tx ap {association_response(station, ap, PROTECTED).hex()}"], "eapol",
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
             [f"tx ap {association_response(station, ap, OPEN).hex()}"], "open",
             [("in", DATA, lan, True), ("out", DATA, lan, True)]),
            ("the access point switched off", ["off ap"], "closed",
             [("out", DATA, lan, False), ("in", EAPOL, ap, False)]),
            # The device as an access point: the LAN's traffic is that of the station with
            # lan0's address; each station's EAPOL goes under its own.
            ("the LAN's station associated with the device",
             [f"tx wlan0 {association_response(lan, station, PROTECTED).hex()}"], "eapol",
             [("in", EAPOL, lan, True), ("out", EAPOL, lan, True), ("in", EAPOL, OTHER, False),
              ("in", DATA, lan, False), ("out", DATA, lan, False),
              ("out", DATA, BROADCAST, False)]),
            ("keyed", [f"key laptop {station} 0 3 {TK}", f"key wlan0 {lan} 0 3 {TK}"], "open",
             [("in", DATA, lan, True), ("out", DATA, lan, True), ("out", DATA, BROADCAST, True),
              ("in", DATA, OTHER, False), ("out", EAPOL, OTHER, False)]),
            ("another station associated",
             [f"tx wlan0 {association_response(OTHER, station, PROTECTED).hex()}"], "open",
             [("in", EAPOL, OTHER, True), ("out", EAPOL, OTHER, True), ("in", DATA, OTHER, False),
              ("in", DATA, lan, True)]),
            ("the device's access point stopped", ["off wlan0"], "closed",
             [("in", DATA, lan, False), ("out", DATA, lan, False), ("in", EAPOL, OTHER, False)]),
        ]
        for name, commands, state, frames in steps:
            with self.subTest(name):
                for command in commands:
                    self.assertNotEqual(self.command(command), "FAIL", command)
                self.assertEqual(self.command("gate"), state)
                for direction, ethertype, peer, crosses in frames:
                    self.assertEqual(self.crosses(direction, ethertype, peer), crosses,
                                     (direction, hex(ethertype), peer))
        # Each change of the LAN's state is a line of simair's, from its start.
        self.assertEqual([line.split()[1] for line in self.air.text().splitlines()
                          if line.startswith("gate ")],
                         ["closed", "eapol", "open", "eapol", "closed", "open", "closed",
                          "eapol", "open", "closed"])

    def test_a_restarted_simair_lays_the_gate_out_again(self):
        self.assertEqual(self.command(f"tx ap {association_response(self.device, AP, OPEN).hex()}"),
                         "acked")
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

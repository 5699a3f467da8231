"""Link-local claiming ("ZConf") in the test network, without a configured address: the
MAC's first candidate kept after its probe and two announcements and browsable there; the
next one when the first is taken on the LAN; one conflicting claim (scapy) kept, two within
20 seconds moving on; a link change probing again and restarting the mDNS responder; with a
static address only the responder restarting; with `bonjour` off no answer at all."""
import json
import os
import re
import time
import unittest

from daemon import wait_until
from mdns_peer import Peer, instance, message
from netup_support import (STATIC_IPV4, Capture, board_with, dotted, link_local_candidates,
                           output, start_daemon, stored)
from testnet import DEVICE_MAC, TestNet, unique_name

HERE = os.path.dirname(os.path.abspath(__file__))
BROWSE = os.path.join(HERE, "mdns_browse.py")
NAME = "Link Test"
NO_ADDRESS = [("ip_dhcp", "off"), ("ip_bootp", "off"), ("pp1_rdzv_name", NAME)]
OTHER_MAC = "02:00:00:00:00:42"


FIRST, SECOND = link_local_candidates(DEVICE_MAC, 2)


class ZeroconfTest(unittest.TestCase):
    def start(self, records, address=False, lan_addresses=()):
        self.net = TestNet(unique_name("psz"), device_address=address)
        self.net.up()
        self.addCleanup(self.net.down)
        for lan_address in lan_addresses:
            self.net.lan_run(["ip", "addr", "add", lan_address, "dev", "lan0"], check=True)
        self.peer = Peer(self.net)
        self.addCleanup(self.peer.stop)
        self.arp = Capture(self.net, "arp")
        self.addCleanup(self.arp.stop)
        self.board = board_with(records)
        self.addCleanup(self.board.remove)
        self.daemon = start_daemon(self.net, self.board)
        self.addCleanup(self.daemon.stop)

    def address(self):
        text = output(self.net, "ip", "-4", "-o", "addr", "show", "dev", "eth0")
        found = re.search(r"inet (169\.254\.\d+\.\d+)/16", text)
        return found.group(1) if found else None

    def arp_lines(self, address, sender):
        return [line for line in self.arp.lines()
                if f"Request who-has {address} tell {sender}," in line]

    def claim_from_lan(self, address, count=1):
        """Gratuitous ARP requests from another host claiming the address, a second apart
        (from one process: starting scapy can take longer than that on a busy machine)."""
        script = ("import time\n"
                  "from scapy.all import ARP, Ether, sendp\n"
                  f"for n in range({count}):\n"
                  "    if n:\n"
                  "        time.sleep(1)\n"
                  f"    sendp(Ether(dst='ff:ff:ff:ff:ff:ff', src='{OTHER_MAC}') / "
                  f"ARP(op=1, hwsrc='{OTHER_MAC}', psrc='{address}', pdst='{address}'), "
                  "iface='lan0', verbose=False)\n")
        self.net.lan_run(["/usr/bin/python3", "-c", script], check=True, timeout=30)

    def responder_announced(self, address):
        """The mDNS announcement of the host's address, heard since the last look."""
        return any(parsed and parsed["flags"] & 0x8000 and
                   any(r["type"] == "A" and r["section"] == 1 and r.get("data") == address
                       for r in parsed["records"])
                   for _, parsed in self.peer.heard())

    def test_the_first_candidate_is_claimed_defended_and_probed_after_a_link_change(self):
        self.start(NO_ADDRESS)
        wait_until(lambda: len(self.arp_lines(FIRST, FIRST)) >= 2, 30, "two announcements")
        probes = self.arp_lines(FIRST, "0.0.0.0")
        self.assertGreaterEqual(len(probes), 1)
        self.assertEqual(len(self.arp_lines(FIRST, FIRST)), 2)
        self.assertEqual(self.address(), FIRST)
        # Probes before announcements, the announcements 33 ticks apart.
        times = [float(line.split()[0]) for line in self.arp_lines(FIRST, FIRST)]
        self.assertLess(float(probes[-1].split()[0]), times[0])
        # (Not closer; a busy machine may send the second later.)
        self.assertGreater(times[1] - times[0], 0.2, times)
        wait_until(lambda: self.responder_announced(FIRST), 20, "the mDNS announcement")

        # Browsable at the link-local address.
        result = self.net.lan_run(["/usr/bin/python3", BROWSE, "60", "1"], capture_output=True,
                                  text=True, timeout=180)
        entries = [json.loads(line) for line in result.stdout.splitlines()]
        self.assertEqual([(e["name"], e["addresses"]) for e in entries],
                         [(f"{NAME}._http._tcp.local.", [FIRST])])

        # A link change: probed again, and the responder starts again.
        before = len(self.arp_lines(FIRST, "0.0.0.0"))
        self.net.lan_run(["ip", "link", "set", "lan0", "down"], check=True)
        time.sleep(0.5)
        self.net.lan_run(["ip", "link", "set", "lan0", "up"], check=True)
        wait_until(lambda: len(self.arp_lines(FIRST, "0.0.0.0")) > before, 20, "a new probe")
        wait_until(lambda: self.responder_announced(FIRST), 20, "a new mDNS announcement")
        self.assertEqual(self.address(), FIRST)

        # Two claims from the LAN within 20 seconds: the next candidate.
        self.claim_from_lan(FIRST, count=2)
        wait_until(lambda: self.address() == SECOND, 30, f"the next candidate {SECOND}")
        # Stored "via ZeroConf".
        wait_until(lambda: stored(self.board, "ip_addr") and
                   dotted(stored(self.board, "ip_addr")) == SECOND, 10, "the stored address")
        self.assertEqual(stored(self.board, "ip_set_by"), "6")

    def test_a_taken_candidate_is_left_and_one_claim_is_outlived(self):
        # The LAN holds the first candidate: its kernel answers the probe.
        self.start(NO_ADDRESS, lan_addresses=[f"{FIRST}/16"])
        wait_until(lambda: self.address() == SECOND, 40, f"the second candidate {SECOND}")
        wait_until(lambda: len(self.arp_lines(SECOND, SECOND)) >= 2, 20, "its announcements")
        self.assertGreaterEqual(len(self.arp_lines(FIRST, "0.0.0.0")), 1)
        self.assertEqual(self.arp_lines(FIRST, FIRST), [])
        # One claim of the kept address is outlived.
        self.claim_from_lan(SECOND)
        time.sleep(3)
        self.assertEqual(self.address(), SECOND)

    def test_with_a_static_address_only_the_responder_restarts(self):
        self.start(STATIC_IPV4 + [("pp1_rdzv_name", NAME)], address=True)
        wait_until(lambda: self.responder_announced("192.0.2.10"), 20, "the mDNS announcement")
        self.net.lan_run(["ip", "link", "set", "lan0", "down"], check=True)
        time.sleep(0.5)
        self.net.lan_run(["ip", "link", "set", "lan0", "up"], check=True)
        wait_until(lambda: self.responder_announced("192.0.2.10"), 20, "a new mDNS announcement")
        self.assertEqual([line for line in self.arp.lines() if " tell 0.0.0.0," in line], [])

    def test_with_bonjour_off_nothing_answers(self):
        self.start(STATIC_IPV4 + [("pp1_rdzv_name", NAME), ("bonjour", "off")], address=True)
        wait_until(lambda: ":161 " in output(self.net, "ss", "-H", "-uln"), 20, "the services")
        time.sleep(2)
        query = message([(instance(NAME, "_http"), "SRV")], id=5)
        self.assertEqual(self.peer.ask(query, wait=1.0), [])
        self.assertEqual(self.peer.heard(), [])
        self.assertNotIn(":5353 ", output(self.net, "ss", "-H", "-uln"))


if __name__ == "__main__":
    unittest.main()

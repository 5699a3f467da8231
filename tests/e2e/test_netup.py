"""Network bring-up of printsrvd in the test network: the static address, mask and gateway,
the gratuitous ARPs (seen by tcpdump in the LAN), arping's answer, link changes, a board with
a Wi-Fi adapter that runs wired, the link-local address without a configured one, and IPv6
from a router advertisement (radvd in the LAN) with the IPv6 settings."""
import os
import re
import signal
import time
import unittest

from netup_support import (DEVICE_IPV6, IPV6_PREFIX, LAN_IPV6, STATIC_IPV4, Capture,
                           RouterAdvertiser, TestNet, board_with, global_ipv6_addresses,
                           link_local_candidates, output, start_daemon, wait_until)

LED_WITH_ADDRESS = "write mask=00000002 value=00000033 steps=0000ffff repeat=1 time=100"


class NetUpTest(unittest.TestCase):
    def setUp(self):
        self.net = TestNet(device_address=False)
        self.net.up()
        self.addCleanup(self.net.down)

    def start(self, records):
        board = board_with(records)
        self.addCleanup(board.remove)
        daemon = start_daemon(self.net, board)
        self.addCleanup(daemon.stop)
        daemon.wait_for_output("Active Interface eth0", 30)
        return board, daemon

    def device_ipv4(self):
        return output(self.net, "ip", "-4", "-o", "addr", "show", "dev", "eth0")

    def test_static_address_mask_gateway_and_three_gratuitous_arps(self):
        capture = Capture(self.net, "arp")
        self.addCleanup(capture.stop)
        board, daemon = self.start(STATIC_IPV4)
        wait_until(lambda: "inet 192.0.2.10/24 brd 192.0.2.255" in self.device_ipv4(), 20,
                   "the address and mask")
        wait_until(lambda: output(self.net, "ip", "-4", "route", "show", "default") ==
                   "default via 192.0.2.1 dev eth0 \n", 10, "the default route")

        def announcements():
            return [float(line.split()[0]) for line in capture.lines()
                    if "Request who-has 192.0.2.10 tell 192.0.2.10," in line]
        wait_until(lambda: len(announcements()) >= 3, 20, "three gratuitous ARPs")
        times = announcements()
        # 200 and 300 ticks apart (not sooner; a busy machine may send them later).
        self.assertGreater(times[1] - times[0], 1.5, times)
        self.assertGreater(times[2] - times[1], 2.5, times)

        answer = self.net.lan_run(["arping", "-c", "1", "-w", "5", "-I", "lan0", "192.0.2.10"],
                                  capture_output=True, text=True, timeout=20)
        self.assertEqual(answer.returncode, 0, answer.stdout)
        self.assertIn("reply from 192.0.2.10", answer.stdout)
        self.assertIn(LED_WITH_ADDRESS, board.read("/dev/gpio"))
        self.assertIn("ip_setaddr(192.000.002.010)", daemon.text())

    def test_link_change_is_seen_and_the_device_stays_reachable(self):
        board, daemon = self.start(STATIC_IPV4)
        wait_until(lambda: "192.0.2.10/24" in self.device_ipv4(), 20, "the address")
        # The services open once the interface is up with an address (snmpd on UDP 161).
        wait_until(lambda: ":161 " in output(self.net, "ss", "-H", "-uln"), 20, "the services")
        self.net.lan_run(["ip", "link", "set", "lan0", "down"], check=True)
        daemon.wait_for_output("msg_handler: RTM_NEWLINK: Link NOT-RUNNING eth0 Up")
        self.net.lan_run(["ip", "link", "set", "lan0", "up"], check=True)
        daemon.wait_for_output("msg_handler: RTM_NEWLINK: Link RUNNING eth0 Up")
        answer = self.net.lan_run(["ping", "-c", "1", "-W", "5", "192.0.2.10"],
                                  capture_output=True, text=True, timeout=20)
        self.assertEqual(answer.returncode, 0, answer.stdout)
        self.assertIn(":161 ", output(self.net, "ss", "-H", "-uln"))
        self.assertIsNone(daemon.poll())

    def test_with_its_cable_a_wifi_board_runs_wired_and_wlan0_keeps_no_address(self):
        # A Wi-Fi adapter whose wlan0 still holds the address of an earlier Wi-Fi run (a
        # restart keeps the kernel's state), its route listed before the one eth0 gets.
        for command in (["link", "add", "wlan0", "type", "veth", "peer", "name", "wlan0peer"],
                        ["link", "set", "wlan0peer", "up"], ["link", "set", "wlan0", "up"],
                        ["addr", "add", "192.0.2.10/24", "dev", "wlan0"]):
            self.net.device_run(["ip", *command], check=True)
        board, daemon = self.start(STATIC_IPV4)
        self.assertIn("WLAN Interface detected, link 1", daemon.text())
        reached = lambda: self.net.lan_connects("192.0.2.10", 80)
        wait_until(reached, 30, "the web server from the LAN")
        self.assertEqual(output(self.net, "ip", "-4", "-o", "addr", "show", "dev", "wlan0"), "")
        # The cable goes and comes back: still wired, still reached.
        self.net.lan_run(["ip", "link", "set", "lan0", "down"], check=True)
        daemon.wait_for_output("msg_handler: RTM_NEWLINK: Link NOT-RUNNING eth0 Up")
        self.net.lan_run(["ip", "link", "set", "lan0", "up"], check=True)
        daemon.wait_for_output("msg_handler: RTM_NEWLINK: Link RUNNING eth0 Up")
        wait_until(reached, 30, "the web server from the LAN after the cable came back")
        self.assertIsNone(daemon.poll())

    def test_without_an_address_a_link_local_one_from_the_mac(self):
        board, daemon = self.start([("ip_dhcp", "off"), ("ip_bootp", "off")])
        link = output(self.net, "ip", "-o", "link", "show", "dev", "eth0")
        expected = link_local_candidates(
            re.search(r"link/ether ([0-9a-f:]{17})", link).group(1), 1)[0]
        wait_until(lambda: f"inet {expected}/16" in self.device_ipv4(), 20,
                   f"the link-local address {expected}")
        self.assertIn("default dev eth0 scope link",
                      output(self.net, "ip", "-4", "route", "show", "default"))
        self.assertRegex(daemon.text(), r"ip_setaddr\(169\.254\.\d{3}\.\d{3}\) by:assigned via "
                                        r"ZeroConf store:0")
        # The services register without a configured address.
        wait_until(lambda: ":161 " in output(self.net, "ss", "-H", "-uln"), 20, "the services")

    def test_restart_takes_the_interface_down_and_removes_the_filter_rules(self):
        board, daemon = self.start(STATIC_IPV4 + [("ip1_sender", "192.0.2.1")])
        rules = lambda: output(self.net, "iptables-legacy", "-S", "INPUT")
        wait_until(lambda: "-A INPUT -p tcp -j DROP" in rules(), 20, "the filter rules")
        self.assertIn("-A INPUT -s 192.0.2.1/32 -j ACCEPT", rules())
        daemon.signal(signal.SIGINT)
        self.assertEqual(daemon.wait(), 1)
        self.assertEqual(rules(), "-P INPUT ACCEPT\n")
        link = output(self.net, "ip", "-o", "link", "show", "dev", "eth0")
        self.assertNotRegex(link, r"<[^>]*\bUP\b")

    def test_router_advertisement_gives_addresses_and_the_ipv6_settings_apply(self):
        board, daemon = self.start(STATIC_IPV4 + [
            ("ipv6_addr", DEVICE_IPV6), ("ipv6_plen", "64"), ("ipv6_gate", LAN_IPV6)])
        accept_ra = "/proc/sys/net/ipv6/conf/eth0/accept_ra"
        wait_until(lambda: output(self.net, "cat", accept_ra) == "1\n", 20, "accept_ra")
        wait_until(lambda: any(a.startswith(f"{DEVICE_IPV6}/64") for a in
                               global_ipv6_addresses(self.net)), 20, "the static address")
        self.assertIn(f"{IPV6_PREFIX}/64",
                      output(self.net, "ip", "-6", "route", "show", "dev", "eth0", "metric", "1"))
        advertiser = RouterAdvertiser(self.net)
        self.addCleanup(advertiser.stop)

        def autoconfigured():
            return [a for a in global_ipv6_addresses(self.net)
                    if a.startswith(IPV6_PREFIX[:-1]) and "dynamic" in a]
        wait_until(lambda: autoconfigured(), 30, "an address from the advertisement")
        self.assertIn(f"default via fe80::",
                      output(self.net, "ip", "-6", "route", "show", "default"))
        answer = self.net.lan_run(["ping", "-6", "-c", "1", "-W", "5", DEVICE_IPV6],
                                  capture_output=True, text=True, timeout=20)
        self.assertEqual(answer.returncode, 0, answer.stdout)

    def test_autoconfiguration_off_ignores_router_advertisements(self):
        board, daemon = self.start(STATIC_IPV4 + [("ipv6_auto", "off")])
        for switch in ("autoconf", "accept_ra"):
            path = f"/proc/sys/net/ipv6/conf/eth0/{switch}"
            wait_until(lambda: output(self.net, "cat", path) == "0\n", 20, switch)
        advertiser = RouterAdvertiser(self.net)
        self.addCleanup(advertiser.stop)
        time.sleep(9)  # at least two advertisements
        self.assertEqual(global_ipv6_addresses(self.net), [])


if __name__ == "__main__":
    unittest.main()

"""The DHCP/BOOTP client, the resolver and the time client of printsrvd against real peers
in the test network: dnsmasq gives the device its address, mask, router, DNS server and name
by DHCP (and renews a short lease) or by BOOTP and serves a host name; chronyd, shifted in
time with faketime, sets the device's clock through that name; a scapy server sends faulty
replies that the device must ignore."""
import datetime
import os
import re
import subprocess
import unittest

from daemon import wait_until
from lan_servers import Chrony, Dnsmasq
from netup_support import TestNet, board_with, output, records_of, start_daemon

PRODUCT_MAC = "02:00:5e:10:00:01"  # board/mkboard's product description
RENEWAL_SECONDS = 10
HERE = os.path.dirname(os.path.abspath(__file__))


class DhcpTest(unittest.TestCase):
    def setUp(self):
        self.net = TestNet(device_address=False)
        self.net.up()
        self.addCleanup(self.net.down)

    def start(self, records):
        board = board_with(records)
        self.addCleanup(board.remove)
        daemon = start_daemon(self.net, board)
        self.addCleanup(daemon.stop)
        return board, daemon

    def server(self, server):
        self.addCleanup(server.stop)
        return server

    def device_ipv4(self):
        return output(self.net, "ip", "-4", "-o", "addr", "show", "dev", "eth0")

    def test_lease_with_settings_renews_and_the_clock_comes_by_name(self):
        dnsmasq = self.server(Dnsmasq(
            self.net, "--dhcp-range=192.0.2.100,192.0.2.150,255.255.255.0,2m",
            f"--dhcp-host={PRODUCT_MAC},192.0.2.123,printer",
            "--dhcp-option=option:router,192.0.2.1",
            "--dhcp-option=option:dns-server,192.0.2.1",
            "--dhcp-option=option:domain-name,lan.test",
            # The renewal time (T1): 10 s instead of half the two minutes' lease.
            f"--dhcp-option=option:T1,{RENEWAL_SECONDS}",
            "--address=/time.test/192.0.2.1"))
        self.server(Chrony(self.net, shift="+400d"))
        board, daemon = self.start([("ip_dhcp", "on"), ("ip_bootp", "off"), ("sntp", "on"),
                                    ("sntp_server", "time.test"),
                                    ("time_zone", "CET/CEST (EU)")])

        wait_until(lambda: "inet 192.0.2.123/24" in self.device_ipv4(), 60, "the leased address")
        self.assertIn("ip_setaddr(192.000.002.123) by:assigned via DHCP", daemon.text())
        wait_until(lambda: "default via 192.0.2.1 dev eth0" in
                   output(self.net, "ip", "-4", "route", "show", "default"), 10, "the router")
        stored = records_of(board)
        self.assertEqual(stored.get("ip_bootp_addr"), "192.000.002.123")
        self.assertEqual(stored.get("ip_set_by"), "3")
        self.assertEqual(stored.get("dns_primary"), "192.000.002.001")
        self.assertEqual(stored.get("dns_domain"), "lan.test")
        self.assertEqual(stored.get("sys_name"), "printer")
        self.assertIn("nameserver 192.0.2.1\n", board.read("/var/resolv.conf"))

        # The name of the time server goes to dnsmasq; chronyd's (shifted) time comes back
        # and is shown in the configured zone, while this machine's clock stays as it is.
        daemon.wait_for_output("ntpd: clock set to ", 60)
        self.assertIn("query[A] time.test from 192.0.2.123", dnsmasq.log())
        shown = re.search(r"ntpd: clock set to (\S+) (\S+)", daemon.text())
        when = datetime.datetime.strptime(shown.group(1), "%Y-%m-%dT%H:%M:%S%z")
        expected = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(days=400)
        self.assertLess(abs((when - expected).total_seconds()), 60, shown.group(0))
        summer = when.utcoffset() == datetime.timedelta(hours=2)
        self.assertEqual(shown.group(2), "CEST" if summer else "CET")
        if not summer:
            self.assertEqual(when.utcoffset(), datetime.timedelta(hours=1))
        self.assertLess(abs(datetime.datetime.now(datetime.timezone.utc).timestamp() -
                            datetime.datetime.now().timestamp()), 5)

        # Renewal at the server's T1, acknowledged by dnsmasq.
        acks = lambda: dnsmasq.log().count(f"DHCPACK(lan0) 192.0.2.123 {PRODUCT_MAC} printer")
        wait_until(lambda: acks() >= 2, 100, "the renewal")
        self.assertGreaterEqual(dnsmasq.log().count(f"DHCPREQUEST(lan0) 192.0.2.123 {PRODUCT_MAC}"),
                                2)
        self.assertIn("inet 192.0.2.123/24", self.device_ipv4())
        self.assertIsNone(daemon.poll())

    def test_bootp_address_from_dnsmasq(self):
        dnsmasq = self.server(Dnsmasq(
            self.net, "--dhcp-range=192.0.2.100,192.0.2.150,255.255.255.0,2m", "--bootp-dynamic",
            f"--dhcp-host={PRODUCT_MAC},192.0.2.124"))
        board, daemon = self.start([("ip_dhcp", "off"), ("ip_bootp", "on"), ("sntp", "off")])
        wait_until(lambda: "inet 192.0.2.124/24" in self.device_ipv4(), 60, "the BOOTP address")
        self.assertIn("ip_setaddr(192.000.002.124) by:assigned via BOOTP", daemon.text())
        self.assertIn(f"BOOTP(lan0) 192.0.2.124 {PRODUCT_MAC}", dnsmasq.log())
        self.assertEqual(records_of(board).get("ip_set_by"), "2")

    def test_faulty_replies_are_ignored(self):
        server = subprocess.Popen(
            self.net.lan_command(["/usr/bin/python3", os.path.join(HERE, "fake_dhcp_server.py"),
                                  "192.0.2.200"]),
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: (server.kill(), server.wait(), server.stdout.close()))
        self.assertEqual(server.stdout.readline().strip(), "listening")
        board, daemon = self.start([("ip_dhcp", "on"), ("ip_bootp", "off"), ("sntp", "off")])
        wait_until(lambda: "inet 192.0.2.200/24" in self.device_ipv4(), 60, "the right address")
        self.assertEqual(server.stdout.readline().strip(), "DISCOVER")
        # The request names the offer that was right, and its server.
        self.assertEqual(server.stdout.readline().strip(), "REQUEST 192.0.2.200 192.0.2.1")
        self.assertNotRegex(daemon.text(), r"ip_setaddr\(192\.000\.002\.20[1-4]\)")
        self.assertEqual(records_of(board).get("ip_bootp_addr"), "192.000.002.200")
        self.assertIsNone(daemon.poll())


if __name__ == "__main__":
    unittest.main()

"""The IP access list in the test network: netup_fixture (tests/netup_fixture.cpp) runs the
daemon's network bring-up with a TCP and a UDP test service in the device namespace; socat
in the LAN namespace connects from a listed and an unlisted address, over IPv4 and IPv6.
iptables-legacy shows the kernel rules that libiptc wrote."""
import os
import unittest

from netup_support import (DEVICE_IPV6, LAN_IPV6, STATIC_IPV4, TestNet, board_with, output,
                           wait_until)
from testnet import DEVICE_ADDRESS, LAN_ADDRESS
from fixture_process import FixtureProcess, contains

FIXTURE = os.environ.get("NETUP_FIXTURE")
UNLISTED = "192.0.2.2"


class Fixture(FixtureProcess):
    """netup_fixture in the device namespace; lines are matched by what they contain."""

    def __init__(self, net, root):
        environment = dict(os.environ, PRINTSRV_ROOT=root, ASAN_OPTIONS="detect_leaks=0")
        super().__init__(net.device_command([FIXTURE]), environment, timeout=10,
                         stop_timeout=10, matches=contains)


@unittest.skipUnless(FIXTURE, "NETUP_FIXTURE names the fixture program")
class AccessListTest(unittest.TestCase):
    def setUp(self):
        self.net = TestNet(device_address=False)
        self.net.up()
        self.addCleanup(self.net.down)
        # A second, unlisted sender and the LAN's IPv6 address.
        self.net.lan_run(["ip", "addr", "add", f"{UNLISTED}/24", "dev", "lan0"], check=True)
        self.net.lan_run(["ip", "-6", "addr", "add", f"{LAN_IPV6}/64", "dev", "lan0", "nodad"],
                         check=True)

    def start(self, senders):
        records = STATIC_IPV4 + [("ipv6_addr", DEVICE_IPV6), ("ipv6_plen", "64"),
                                 ("ipv6_auto", "off")]
        records += [(f"ip{n + 1}_sender", text) for n, text in enumerate(senders)]
        board = board_with(records)
        self.addCleanup(board.remove)
        self.fixture = Fixture(self.net, board.root)
        self.addCleanup(self.fixture.stop)
        self.fixture.wait_for("services open", 40)
        # The static IPv6 address is usable once the kernel's duplicate check is done.
        wait_until(lambda: "tentative" not in output(self.net, "ip", "-6", "addr", "show",
                                                     "dev", "eth0"), 10, "IPv6 address ready")

    def tcp(self, source):
        """The service's greeting to a connection from source, or '' when none came."""
        if ":" in source:
            target = f"TCP6:[{DEVICE_IPV6}]:9000,bind=[{source}],connect-timeout=3"
        else:
            target = f"TCP4:{DEVICE_ADDRESS}:9000,bind={source},connect-timeout=3"
        result = self.net.lan_run(["socat", "-T", "3", "-", target], input=b"",
                                  capture_output=True, timeout=20)
        return result.stdout.decode()

    def udp(self, source):
        """The echo of a datagram from source, or '' when none came."""
        if ":" in source:
            target = f"UDP6:[{DEVICE_IPV6}]:9004,bind=[{source}]"
        else:
            target = f"UDP4:{DEVICE_ADDRESS}:9004,bind={source}"
        result = self.net.lan_run(["socat", "-T", "2", "-", target], input=b"ping",
                                  capture_output=True, timeout=20)
        return result.stdout.decode()

    def rules(self):
        return output(self.net, "iptables-legacy", "-S", "INPUT")

    def test_listed_sender_reaches_the_services_and_unlisted_ones_do_not(self):
        self.start([LAN_ADDRESS])
        self.assertEqual(self.rules(), "-P INPUT ACCEPT\n"
                                       f"-A INPUT -s {LAN_ADDRESS}/32 -j ACCEPT\n"
                                       "-A INPUT -p tcp -j DROP\n")
        self.assertEqual(self.tcp(LAN_ADDRESS), "hello\n")
        self.assertEqual(self.udp(LAN_ADDRESS), "echo:ping")
        self.assertEqual(self.tcp(UNLISTED), "")  # dropped by the kernel
        self.assertEqual(self.udp(UNLISTED), "")  # dropped by the UDP receive path
        self.assertEqual(self.tcp(LAN_IPV6), "")  # refused by the connection manager
        self.fixture.wait_for(f"conn_accept: {LAN_IPV6} refused by the access list")
        self.assertEqual(self.udp(LAN_IPV6), "")
        accepted = [line for line in self.fixture.seen if line.startswith("accepted ")]
        self.assertEqual(accepted, [f"accepted {LAN_ADDRESS}"])

        # Without the kernel's rules the services still keep the unlisted sender out.
        self.net.device_run(["iptables-legacy", "-F", "INPUT"], check=True)
        self.assertEqual(self.tcp(UNLISTED), "")
        self.fixture.wait_for(f"conn_accept: {UNLISTED} refused by the access list")
        self.assertEqual(self.tcp(LAN_ADDRESS), "hello\n")

    def test_default_list_lets_everyone_in(self):
        self.start(["*"])
        self.assertEqual(self.rules(), "-P INPUT ACCEPT\n")
        for source in (LAN_ADDRESS, UNLISTED, LAN_IPV6):
            with self.subTest(source=source):
                self.assertEqual(self.tcp(source), "hello\n")
                self.assertEqual(self.udp(source), "echo:ping")

    def test_services_keep_working_after_a_link_change(self):
        self.start([LAN_ADDRESS])
        self.net.lan_run(["ip", "link", "set", "lan0", "down"], check=True)
        self.fixture.wait_for("Link NOT-RUNNING eth0 Up")
        self.net.lan_run(["ip", "link", "set", "lan0", "up"], check=True)
        self.fixture.wait_for("Link RUNNING eth0 Up")
        wait_until(lambda: self.udp(LAN_ADDRESS) == "echo:ping", 20, "the echo after the change")
        self.assertEqual(self.tcp(LAN_ADDRESS), "hello\n")
        self.assertEqual(self.tcp(UNLISTED), "")


if __name__ == "__main__":
    unittest.main()

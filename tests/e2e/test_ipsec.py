"""IPsec in the test network: ipsec_fixture (tests/ipsec_fixture.cpp) runs the daemon's IPsec
set-up in the device namespace with the board's policy tool (board/setkey/setkey), which loads
the written policies with "ip xfrm"; nc from the LAN meets them. The daemon itself shows the
device namespace's policies on status/ipsec.html and flushes them when it restarts."""
import html
import os
import subprocess
import time
import unittest

from daemon import Board, wait_until
from fixture_process import FixtureProcess, contains
from testnet import DEVICE_ADDRESS, LAN_ADDRESS, TestNet
from web_support import Device, preformatted, tidy_errors

FIXTURE = os.environ.get("IPSEC_FIXTURE")
SERVICE_PORT = 9000

# Rule 1: everything from the LAN host, through address template 4 and the fixed service
# template 1 ("ALL"), with SA template 1 (a pre-shared key) for "require IPsec".
RULE = [("ipsec", "on"), ("ipsec_testmode", "off"), ("ipsec_config", "0"),
        ("ip_addr", DEVICE_ADDRESS), ("ip_dhcp", "off"), ("ip_bootp", "off"),
        ("ipsec_def_action", "0"), ("ipsec_rule1_enabled", "on"),
        ("ipsec_rule1_iaddr_tmpl", "4"), ("ipsec_rule1_iserv_tmpl", "1"),
        ("ipsec_rule1_ipsec_tmpl", "1"), ("iaddr_tmpl4_name", "lan"),
        ("iaddr_tmpl4_ip_remote", LAN_ADDRESS), ("ipsec_tmpl1_name", "psk"),
        ("ipsec_tmpl1_certificate", "0"), ("ipsec_tmpl1_psk", "Secret-Key"),
        ("ipsec_tmpl1_key_exchange", "1")]


class Fixture(FixtureProcess):
    def __init__(self, net, root):
        environment = dict(os.environ, PRINTSRV_ROOT=root, ASAN_OPTIONS="detect_leaks=0")
        super().__init__(net.device_command([FIXTURE]), environment, timeout=20,
                         stop_timeout=10, matches=contains)

    def set(self, name, value):
        self.command(f"set {name} {value}")
        self.wait_for(f"set {name}")


@unittest.skipUnless(FIXTURE, "IPSEC_FIXTURE names the fixture program")
class IpsecSetupTest(unittest.TestCase):
    def setUp(self):
        self.net = TestNet()
        self.net.up()
        self.addCleanup(self.net.down)
        self.board = Board()
        self.addCleanup(self.board.remove)
        service = self.net.device_popen(
            ["socat", f"TCP-LISTEN:{SERVICE_PORT},reuseaddr,fork", "SYSTEM:echo hello"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(service.wait)
        self.addCleanup(service.terminate)
        wait_until(lambda: self.reach() == "hello\n", 10, "the fixture service")
        self.fixture = Fixture(self.net, self.board.root)
        self.addCleanup(self.fixture.stop)
        self.fixture.wait_for("fixture ready")
        for name, value in RULE:
            self.fixture.set(name, value)

    def reach(self):
        """The service's greeting to nc from the LAN, or '' when the packets are dropped."""
        result = self.net.lan_run(["nc", "-w", "2", DEVICE_ADDRESS, str(SERVICE_PORT)],
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
        return result.stdout.decode()

    def policies(self):
        return self.net.device_run(["ip", "xfrm", "policy", "list"], capture_output=True,
                                   text=True, timeout=20, check=True).stdout

    def start(self):
        self.fixture.command("start")
        self.fixture.wait_for("ipsecd done")

    def test_rules_meet_the_lans_traffic_and_the_stop_removes_them(self):
        for action, reached, marks in (("0", True, []), ("1", False, ["action block"]),
                                       ("2", False, ["proto esp reqid 0 mode transport"])):
            with self.subTest(action=action):
                self.fixture.set("ipsec_rule1_action", action)
                self.start()
                policies = self.policies()
                self.assertIn(f"src {LAN_ADDRESS}/32 dst {DEVICE_ADDRESS}/32 \n\tdir in",
                              policies)
                self.assertIn(f"src {DEVICE_ADDRESS}/32 dst {LAN_ADDRESS}/32 \n\tdir out",
                              policies)
                self.assertIn("src ::/0 dst ::/0", policies)
                for mark in marks:
                    self.assertEqual(policies.count(mark), 2, policies)
                self.assertEqual(self.reach(), "hello\n" if reached else "")
        # The keys of the "require" rule: the LAN host's line, readable by the owner only.
        self.assertEqual(self.board.read("/etc/psk.txt"), f"{LAN_ADDRESS}    Secret-Key\n")
        self.assertEqual(os.stat(self.board.path("/etc/psk.txt")).st_mode & 0o777, 0o600)
        self.assertIn(f"remote {LAN_ADDRESS} {{", self.board.read("/var/racoon.conf"))
        self.assertIn("racoon command line: <racoon -F -f /var/racoon.conf -l "
                      "/var/tmp/racoon.log>", self.fixture.seen)

        self.fixture.command("stop")
        self.fixture.wait_for("stopped")
        self.assertEqual(self.policies(), "")
        self.assertEqual(self.reach(), "hello\n")

    def test_test_mode_at_a_cold_start_switches_ipsec_off(self):
        self.fixture.set("ipsec_testmode", "on")
        self.fixture.command("start")
        self.fixture.wait_for("ipsec ")
        self.assertFalse(self.board.exists("/var/setkey.conf"))
        self.assertEqual(self.policies(), "")
        # After a restart the test configuration is loaded.
        with open(self.board.path("/var/warmstart"), "w"):
            pass
        self.start()
        self.assertIn("dir in", self.policies())

    def test_uploaded_files_are_linked_and_loaded(self):
        os.makedirs(self.board.path("/etc/ipsec"), exist_ok=True)
        with open(self.board.path("/etc/ipsec/setkey.conf"), "w") as f:
            f.write(f"flush;\nspdflush;\nspdadd {LAN_ADDRESS} {DEVICE_ADDRESS}[{SERVICE_PORT}] 6 "
                    "-P in discard;\n")
        self.fixture.set("ipsec_config", "1")
        self.start()
        self.assertTrue(os.path.islink(self.board.path("/var/setkey.conf")))
        self.assertIn(f"proto tcp dport {SERVICE_PORT}", self.policies())
        self.assertEqual(self.reach(), "")
        self.assertFalse(self.board.exists("/var/racoon.conf"))  # nothing uploaded for IKE


class IpsecStatusTest(unittest.TestCase):
    """The daemon's status page over HTTPS reads the policies with the board's policy tool."""

    def setUp(self):
        self.device = Device([])
        self.addCleanup(self.device.close)

    def test_status_page_shows_the_policies_and_a_restart_flushes_them(self):
        net = self.device.net
        net.device_run(["ip", "xfrm", "policy", "add", "src", f"{LAN_ADDRESS}/32", "dst",
                        f"{DEVICE_ADDRESS}/32", "proto", "tcp", "dport", "631", "dir", "in",
                        "action", "block"], check=True)
        net.device_run(["ip", "xfrm", "policy", "add", "src", f"{LAN_ADDRESS}/32", "dst",
                        f"{DEVICE_ADDRESS}/32", "proto", "udp", "dir", "out", "action", "allow",
                        "tmpl", "proto", "esp", "mode", "transport"], check=True)
        status, _, body = self.device.curl("-k", f"https://{DEVICE_ADDRESS}/status/ipsec.html")
        self.assertEqual(status, "HTTP/1.0 200 OK")
        page = body.decode()
        self.assertEqual(tidy_errors(page), [])
        sad, spd = preformatted(page)[:2]
        self.assertEqual(sad, "No SAD entries.\n")
        self.assertIn(f"{LAN_ADDRESS}[any] {DEVICE_ADDRESS}[631] tcp\n\tin discard\n", spd)
        self.assertIn(f"{LAN_ADDRESS}[any] {DEVICE_ADDRESS}[any] udp\n\tout ipsec\n"
                      "\tesp/transport//require\n", spd)
        self.assertIn(html.escape(f"{LAN_ADDRESS}[any]"), page)

        status, _, _ = self.device.curl(f"http://{DEVICE_ADDRESS}/cgibin/restart_en")
        self.assertEqual(status, "HTTP/1.0 200 OK")
        self.assertEqual(self.device.daemon.wait(30), 1)
        listing = net.device_run(["ip", "xfrm", "policy", "list"], capture_output=True,
                                 text=True, check=True).stdout
        self.assertEqual(listing, "")


if __name__ == "__main__":
    unittest.main()

"""Wired IEEE 802.1X end to end: printsrvd itself on the device's eth0 of `testnet --dot1x`,
with eap_auth_type 3 (EAP-MD5 on the wired port), eap_auth_name and eap_auth_pwd in its
stored settings. Its supplicant thread authenticates the port through radius_relay.py (the
switch's authenticator) against freeradius in the switch namespace; the relay lets the device
into the LAN only after freeradius accepted it, and curl from the LAN then reaches its web
page. With a wrong password freeradius rejects it and the port stays closed, although the
daemon serves (the port opened by hand shows it). Runs with Debian's python3; the namespaces
are the test's own.
"""
import contextlib
import os
import subprocess
import tempfile
import unittest

from board_program import DatagramClient
from daemon import terminate, wait_until
from fixture_process import FixtureProcess, contains
from freeradius import FreeRadius
from netup_support import STATIC_IPV4, board_with, start_daemon
from testnet import DEVICE_ADDRESS, SWITCH_BRIDGE, SWITCH_DEVICE_PORT, TestNet, unique_name

HERE = os.path.dirname(os.path.abspath(__file__))
WAIT = 60  # seconds; every wait ends at its event
CONTROL_SOCKET = "/var/wifi/eth0"
USER, PASSWORD = "alice", "s3cret pass"
# A closed port drops every frame: a request that gets no answer within this time has none.
CLOSED_PORT_SECONDS = 8


def settings(password):
    return STATIC_IPV4 + [("eap_auth_type", "3"), ("eap_auth_name", USER),
                          ("eap_auth_pwd", password)]


class DaemonOnDot1xPort(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.TemporaryDirectory()
        cls.net = TestNet(unique_name("psx"), dot1x=True).up()
        try:
            cls.radius = FreeRadius(cls.directory.name, {USER: PASSWORD}).start(
                cls.net.switch_command([]))
        except BaseException:
            cls.net.down()
            cls.directory.cleanup()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.radius.stop()
        cls.net.down()
        cls.directory.cleanup()

    @contextlib.contextmanager
    def device(self, password):
        """The relay on the switch's port, then printsrvd on a board with the settings."""
        parts = []
        try:
            relay = FixtureProcess(self.net.switch_command(
                ["/usr/bin/python3", os.path.join(HERE, "radius_relay.py"), SWITCH_DEVICE_PORT,
                 "--bridge", SWITCH_BRIDGE]), None, timeout=WAIT, matches=contains)
            parts.append(lambda: (terminate(relay.process), relay.stop()))
            relay.wait_for("ready")
            board = board_with(settings(password))
            parts.append(board.remove)
            # An earlier daemon may have left eth0 down.
            self.net.device_run(["ip", "link", "set", "eth0", "up"], check=True, timeout=20)
            daemon = start_daemon(self.net, board)
            parts.append(daemon.stop)
            yield daemon, relay, board
            self.assertIsNone(daemon.process.poll(), daemon.text()[-3000:])
            for mark in ("ERROR: AddressSanitizer", "runtime error:"):
                self.assertNotIn(mark, daemon.text())
        finally:
            while parts:
                parts.pop()()

    def web_page_status(self, seconds):
        """The HTTP status of the device's web page from the LAN, "000" without an answer."""
        result = self.net.lan_run(
            ["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", str(seconds),
             f"http://{DEVICE_ADDRESS}/"], capture_output=True, text=True, timeout=seconds + 20)
        return result.stdout.strip()

    def wait_for_web_page(self):
        wait_until(lambda: self.web_page_status(5) == "200", WAIT, "the web page from the LAN")

    def port_in_bridge(self):
        link = subprocess.run(self.net.switch_command(["ip", "-o", "link", "show",
                                                       SWITCH_DEVICE_PORT]),
                              capture_output=True, text=True, check=True).stdout
        return f"master {SWITCH_BRIDGE}" in link

    def status(self, board):
        """The supplicant's STATUS on the wired port's control socket, as a dictionary."""
        client = DatagramClient(board)
        try:
            reply = client.request(CONTROL_SOCKET, "STATUS")
        finally:
            client.close()
        self.assertIsNotNone(reply)
        return dict(line.split("=", 1) for line in reply.splitlines() if "=" in line)

    def wait_for_control_socket(self, board):
        wait_until(lambda: board.exists(CONTROL_SOCKET), WAIT, "the wired port's control socket")

    def test_right_password_opens_the_port_and_the_lan_reaches_the_device(self):
        with self.device(PASSWORD) as (daemon, relay, board):
            relay.wait_for("start")
            relay.wait_for(f"identity {USER}")
            relay.wait_for("accept")
            relay.wait_for("port open")
            self.wait_for_web_page()
            self.wait_for_control_socket(board)
            status = self.status(board)
            self.assertEqual(status.get("suppPortStatus"), "Authorized", status)
            self.assertEqual(status.get("EAP state"), "SUCCESS", status)
            self.assertEqual(status.get("selectedMethod"), "4 (EAP-MD5)", status)

    def test_wrong_password_keeps_the_port_closed(self):
        with self.device("wrong") as (daemon, relay, board):
            relay.wait_for(f"identity {USER}")
            relay.wait_for("reject")
            self.wait_for_control_socket(board)
            status = self.status(board)
            self.assertEqual(status.get("suppPortStatus"), "Unauthorized", status)
            self.assertNotEqual(status.get("EAP state"), "SUCCESS", status)
            self.assertFalse(self.port_in_bridge())
            self.assertEqual(self.web_page_status(CLOSED_PORT_SECONDS), "000")
            # The daemon serves all the same: with the authenticator gone (it accepted
            # nothing) and the port opened by hand, the LAN reaches it.
            terminate(relay.process)
            self.assertTrue(relay.quiet_for("accept", 2), relay.seen)
            subprocess.run(self.net.switch_command(["ip", "link", "set", SWITCH_DEVICE_PORT,
                                                    "master", SWITCH_BRIDGE]), check=True)
            self.wait_for_web_page()
            self.assertEqual(self.status(board).get("suppPortStatus"), "Unauthorized")


if __name__ == "__main__":
    unittest.main()

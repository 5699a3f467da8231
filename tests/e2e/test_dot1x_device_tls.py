"""Wired IEEE 802.1X with the TLS-based methods end to end: printsrvd itself on the device's
eth0 of `testnet --dot1x`, its stored settings naming PEAP with MS-CHAPv2 inside
(eap_auth_type 6, eap_auth_opt 2) or EAP-FAST provisioning its PAC (eap_auth_type 7,
eap_auth_inner 5), and a root certificate in its store as an upload leaves it. radius_relay.py
is the switch's authenticator, freeradius in the switch namespace the server. PEAP opens the
port when the root signed the server and keeps it closed when it did not; EAP-FAST provisions
a PAC into /var/cert_pac and, after a restart of the daemon, resumes from it. Runs with
Debian's python3; the namespaces are the test's own.
"""
import contextlib
import os
import tempfile
import unittest

from board_program import DatagramClient
from daemon import terminate, wait_until
from dot1x_support import install_root_certificate
from fixture_process import FixtureProcess, contains
from freeradius import FreeRadius
from netup_support import STATIC_IPV4, board_with, start_daemon
from testnet import DEVICE_ADDRESS, SWITCH_BRIDGE, SWITCH_DEVICE_PORT, TestNet, unique_name

HERE = os.path.dirname(os.path.abspath(__file__))
WAIT = 60  # seconds; every wait ends at its event
CONTROL_SOCKET = "/var/wifi/eth0"
PAC_FILE = "/var/cert_pac"
USER, PASSWORD = "alice", "s3cret pass"
CREDENTIALS = [("eap_auth_name", USER), ("eap_auth_pwd", PASSWORD)]
PEAP = [("eap_auth_type", "6"), ("eap_auth_opt", "2")] + CREDENTIALS
FAST = [("eap_auth_type", "7"), ("eap_auth_inner", "5"), ("eap_auth_opt", "2")] + CREDENTIALS
# A closed port drops every frame: a request that gets no answer within this time has none.
CLOSED_PORT_SECONDS = 8


class DaemonTlsOnDot1xPort(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.TemporaryDirectory()
        cls.net = TestNet(unique_name("psy"), dot1x=True).up()
        try:
            cls.radius = FreeRadius(cls.directory.name, {USER: PASSWORD}).start(
                cls.net.switch_command([]))
        except BaseException:
            cls.net.down()
            cls.directory.cleanup()
            raise
        cls.certificates = os.path.join(cls.radius.directory, "certs")

    @classmethod
    def tearDownClass(cls):
        cls.radius.stop()
        cls.net.down()
        cls.directory.cleanup()

    def board(self, settings, ca):
        board = board_with(STATIC_IPV4 + settings)
        self.addCleanup(board.remove)
        install_root_certificate(board, os.path.join(self.certificates, ca))
        return board

    @contextlib.contextmanager
    def daemon(self, board):
        """The relay on the switch's port, then printsrvd on the board."""
        parts = []
        try:
            relay = FixtureProcess(self.net.switch_command(
                ["/usr/bin/python3", os.path.join(HERE, "radius_relay.py"), SWITCH_DEVICE_PORT,
                 "--bridge", SWITCH_BRIDGE]), None, timeout=WAIT, matches=contains)
            parts.append(lambda: (terminate(relay.process), relay.stop()))
            relay.wait_for("ready")
            # An earlier daemon may have left eth0 down.
            self.net.device_run(["ip", "link", "set", "eth0", "up"], check=True, timeout=20)
            daemon = start_daemon(self.net, board)
            parts.append(daemon.stop)
            yield relay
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

    def status(self, board):
        """The supplicant's STATUS on the wired port's control socket, as a dictionary."""
        wait_until(lambda: board.exists(CONTROL_SOCKET), WAIT, "the wired port's control socket")
        client = DatagramClient(board)
        try:
            reply = client.request(CONTROL_SOCKET, "STATUS")
        finally:
            client.close()
        self.assertIsNotNone(reply)
        return dict(line.split("=", 1) for line in reply.splitlines() if "=" in line)

    def assert_authorized(self, board, relay, method):
        relay.wait_for("accept")
        relay.wait_for("port open")
        wait_until(lambda: self.web_page_status(5) == "200", WAIT, "the web page from the LAN")
        wait_until(lambda: self.status(board).get("suppPortStatus") == "Authorized", WAIT,
                   "the authorized port")
        status = self.status(board)
        self.assertEqual(status.get("EAP state"), "SUCCESS", status)
        self.assertEqual(status.get("selectedMethod"), method, status)

    def test_peap_opens_the_port_only_under_the_root_that_signed_the_server(self):
        board = self.board(PEAP, "ca.pem")
        with self.daemon(board) as relay:
            relay.wait_for(f"identity {USER}")
            self.assert_authorized(board, relay, "25 (EAP-PEAP)")
        # The other CA signed nothing the server uses: the device refuses the server.
        board = self.board(PEAP, "other-ca.pem")
        with self.daemon(board) as relay:
            relay.wait_for(f"identity {USER}")
            relay.wait_for("reject")
            status = self.status(board)
            self.assertEqual(status.get("suppPortStatus"), "Unauthorized", status)
            self.assertEqual(self.web_page_status(CLOSED_PORT_SECONDS), "000")
            self.assertNotIn("accept", " ".join(relay.seen))

    def test_fast_provisions_a_pac_and_resumes_from_it_after_a_restart(self):
        board = self.board(FAST, "ca.pem")
        with self.daemon(board) as relay:
            # A server may end the provisioning in failure; the next authentication then
            # runs on the new PAC.
            self.assert_authorized(board, relay, "43 (EAP-FAST)")
            wait_until(lambda: board.exists(PAC_FILE), WAIT, "the stored PAC")
        self.assertEqual(os.stat(board.path(PAC_FILE)).st_mode & 0o777, 0o600)
        with open(board.path(PAC_FILE)) as stream:
            self.assertTrue(stream.read().startswith(
                "supplicant EAP-FAST PAC file - version 1\nSTART\n"))
        # What the server said so far is read past: the resumption must come after the
        # restart.
        server = self.radius.process
        while not server.lines.empty():
            server.seen.append(server.lines.get_nowait())
        with self.daemon(board) as relay:
            server.wait_for("Session Resumed from PAC")
            self.assert_authorized(board, relay, "43 (EAP-FAST)")


if __name__ == "__main__":
    unittest.main()

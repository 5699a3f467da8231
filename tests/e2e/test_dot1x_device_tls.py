"""Wired IEEE 802.1X with the TLS-based methods end to end: printsrvd itself on the device's
eth0 of `testnet --dot1x`, its stored settings naming PEAP with MS-CHAPv2 inside
(eap_auth_type 6, eap_auth_opt 2) or EAP-FAST provisioning its PAC (eap_auth_type 7,
eap_auth_inner 5), and the root certificate uploaded on its certificate page. radius_relay.py
is the switch's authenticator, freeradius in the switch namespace the server. PEAP opens the
port when the root signed the server and keeps it closed when it did not; EAP-FAST provisions
a PAC into /var/cert_pac and, after a restart of the daemon, resumes from it. Runs with
Debian's python3; the namespaces are the test's own.
"""
import os
import unittest

from daemon import wait_until
from dot1x_device_support import CLOSED_PORT_SECONDS, WAIT, DevicePortCase
from dot1x_support import install_root_certificate
from netup_support import STATIC_IPV4, board_with
from testnet import DEVICE_ADDRESS

PAC_FILE = "/var/cert_pac"
USER, PASSWORD = "alice", "s3cret pass"
CREDENTIALS = [("eap_auth_name", USER), ("eap_auth_pwd", PASSWORD)]
PEAP = [("eap_auth_type", "6"), ("eap_auth_opt", "2")] + CREDENTIALS
FAST = [("eap_auth_type", "7"), ("eap_auth_inner", "5")] + CREDENTIALS


class DaemonTlsOnDot1xPort(DevicePortCase):
    USERS = {USER: PASSWORD}
    PREFIX = "psy"

    def board(self, settings, ca=None):
        board = board_with(STATIC_IPV4 + settings)
        self.addCleanup(board.remove)
        if ca:
            install_root_certificate(board, self.certificate(ca))
        return board

    def certificate(self, name):
        return os.path.join(self.radius.directory, "certs", name)

    def upload_root(self, ca):
        """The CA uploaded on the certificate page from the LAN: the page stores it and links
        cert_root.pem to it."""
        result = self.net.lan_run(
            ["curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "60", "-F",
             f"cert_file=@{self.certificate(ca)}",
             f"http://{DEVICE_ADDRESS}/config/root_cert_protect_en.html"],
            capture_output=True, text=True, timeout=120)
        self.assertEqual(result.stdout, "200", result.stderr)

    def assert_authorized(self, board, relay, method):
        relay.wait_for("accept")
        relay.wait_for("port open")
        self.wait_for_web_page()
        wait_until(lambda: self.status(board).get("suppPortStatus") == "Authorized", WAIT,
                   "the authorized port")
        status = self.status(board)
        self.assertEqual(status.get("EAP state"), "SUCCESS", status)
        self.assertEqual(status.get("selectedMethod"), method, status)

    def test_peap_opens_the_port_only_under_the_root_that_signed_the_server(self):
        # Without a root the server goes unchecked: the port opens, and the test CA is
        # uploaded from the LAN. The next start checks the server against it.
        board = self.board(PEAP)
        with self.daemon(board) as (_, relay):
            self.assert_authorized(board, relay, "25 (EAP-PEAP)")
            self.upload_root("ca.pem")
        self.assertTrue(os.path.islink(board.path("/etc/certs/cert_root.pem")))
        with self.daemon(board) as (_, relay):
            relay.wait_for(f"identity {USER}")
            self.assert_authorized(board, relay, "25 (EAP-PEAP)")
        # The other CA signed nothing the server uses: the device refuses the server.
        board = self.board(PEAP, "other-ca.pem")
        with self.daemon(board) as (_, relay):
            relay.wait_for(f"identity {USER}")
            relay.wait_for("reject")
            status = self.status(board)
            self.assertEqual(status.get("suppPortStatus"), "Unauthorized", status)
            self.assertEqual(self.web_page_status(CLOSED_PORT_SECONDS), "000")
            self.assertNotIn("accept", " ".join(relay.seen))

    def test_fast_provisions_a_pac_and_resumes_from_it_after_a_restart(self):
        board = self.board(FAST, "ca.pem")
        with self.daemon(board) as (_, relay):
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
        with self.daemon(board) as (_, relay):
            server.wait_for("Session Resumed from PAC")
            self.assert_authorized(board, relay, "43 (EAP-FAST)")


if __name__ == "__main__":
    unittest.main()

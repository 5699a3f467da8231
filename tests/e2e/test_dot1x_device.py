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
import subprocess
import unittest

from daemon import terminate
from dot1x_device_support import CLOSED_PORT_SECONDS, DevicePortCase
from netup_support import STATIC_IPV4, board_with
from testnet import SWITCH_BRIDGE, SWITCH_DEVICE_PORT

USER, PASSWORD = "alice", "s3cret pass"


def settings(password):
    return STATIC_IPV4 + [("eap_auth_type", "3"), ("eap_auth_name", USER),
                          ("eap_auth_pwd", password)]


class DaemonOnDot1xPort(DevicePortCase):
    USERS = {USER: PASSWORD}
    PREFIX = "psx"

    @contextlib.contextmanager
    def device(self, password):
        """The relay on the switch's port, then printsrvd on a board with the settings."""
        board = board_with(settings(password))
        try:
            with self.daemon(board) as (daemon, relay):
                yield daemon, relay, board
        finally:
            board.remove()

    def test_right_password_opens_the_port_and_the_lan_reaches_the_device(self):
        with self.device(PASSWORD) as (daemon, relay, board):
            relay.wait_for("start")
            relay.wait_for(f"identity {USER}")
            relay.wait_for("accept")
            relay.wait_for("port open")
            self.wait_for_web_page()
            status = self.status(board)
            self.assertEqual(status.get("suppPortStatus"), "Authorized", status)
            self.assertEqual(status.get("EAP state"), "SUCCESS", status)
            self.assertEqual(status.get("selectedMethod"), "4 (EAP-MD5)", status)

    def test_wrong_password_keeps_the_port_closed(self):
        with self.device("wrong") as (daemon, relay, board):
            relay.wait_for(f"identity {USER}")
            relay.wait_for("reject")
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

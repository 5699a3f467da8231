"""Wired IEEE 802.1X: eap-probe (the EAPOL supplicant and EAP peer on the wired back-end) on the
device's eth0 of `testnet --dot1x`, against freeradius through radius_relay.py in the switch
namespace, and against the relay's models of what freeradius lacks (LEAP, OTP, an MS-CHAPv2
server that takes a retry). The relay opens the switch's port to the LAN only for an
authenticated device, which ping from the LAN shows. Runs with Debian's python3; the
namespaces are the test's own.
"""
import contextlib
import os
import re
import subprocess
import tempfile
import unittest

from fixture_process import FixtureProcess, contains
from freeradius import FreeRadius
from testnet import DEVICE_ADDRESS, SWITCH_BRIDGE, SWITCH_DEVICE_PORT, TestNet

EAP_PROBE = os.environ.get("EAP_PROBE")
HERE = os.path.dirname(os.path.abspath(__file__))
WAIT = 60  # seconds; every wait ends at its line
USERS = {"alice": "secret", "bob": "p\u00e4ssw\u00f6rd\u20ac"}


class Dot1x(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not EAP_PROBE:
            raise unittest.SkipTest("EAP_PROBE names the program")
        cls.directory = tempfile.TemporaryDirectory()
        cls.net = TestNet(dot1x=True).up()
        try:
            cls.radius = FreeRadius(cls.directory.name, USERS).start(cls.net.switch_command([]))
        except BaseException:
            cls.net.down()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.radius.stop()
        cls.net.down()
        cls.directory.cleanup()

    @contextlib.contextmanager
    def authenticate(self, fields, relay_options=()):
        """The relay on the switch's port, then eap-probe on eth0 with the fields."""
        relay = FixtureProcess(self.net.switch_command(
            ["/usr/bin/python3", os.path.join(HERE, "radius_relay.py"), SWITCH_DEVICE_PORT,
             "--bridge", SWITCH_BRIDGE, *relay_options]), None, timeout=WAIT, matches=contains)
        probe = None
        try:
            relay.wait_for("ready")
            probe = FixtureProcess(self.net.device_command([EAP_PROBE, "eth0", *fields]), None,
                                   timeout=WAIT, matches=contains)
            yield probe, relay
        finally:
            if probe:
                probe.stop()
            relay.process.terminate()
            relay.process.wait(10)
            relay.stop()

    @staticmethod
    def seen_or_wait(process, text):
        """The line with text, also when an earlier wait already read past it."""
        for line in process.seen:
            if text in line:
                return line
        return process.wait_for(text)

    def lan_reaches_device(self):
        return self.net.lan_run(["ping", "-c", "1", "-W", "5", DEVICE_ADDRESS],
                                capture_output=True).returncode == 0

    def test_md5_and_gtc_open_the_port_only_for_the_right_password(self):
        for method in ("MD5", "GTC"):
            for password, right in (("secret", True), ("wrong", False)):
                with self.subTest(method=method, right=right), self.authenticate(
                        ["identity=alice", f"password={password}", f"eap={method}"]) as (
                        probe, relay):
                    if right:
                        probe.wait_for("CTRL-EVENT-EAP-SUCCESS")
                        self.seen_or_wait(probe, "port 1")
                        relay.wait_for("port open")
                        self.assertTrue(self.lan_reaches_device())
                    else:
                        probe.wait_for("CTRL-EVENT-EAP-FAILURE")
                        probe.wait_for("result 0")
                        relay.wait_for("reject")
                        self.assertNotIn("port 1", probe.seen)
                        self.assertFalse(self.lan_reaches_device())

    def test_mschapv2_msk_is_the_mppe_keys(self):
        for user in USERS:
            with self.subTest(user=user), self.authenticate(
                    [f"identity={user}", f"password={USERS[user]}", "eap=MSCHAPV2"]) as (
                    probe, relay):
                mppe = relay.wait_for("mppe ")
                recv = re.search(r"recv=([0-9a-f]+)", mppe).group(1)
                send = re.search(r"send=([0-9a-f]+)", mppe).group(1)
                self.assertEqual(len(recv), 32)
                msk = self.seen_or_wait(probe, "msk ").split()[1]
                self.assertEqual(msk, recv + send)
                self.seen_or_wait(probe, "port 1")

    def test_mschapv2_wrong_password_asks_again(self):
        with self.authenticate(["identity=alice", "password=wrong", "eap=MSCHAPV2"]) as (
                probe, relay):
            failure = probe.wait_for("EAP-MSCHAPV2: failure message")
            self.assertIn("error 691", failure)
            self.assertIn("(retry allowed", failure)
            probe.wait_for("CTRL-REQ-PASSWORD")
            self.assertNotIn("port 1", probe.seen)

    def test_mschapv2_retry_answers_the_kept_challenge(self):
        with self.authenticate(["identity=carol", "password=wrong", "eap=MSCHAPV2"],
                               ["--mschapv2-retry", "carol:right one"]) as (probe, relay):
            probe.wait_for("CTRL-REQ-PASSWORD")
            probe.command("password right one")
            relay.wait_for("accept")
            self.seen_or_wait(probe, "CTRL-EVENT-EAP-SUCCESS")
            self.seen_or_wait(probe, "port 1")

    def test_leap_and_otp_against_the_relay_models(self):
        with self.authenticate(["identity=dave", "password=leap pass", "eap=LEAP"],
                               ["--leap", "dave:leap pass"]) as (probe, relay):
            session = relay.wait_for("leap session=").split("=")[1]
            self.assertEqual(self.seen_or_wait(probe, "msk ").split()[1], session)
            self.assertEqual(len(session), 32)
            self.seen_or_wait(probe, "port 1")
        with self.authenticate(["identity=erin", "eap=OTP"], ["--otp", "erin:ONE TIME"]) as (
                probe, relay):
            self.assertIn("[otp-md5 99 seed]", probe.wait_for("CTRL-REQ-OTP"))
            probe.command("otp ONE TIME")
            probe.wait_for("CTRL-EVENT-EAP-SUCCESS")
            self.seen_or_wait(probe, "port 1")

    def test_rc4_key_frames_install_exactly_the_relays_keys(self):
        with self.authenticate(["identity=dave", "password=leap pass", "eap=LEAP",
                                "eapol_flags=3"], ["--leap", "dave:leap pass", "--rc4-keys"]) as (
                probe, relay):
            sent = [relay.wait_for("key unicast=") for _ in range(2)]
            expected = [line.replace("key ", "wep ", 1) for line in sent]
            probe.wait_for("port 1")
            installed = [line for line in probe.seen if line.startswith("wep ")]
            # The flipped signature and the stale replay counter installed nothing, and the
            # port opened only after both keys.
            self.assertEqual(installed, expected)
            self.assertGreater(probe.seen.index("port 1"), probe.seen.index(installed[-1]))

    def test_bad_input_changes_nothing_and_the_next_authentication_succeeds(self):
        with self.authenticate(["identity=alice", "password=secret", "eap=MD5"],
                               ["--garbage"]) as (probe, relay):
            probe.wait_for("CTRL-EVENT-EAP-NOTIFICATION hello__world")
            probe.wait_for("EAP: more than 50 authentication rounds - abort")
            probe.wait_for("CTRL-EVENT-EAP-FAILURE")
            probe.wait_for("CTRL-EVENT-EAP-SUCCESS")
            self.seen_or_wait(probe, "port 1")
            self.assertEqual(probe.seen.count("port 1"), 1)


if __name__ == "__main__":
    unittest.main()

"""Wired IEEE 802.1X: eap-probe (the EAPOL supplicant and EAP peer on the wired back-end) on the
device's eth0 of `testnet --dot1x`, against freeradius through radius_relay.py in the switch
namespace, and against the relay's models of what freeradius lacks (LEAP, OTP, an MS-CHAPv2
server that takes a retry). The relay opens the switch's port to the LAN only for an
authenticated device, which ping from the LAN shows. Runs with Debian's python3; the
namespaces are the test's own.
"""
import re
import unittest

from dot1x_support import USERS, Dot1xCase


class Dot1x(Dot1xCase):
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

"""The TLS-based EAP methods of eap-probe on the device's eth0 of `testnet --dot1x`, against
freeradius through radius_relay.py: EAP-TLS with the device certificate, PEAP with its labels
and versions, TTLS with each inner kind, EAP-FAST provisioning a PAC and resuming from it,
the MSKs against the MS-MPPE keys of the Access-Accept, tshark on the switch's port, an
untrusted CA, a wrong inner password, RC4 key frames after PEAP, and RSN pre-authentication
over 0x88C7 with the PMKID the test computes. Certificate and PAC paths are the device's, on a
board root of the test's own. Runs with Debian's python3; the namespaces are the test's own.
"""
import hashlib
import hmac
import os
import re
import subprocess
import time
import unittest

from dot1x_support import WAIT, Dot1xCase
from fixture_process import FixtureProcess, contains
from freeradius import CLIENT_NAME, FAST_AUTHORITY
from testnet import DEVICE_MAC, SWITCH_DEVICE_PORT

CA = "ca_cert=/etc/certs/cert_root.pem"
DEVICE = [f"identity={CLIENT_NAME}", "eap=TLS", CA, "client_cert=/etc/certs/cert_srv.pem",
          "private_key=/etc/certs/cert_pkey.pem"]
PEAP = ["identity=alice", "password=secret", "eap=PEAP", CA]


def mppe(relay):
    """The MS-MPPE keys of the relay's Access-Accept, hex."""
    line = relay.wait_for("mppe ")
    return (re.search(r"recv=([0-9a-f]*)", line).group(1),
            re.search(r"send=([0-9a-f]*)", line).group(1))


class Dot1xTls(Dot1xCase):
    def assert_msk_is_mppe(self, probe, relay):
        recv, send = mppe(relay)
        self.assertEqual(len(recv), 64)
        self.assertEqual(self.seen_or_wait(probe, "msk ").split()[1], recv + send)
        self.seen_or_wait(probe, "port 1")

    def test_eap_tls_with_the_device_certificate(self):
        with self.authenticate(DEVICE) as (probe, relay):
            self.assertEqual(relay.wait_for("identity ").split()[1], CLIENT_NAME)
            probe.wait_for("CTRL-EVENT-EAP-SUCCESS")
            self.assert_msk_is_mppe(probe, relay)

    def test_peap_labels_and_a_forced_version(self):
        capture = os.path.join(self.directory.name, "peap.pcap")
        tshark = FixtureProcess(self.net.switch_command(
            ["tshark", "-i", SWITCH_DEVICE_PORT, "-f", "ether proto 0x888e", "-w", capture]),
            None, timeout=WAIT, matches=contains)
        def captured():
            return subprocess.run(
                ["tshark", "-r", capture, "-Y", "eap.tls.flags", "-T", "fields", "-e",
                 "eap.tls.flags", "-e", "tls.handshake.version"],
                capture_output=True, text=True).stdout.split("\n")

        try:
            tshark.wait_for("Capturing on")
            with self.subTest(label=0), self.authenticate(PEAP + ["phase1=peaplabel=0"]) as (
                    probe, relay):
                probe.wait_for("CTRL-EVENT-EAP-SUCCESS")
                self.assert_msk_is_mppe(probe, relay)
            # A busy machine may write the frames late: the capture ends once it holds the
            # server's Start (or after the wait).
            deadline = time.monotonic() + WAIT
            while time.monotonic() < deadline and not any(
                    line.split("\t")[0] in ("0x20", "0x21") for line in captured()):
                time.sleep(0.2)
        finally:
            tshark.process.terminate()
            tshark.process.wait(WAIT)
            tshark.stop()
        # The switch saw EAP-TLS flags and a TLS 1.2 handshake inside PEAP.
        fields = captured()
        flags = {line.split("\t")[0] for line in fields if line}
        self.assertTrue({"0x21", "0x20"} & flags, f"the server's Start: {fields}")
        self.assertTrue(any(int(flag, 16) & 0x80 for flag in flags), "a length included")
        self.assertIn("0x0303", " ".join(fields))

        # The other label gives another key, and the authentication still succeeds.
        with self.subTest(label=1), self.authenticate(PEAP + ["phase1=peaplabel=1"]) as (
                probe, relay):
            probe.wait_for("CTRL-EVENT-EAP-SUCCESS")
            recv, send = mppe(relay)
            msk = self.seen_or_wait(probe, "msk ").split()[1]
            self.assertEqual(len(msk), 128)
            self.assertNotEqual(msk, recv + send)
        # freeradius starts at version 0: a forced version 1 fails without an answer.
        with self.subTest(version=1), self.authenticate(PEAP + ["phase1=peapver=1"]) as (
                probe, relay):
            probe.wait_for("CTRL-EVENT-EAP-METHOD EAP vendor 0 method 25 (PEAP)")
            probe.wait_for("CTRL-EVENT-EAP-FAILURE")
            self.assertNotIn("CTRL-EVENT-EAP-SUCCESS", " ".join(probe.seen))

    def test_ttls_with_each_inner_kind(self):
        for phase2 in ("auth=MSCHAP", "auth=MSCHAPV2", "auth=PAP", "auth=CHAP", "autheap=MD5"):
            with self.subTest(phase2=phase2), self.authenticate(
                    ["identity=alice", "password=secret", "eap=TTLS", CA,
                     f"phase2={phase2}"]) as (probe, relay):
                probe.wait_for("CTRL-EVENT-EAP-SUCCESS")
                self.assert_msk_is_mppe(probe, relay)

    def test_fast_provisions_a_pac_then_resumes_from_it(self):
        pac_file = os.path.join(self.root, "var", "cert_pac")
        fields = ["identity=alice", "password=secret", "eap=FAST", CA,
                  "phase1=fast_provisioning=2", "pac_file=/var/cert_pac"]
        with self.authenticate(fields) as (probe, relay):
            # freeradius accepts after a server-authenticated provisioning (a server may
            # also end it in failure, which the peer expects).
            result = self.seen_or_wait(probe, "result ")
            self.assertIn(result, ("result 1", "result 2"))
            if result == "result 1":
                self.assert_msk_is_mppe(probe, relay)
        with open(pac_file) as stream:
            text = stream.read()
        self.assertTrue(text.startswith("supplicant EAP-FAST PAC file - version 1\nSTART\n"))
        # freeradius's A-ID is the MD5 of its authority text, which A-ID-Info carries.
        self.assertIn("\nA-ID=" + hashlib.md5(FAST_AUTHORITY.encode()).hexdigest() + "\n", text)
        self.assertIn("\nA-ID-Info=" + FAST_AUTHORITY.encode().hex(), text)
        self.assertEqual(os.stat(pac_file).st_mode & 0o777, 0o600)
        with self.authenticate(fields) as (probe, relay):
            probe.wait_for("CTRL-EVENT-EAP-SUCCESS")
            self.assert_msk_is_mppe(probe, relay)
            self.radius.process.wait_for("Session Resumed from PAC")

    def test_an_untrusted_ca_and_a_wrong_password_fail(self):
        with self.authenticate(["identity=alice", "password=secret", "eap=PEAP",
                                "ca_cert=/etc/certs/other_root.pem"]) as (probe, relay):
            error = probe.wait_for("CTRL-EVENT-EAP-TLS-CERT-ERROR")
            self.assertIn("reason=1 ", error)
            probe.wait_for("CTRL-EVENT-EAP-FAILURE")
            self.assertNotIn("port 1", probe.seen)
        # Inside PEAP, freeradius's MS-CHAPv2 failure allows a retry: the peer asks for a new
        # password and sends nothing meanwhile.
        with self.authenticate(["identity=alice", "password=wrong", "eap=PEAP", CA]) as (
                probe, relay):
            self.assertIn("(retry allowed", probe.wait_for("EAP-MSCHAPV2: failure message"))
            probe.wait_for("CTRL-REQ-PASSWORD")
            self.assertNotIn("CTRL-EVENT-EAP-SUCCESS", " ".join(probe.seen))
            self.assertNotIn("port 1", probe.seen)
        # Inside TTLS, a wrong PAP password is rejected outright.
        with self.authenticate(["identity=alice", "password=wrong", "eap=TTLS", CA,
                                "phase2=auth=PAP"]) as (probe, relay):
            probe.wait_for("CTRL-EVENT-EAP-FAILURE")
            relay.wait_for("reject")
            self.assertNotIn("port 1", probe.seen)

    def test_rc4_key_frames_after_peap(self):
        with self.authenticate(PEAP + ["eapol_flags=3"], ["--rc4-keys"]) as (probe, relay):
            sent = [relay.wait_for("key unicast=") for _ in range(2)]
            expected = [line.replace("key ", "wep ", 1) for line in sent]
            probe.wait_for("port 1")
            installed = [line for line in probe.seen if line.startswith("wep ")]
            # The frame with a flipped signature and the stale one installed nothing.
            self.assertEqual(installed, expected)

    def test_preauthentication_over_0x88c7(self):
        access_point = self.switch_port_address()
        with self.authenticate(PEAP, ["--spoof-failure"], ["--preauth", access_point]) as (
                probe, relay):
            relay.wait_for("spoofed failure")
            line = probe.wait_for("pmksa ")
            probe.wait_for("pre-authentication with " + access_point + " completed")
            recv, _ = mppe(relay)
            name = (b"PMK Name" + bytes.fromhex(access_point.replace(":", "")) +
                    bytes.fromhex(DEVICE_MAC.replace(":", "")))
            pmkid = hmac.new(bytes.fromhex(recv), name, hashlib.sha1).hexdigest()[:32]
            self.assertEqual(line.split()[1:], [access_point, pmkid])
            self.assertNotIn("CTRL-EVENT-EAP-FAILURE", " ".join(probe.seen),
                             "the failure from another source was not taken")


if __name__ == "__main__":
    unittest.main()

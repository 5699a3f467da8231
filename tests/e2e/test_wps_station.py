"""WPS over EAP: eap-probe's WSC role (the station's EAP-WSC peer method and enrollee) on the
device's eth0 of `testnet --dot1x`, against the model's EAP-WSC server and registrar
(wps_model.py serve) on the switch's port: push button and PIN end with EAP-Failure and the
model's credential; small fragments go acknowledged both ways; tshark reads the message
types in order. Runs with Debian's python3 (python3-cryptography); the namespaces are the
test's own.
"""
import os
import subprocess
import tempfile
import unittest

from fixture_process import FixtureProcess, contains
from testnet import SWITCH_DEVICE_PORT, TestNet

EAP_PROBE = os.environ.get("EAP_PROBE")
HERE = os.path.dirname(os.path.abspath(__file__))
WAIT = 90  # seconds; every wait ends at its line
SSID, KEY = b"HomeNet", b"correct horse battery"
ENROLLEE = ["eap=WSC", "identity=WFA-SimpleConfig-Enrollee-1-0"]


class WpsOverEap(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not EAP_PROBE:
            raise unittest.SkipTest("EAP_PROBE names the program")
        cls.directory = tempfile.TemporaryDirectory()
        cls.net = TestNet(dot1x=True).up()

    @classmethod
    def tearDownClass(cls):
        cls.net.down()
        cls.directory.cleanup()

    def run_exchange(self, server_options, probe_fields):
        """The server on the switch's port, eap-probe on eth0; both processes' lines once the
        server has ended."""
        credential = f"{SSID.hex()},0x0020,0x0008,{KEY.hex()}"
        server = FixtureProcess(self.net.switch_command(
            ["/usr/bin/python3", os.path.join(HERE, "wps_model.py"), "serve", SWITCH_DEVICE_PORT,
             "--credential", credential, *server_options]), None, timeout=WAIT,
            matches=contains)
        probe = None
        try:
            server.wait_for("ready")
            probe = FixtureProcess(self.net.device_command([EAP_PROBE, "eth0", *probe_fields]),
                                   None, timeout=WAIT, matches=contains)
            end = server.wait_for("end ")
            self.assertEqual(end, "end result=0")
            probe.wait_for("CTRL-EVENT-EAP-FAILURE")
            return list(server.seen), list(probe.seen)
        finally:
            if probe:
                probe.stop()
            server.stop()

    def assert_model_credential(self, probe_lines):
        creds = [line for line in probe_lines if line.startswith("cred ")]
        self.assertEqual(creds, [f"cred ssid={SSID.hex()} auth=0x0020 encr=0x0008 key_idx=0 "
                                 f"key={KEY.hex()}"])

    def test_push_button_and_pin_give_the_model_credential(self):
        capture = os.path.join(self.directory.name, "wsc.pcap")
        tshark = FixtureProcess(self.net.switch_command(
            ["tshark", "-i", SWITCH_DEVICE_PORT, "-f", "ether proto 0x888e", "-w", capture]),
            None, timeout=WAIT, matches=contains)
        try:
            tshark.wait_for("Capturing on")
            with self.subTest("push button"):
                server, probe = self.run_exchange(["--pbc"], ENROLLEE + ["phase1=pbc=1"])
                self.assert_model_credential(probe)
                messages = [line.split()[1] for line in server if line.startswith("msg ")]
                self.assertEqual(messages, ["M1", "M2", "M3", "M4", "M5", "M6", "M7", "M8",
                                            "Done"])
        finally:
            tshark.process.terminate()
            tshark.process.wait(WAIT)
            tshark.stop()
        types = subprocess.run(
            ["tshark", "-r", capture, "-Y", "wps.message_type", "-T", "fields", "-e",
             "wps.message_type"], capture_output=True, text=True, check=True).stdout.split()
        self.assertEqual([int(value, 0) for value in types],
                         [0x04, 0x05, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0f])
        with self.subTest("PIN"):
            _, probe = self.run_exchange(["--pin", "12345670"],
                                         ENROLLEE + ["phase1=pin=12345670"])
            self.assert_model_credential(probe)

    def test_small_fragments_are_acknowledged_both_ways(self):
        server, probe = self.run_exchange(["--pin", "12345670", "--fragment-size", "300"],
                                          ENROLLEE + ["phase1=pin=12345670",
                                                      "fragment_size=300"])
        self.assert_model_credential(probe)
        steps = [line.split() for line in server if line.startswith(("rx ", "tx "))]
        # Every fragment with more to come is answered by a WSC_FRAG_ACK (op code 6) from
        # the other side, and every fragment fits in 300 bytes with its header.
        for position, (direction, op_code, flags, length) in enumerate(steps):
            if int(flags) & 1:
                following = steps[position + 1]
                self.assertEqual(following[1], "6", steps[position:position + 2])
                self.assertNotEqual(following[0], direction)
            self.assertLessEqual(int(length) + 2 + (2 if int(flags) & 2 else 0), 300)
        acknowledged = {direction for direction, op_code, _, _ in steps if op_code == "6"}
        self.assertEqual(acknowledged, {"rx", "tx"}, "fragments went both ways")


if __name__ == "__main__":
    unittest.main()

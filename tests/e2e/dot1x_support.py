"""What the wired 802.1X tests share: `testnet --dot1x` with freeradius in the switch
namespace for the whole class, a board root of the class's own (its /etc/certs holds the
device certificate and key and the test CA as the certificate store names them), and
eap-probe on the device's eth0 against radius_relay.py on the switch's port; and a root
certificate put into a board's store as an upload leaves it.
"""
import contextlib
import os
import shutil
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

# The certificate store's files under the board root: the device's own key and certificate
# (signed by the test CA, common name freeradius.CLIENT_NAME), the chosen root, and the CA
# that signs nothing freeradius uses.
STORE = {"cert_pkey.pem": "client.key", "cert_srv.pem": "client.pem", "cert_root.pem": "ca.pem",
         "other_root.pem": "other-ca.pem"}


def install_root_certificate(board, ca):
    """The CA as the certificate page stores an upload: under its subject hash, with
    cert_root.pem (the EAP root) linking to it."""
    name = subprocess.run(["openssl", "x509", "-subject_hash", "-noout", "-in", ca],
                          capture_output=True, text=True, check=True).stdout.strip() + ".0"
    os.makedirs(board.path("/etc/certs"), exist_ok=True)
    shutil.copy(ca, board.path(f"/etc/certs/{name}"))
    os.symlink(name, board.path("/etc/certs/cert_root.pem"))


class Dot1xCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not EAP_PROBE:
            raise unittest.SkipTest("EAP_PROBE names the program")
        cls.directory = tempfile.TemporaryDirectory()
        cls.root = os.path.join(cls.directory.name, "board")
        cls.net = TestNet(dot1x=True).up()
        try:
            cls.radius = FreeRadius(cls.directory.name, USERS).start(cls.net.switch_command([]))
        except BaseException:
            cls.net.down()
            raise
        certificates = os.path.join(cls.radius.directory, "certs")
        os.makedirs(os.path.join(cls.root, "etc", "certs"))
        os.makedirs(os.path.join(cls.root, "var"))
        for name, source in STORE.items():
            shutil.copy(os.path.join(certificates, source),
                        os.path.join(cls.root, "etc", "certs", name))

    @classmethod
    def tearDownClass(cls):
        cls.radius.stop()
        cls.net.down()
        cls.directory.cleanup()

    @contextlib.contextmanager
    def authenticate(self, fields, relay_options=(), probe_options=()):
        """The relay on the switch's port, then eap-probe on eth0 with the fields, on the
        class's board root."""
        relay = FixtureProcess(self.net.switch_command(
            ["/usr/bin/python3", os.path.join(HERE, "radius_relay.py"), SWITCH_DEVICE_PORT,
             "--bridge", SWITCH_BRIDGE, *relay_options]), None, timeout=WAIT, matches=contains)
        probe = None
        try:
            relay.wait_for("ready")
            probe = FixtureProcess(self.net.device_command(
                ["env", f"PRINTSRV_ROOT={self.root}", EAP_PROBE, "eth0", *probe_options,
                 *fields]), None, timeout=WAIT, matches=contains)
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

    def switch_port_address(self):
        """The hardware address of the switch's port to the device (the relay's)."""
        output = subprocess.run(self.net.switch_command(
            ["cat", f"/sys/class/net/{SWITCH_DEVICE_PORT}/address"]), capture_output=True,
            text=True, check=True).stdout
        return output.strip()

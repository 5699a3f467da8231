"""The TLS layer and the certificate store in the test network.

tls_fixture (tests/tls_fixture.cpp) runs the task kernel, the connection manager with a TLS
echo service and the certificate store inside the device namespace; openssl s_client and
s_server in the LAN namespace are its peers, and the openssl tool is the oracle for what the
store writes.
"""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from cert_keys import rsa_key
from daemon import Board, Daemon, Namespace, wait_until
from testnet import DEVICE_ADDRESS, LAN_ADDRESS, TestNet
from fixture_process import FixtureProcess

FIXTURE = os.environ.get("TLS_FIXTURE")
SERVICE_PORT = 9443
LAN_PORT = 4433


def read_text(path):
    with open(path) as f:
        return f.read()


def openssl(*arguments, **options):
    return subprocess.run(["openssl", *arguments], check=True, capture_output=True, text=True,
                          **options)


class Fixture(FixtureProcess):
    """tls_fixture in the device namespace."""

    def __init__(self, net, root):
        environment = dict(os.environ, PRINTSRV_ROOT=root, ASAN_OPTIONS="detect_leaks=0")
        super().__init__(net.device_command([FIXTURE, DEVICE_ADDRESS]), environment,
                         timeout=20, stop_timeout=5)


class Authority:
    """A CA made with the openssl tool, issuing certificates for hosts of the LAN."""

    def __init__(self, directory, name):
        self.directory = directory
        self.name = name
        self.certificate = os.path.join(directory, f"{name}.pem")
        self.key = os.path.join(directory, f"{name}.key")
        rsa_key(f"tls-{name}", self.key)
        openssl("req", "-x509", "-key", self.key, "-out", self.certificate,
                "-subj", f"/CN={name}", "-days", "2",
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")

    def issue(self, host):
        """Key and certificate files for host (in its subjectAltName: a name, or an IPv4
        address)."""
        base = os.path.join(self.directory, f"{host}.{self.name}")
        rsa_key(f"tls-{self.name}-{host}", base + ".key")
        openssl("req", "-new", "-key", base + ".key", "-out", base + ".csr",
                "-subj", f"/CN={host}")
        extensions = base + ".ext"
        with open(extensions, "w") as f:
            kind = "IP" if host.replace(".", "").isdigit() else "DNS"
            f.write(f"subjectAltName={kind}:{host}\n")
        openssl("x509", "-req", "-in", base + ".csr", "-CA", self.certificate,
                "-CAkey", self.key, "-CAcreateserial", "-days", "2", "-out", base + ".pem",
                "-extfile", extensions)
        return base + ".pem", base + ".key"


@unittest.skipUnless(FIXTURE, "TLS_FIXTURE names the fixture program")
class TlsTest(unittest.TestCase):
    def setUp(self):
        self.board = Board()
        self.addCleanup(self.board.remove)
        self.files = tempfile.mkdtemp(prefix="pst", dir="/tmp")
        self.addCleanup(shutil.rmtree, self.files, True)
        self.net = TestNet()
        self.net.up()
        self.addCleanup(self.net.down)
        self.peers = []
        self.addCleanup(self._stop_peers)
        self.fixture = Fixture(self.net, self.board.root)
        self.addCleanup(self.fixture.stop)
        self.fixture.wait_for("services open")

    def _stop_peers(self):
        for peer in self.peers:
            if peer.poll() is None:
                peer.kill()
            peer.wait()
            for stream in (peer.stdin, peer.stdout, peer.stderr):
                if stream:
                    stream.close()

    def generate(self):
        self.fixture.command("certgen")
        self.assertEqual(self.fixture.wait_for("certgen done", 60), "certgen done 4")

    def s_client(self, *options, text="hello\n"):
        return self.net.lan_run(["openssl", "s_client", "-connect",
                                 f"{DEVICE_ADDRESS}:{SERVICE_PORT}", "-quiet", *options],
                                input=text, capture_output=True, text=True, timeout=30)

    def s_server(self, certificate, key):
        """openssl s_server in the LAN, answering each line reversed, with a trace of what
        it receives."""
        output = open(os.path.join(self.files, f"s_server.{len(self.peers)}.out"), "w+")
        self.addCleanup(output.close)
        peer = self.net.lan_popen(["openssl", "s_server", "-accept", str(LAN_PORT),
                                   "-cert", certificate, "-key", key, "-rev", "-trace"],
                                  stdin=subprocess.DEVNULL, stdout=output,
                                  stderr=subprocess.STDOUT)
        self.peers.append(peer)
        wait_until(lambda: "ACCEPT" in read_text(output.name), 10, "s_server")
        return output.name

    def store_ca(self, authority):
        shutil.copy(authority.certificate, self.board.path("/var/ca.pem"))
        self.fixture.command("storeca /var/ca.pem")
        self.assertEqual(self.fixture.wait_for("storeca"), "storeca 1")

    def test_certgenerator_makes_the_device_key_and_certificate(self):
        self.generate()
        key = self.board.path("/etc/certs/cert_pkey.pem")
        certificate = self.board.path("/etc/certs/cert_srv.pem")
        self.assertEqual(os.stat(key).st_mode & 0o777, 0o600)
        text = openssl("x509", "-in", certificate, "-noout", "-text").stdout
        for expected in (
                "Version: 3 (0x2)",
                "Signature Algorithm: sha256WithRSAEncryption",
                "Issuer: C = DE, ST = Germany, L = Hamburg, O = Print Server, CN = PS-5E1001, "
                "emailAddress = support@printserver.example",
                "Subject: C = DE, ST = Germany, L = Hamburg, O = Print Server, CN = PS-5E1001, "
                "emailAddress = support@printserver.example",
                "Not Before: Dec  1 00:00:00 2026 GMT",
                "Not After : Dec  1 00:00:00 2028 GMT",
                "Public-Key: (2048 bit)",
                "X509v3 Subject Alternative Name: \n                DNS:PS-5E1001, "
                f"IP Address:{DEVICE_ADDRESS}",
                "X509v3 Basic Constraints: \n                CA:FALSE",
                "X509v3 Extended Key Usage: \n                TLS Web Server Authentication, "
                "TLS Web Client Authentication",
                "X509v3 Key Usage: \n                Digital Signature, Non Repudiation, "
                "Key Encipherment",
                "X509v3 Subject Key Identifier:",
                "X509v3 Authority Key Identifier:"):
            self.assertIn(expected, text)
        serial = openssl("x509", "-in", certificate, "-noout", "-serial").stdout
        self.assertGreaterEqual(len(serial.strip().split("=")[1]), 16)  # 64 bits or more
        # Key and certificate belong together.
        modulus = [openssl(kind, "-in", path, "-noout", "-modulus").stdout
                   for kind, path in (("rsa", key), ("x509", certificate))]
        self.assertEqual(modulus[0], modulus[1])

    def test_s_client_completes_a_handshake_and_exchanges_data(self):
        self.generate()
        certificate = self.board.path("/etc/certs/cert_srv.pem")
        result = self.s_client("-CAfile", certificate, "-verify_return_error",
                               "-verify_ip", DEVICE_ADDRESS)
        self.assertEqual(result.stdout, "echo:hello\n", result.stderr)
        self.assertEqual(self.fixture.wait_for("server handshake"), "server handshake ok")
        self.assertEqual(self.fixture.wait_for("server got"), "server got hello")

    def test_without_certificate_or_with_plain_text_the_server_refuses(self):
        result = self.s_client()
        self.assertEqual(result.stdout, "")
        self.assertEqual(self.fixture.wait_for("server handshake"), "server handshake failed")
        self.generate()
        started = time.monotonic()
        # socat would wait a minute for an answer: the server ends it long before, at the
        # plain text (a busy machine may take some seconds).
        self.net.lan_run(["socat", "-T", "60", "-", f"TCP:{DEVICE_ADDRESS}:{SERVICE_PORT}"],
                         input=b"GET / HTTP/1.0\r\n\r\n", capture_output=True, timeout=90)
        self.assertEqual(self.fixture.wait_for("server handshake"), "server handshake failed")
        self.assertLess(time.monotonic() - started, 40)

    def test_client_checks_chain_and_host_name_against_s_server(self):
        self.generate()
        trusted = Authority(self.files, "trusted")
        unknown = Authority(self.files, "unknown")
        self.store_ca(trusted)
        subject_hash = openssl("x509", "-hash", "-noout", "-in", trusted.certificate).stdout
        stored = self.board.path(f"/etc/certs/{subject_hash.strip()}.0")
        self.assertTrue(os.path.exists(stored))
        self.assertEqual(os.readlink(self.board.path("/etc/certs/cert_root.pem")),
                         os.path.basename(stored))
        verified = openssl("verify", "-CApath", self.board.path("/etc/certs"),
                           trusted.certificate).stdout
        self.assertIn(": OK", verified)

        good = self.s_server(*trusted.issue("lan.test"))
        self.fixture.command(f"connect {LAN_ADDRESS} {LAN_PORT} lan.test hello")
        self.assertEqual(self.fixture.wait_for("client handshake"), "client handshake ok")
        self.assertEqual(self.fixture.wait_for("client got"), "client got olleh")
        # The client named the server it meant to reach.
        trace = read_text(good)
        self.assertIn("extension_type=server_name", trace)
        self.assertIn("lan.test", trace)

        for host in ("wrong.test", "-"):
            self.fixture.command(f"connect {LAN_ADDRESS} {LAN_PORT} {host} hello")
            self.assertEqual(self.fixture.wait_for("client handshake"),
                             "client handshake failed", host)

        self.peers[-1].kill()
        self.s_server(*unknown.issue("lan.test"))
        self.fixture.command(f"connect {LAN_ADDRESS} {LAN_PORT} lan.test hello")
        self.assertEqual(self.fixture.wait_for("client handshake"), "client handshake failed")

    def test_pkcs12_import_serves_the_imported_certificate(self):
        authority = Authority(self.files, "issuer")
        certificate, key = authority.issue("imported.test")
        upload = self.board.path("/var/pkcs12_tmp")
        openssl("pkcs12", "-export", "-in", certificate, "-inkey", key,
                "-certfile", authority.certificate, "-out", upload, "-passout", "pass:secret")

        self.fixture.command("pkcs12 /var/pkcs12_tmp wrong")
        self.assertEqual(self.fixture.wait_for("pkcs12"), "pkcs12 0")
        self.assertFalse(self.board.exists("/etc/certs/cert_pkey.pem"))

        self.fixture.command("pkcs12 /var/pkcs12_tmp secret")
        self.assertEqual(self.fixture.wait_for("pkcs12"), "pkcs12 1")
        stored_key = self.board.path("/etc/certs/cert_pkey.pem")
        self.assertEqual(os.stat(stored_key).st_mode & 0o777, 0o600)
        self.assertEqual(openssl("pkey", "-in", stored_key).stdout,
                         openssl("pkey", "-in", key).stdout)
        fingerprint = [openssl("x509", "-in", path, "-noout", "-fingerprint").stdout
                       for path in (certificate, self.board.path("/etc/certs/cert_srv.pem"))]
        self.assertEqual(fingerprint[0], fingerprint[1])

        result = self.s_client("-CAfile", authority.certificate, "-verify_return_error",
                               "-verify_hostname", "imported.test")
        self.assertEqual(result.stdout, "echo:hello\n", result.stderr)


@unittest.skipUnless(os.environ.get("PRINTSRVD"), "PRINTSRVD names the daemon")
class DaemonCertificateTest(unittest.TestCase):
    """A new device makes its first key and certificate at start-up."""

    def test_fresh_board_gets_key_and_certificate(self):
        board = Board()
        self.addCleanup(board.remove)
        namespace = Namespace()
        self.addCleanup(namespace.remove)
        daemon = Daemon(board, namespace)
        self.addCleanup(daemon.stop)
        wait_until(lambda: board.exists("/etc/certs/cert_srv.pem"), 60, "the certificate")
        key = board.path("/etc/certs/cert_pkey.pem")
        self.assertEqual(os.stat(key).st_mode & 0o777, 0o600)
        subject = openssl("x509", "-in", board.path("/etc/certs/cert_srv.pem"), "-noout",
                          "-subject").stdout
        self.assertIn("CN = PS-5E1001", subject)


if __name__ == "__main__":
    unittest.main()

"""The web server of printsrvd in the test network: curl, openssl s_client and tidy in the LAN
namespace (and a few scripted clients for what curl does not send) against the daemon's
HTTP service on port 80 and HTTPS service on port 443."""
import base64
import os
import subprocess
import tempfile
import time
import unittest

from cert_keys import rsa_key
from daemon import wait_until
from netup_support import STATIC_IPV4, board_with, start_daemon
from testnet import DEVICE_ADDRESS, TestNet, unique_name

BASE = f"http://{DEVICE_ADDRESS}"
HERE = os.path.dirname(os.path.abspath(__file__))

# A scripted client in the LAN namespace: sends the bytes given in hex on one connection
# (optionally switching to TLS after a "101" answer and sending more), prints everything
# the device answered in hex.
RAW_CLIENT = r"""
import socket, ssl, sys
host, port = sys.argv[1], int(sys.argv[2])
first, second = sys.stdin.read().split()
connection = socket.create_connection((host, port), timeout=20)
connection.sendall(bytes.fromhex(first))
answer = b""
if second != "-":
    while b"\r\n\r\n" not in answer:
        piece = connection.recv(4096)
        if not piece:
            break
        answer += piece
    if answer.startswith(b"HTTP/1.1 101 "):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        connection = context.wrap_socket(connection)
        answer += b"<TLS " + connection.version().encode() + b">"
        connection.sendall(bytes.fromhex(second))
try:
    while True:
        piece = connection.recv(65536)
        if not piece:
            break
        answer += piece
except (ConnectionResetError, socket.timeout):
    answer += b"<reset>"
sys.stdout.write(answer.hex())
"""


def curl_parts(output):
    """(status line, headers as a dict with lower-case names, body) of what curl -D- wrote."""
    head, _, body = output.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return lines[0], headers, body


def device_certificate(board):
    """A key and self-signed certificate for the device, made with the openssl tool."""
    os.makedirs(board.path("/etc/certs"), exist_ok=True)
    key = rsa_key("web-device", board.path("/etc/certs/cert_pkey.pem"))
    subprocess.run(["openssl", "req", "-x509", "-key", key,
                    "-out", board.path("/etc/certs/cert_srv.pem"),
                    "-subj", "/CN=printserver-web-test", "-days", "2"],
                   check=True, capture_output=True)


# HTTPS connections in the LAN namespace, one for each line on standard input, each offering
# the session of the one before: prints for each the certificate's SHA-256, whether the
# session was resumed, and the status line. argv: host, highest TLS version ("1.2" or "1.3").
TLS_CONNECTIONS = r"""
import hashlib, socket, ssl, sys
host, version = sys.argv[1], sys.argv[2]
context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
context.check_hostname = False
context.verify_mode = ssl.CERT_NONE
context.maximum_version = getattr(ssl.TLSVersion, "TLSv" + version.replace(".", "_"))
session = None
while sys.stdin.readline():
    with socket.create_connection((host, 443), timeout=20) as raw:
        with context.wrap_socket(raw, session=session) as tls:
            tls.sendall(b"GET /links.html HTTP/1.0\r\n\r\n")
            answer = b""
            while piece := tls.recv(65536):
                answer += piece
            session = tls.session
            print(hashlib.sha256(tls.getpeercert(binary_form=True)).hexdigest(),
                  tls.session_reused, answer.split(b"\r\n")[0].decode(), flush=True)
"""


# Slow clients in the LAN namespace: argv = host, count. Each opens a connection and sends
# a request head one byte a second that never ends; prints, for each connection, the seconds
# from the start until the server closed it ("open" for one still open after 150 s).
SLOW_CLIENTS = r"""
import socket, sys, time
host, count = sys.argv[1], int(sys.argv[2])
start = time.monotonic()
head = b"GET /links.html HTTP/1.1\r\nHost: " + b"x" * 200
connections = [socket.create_connection((host, 80), timeout=60) for _ in range(count)]
closed = [None] * count
print("connected", flush=True)
sent = 0
while None in closed and time.monotonic() - start < 150:
    for i, connection in enumerate(connections):
        if closed[i] is not None:
            continue
        try:
            connection.setblocking(False)
            try:
                if connection.recv(1, socket.MSG_PEEK) == b"":
                    closed[i] = time.monotonic() - start
                    continue
            except BlockingIOError:
                pass
            connection.send(head[sent:sent + 1])
        except OSError:
            closed[i] = time.monotonic() - start
    sent += 1
    time.sleep(1)
print(" ".join("open" if c is None else f"{c:.1f}" for c in closed), flush=True)
"""


class WebCase(unittest.TestCase):
    """printsrvd with a static address in the test network, its web server answering."""

    settings = []

    def setUp(self):
        self.board = board_with(STATIC_IPV4 + self.settings)
        self.addCleanup(self.board.remove)
        device_certificate(self.board)
        self.net = TestNet(unique_name("psw"))
        self.net.up()
        self.addCleanup(self.net.down)
        self.daemon = start_daemon(self.net, self.board)
        self.addCleanup(self.daemon.stop)
        self.addCleanup(self.assert_no_sanitizer_report)
        wait_until(lambda: self.net.lan_connects(DEVICE_ADDRESS, 80),
                   40, "the web server")

    def assert_no_sanitizer_report(self):
        text = self.daemon.text()
        for mark in ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"):
            self.assertNotIn(mark, text, text[-3000:])

    def lan(self, command, **options):
        return self.net.lan_run(command, capture_output=True, timeout=180, **options)

    def curl(self, *arguments):
        """(status line, headers as a dict with lower-case names, body) of one request."""
        result = self.lan(["curl", "-sS", "-D-", "--max-time", "120", *arguments])
        self.assertEqual(result.returncode, 0, result.stderr)
        status, headers, body = curl_parts(result.stdout)
        return status, headers, body.decode("utf-8")

    def raw(self, first, second=None, port=80):
        script = f"{first.hex()} {second.hex() if second is not None else '-'}"
        result = self.lan(["/usr/bin/python3", "-c", RAW_CLIENT, DEVICE_ADDRESS, str(port)],
                          input=script.encode())
        self.assertEqual(result.returncode, 0, result.stderr)
        return bytes.fromhex(result.stdout.decode())

    def tidy_errors(self, html):
        with tempfile.NamedTemporaryFile("w", suffix=".html", dir="/tmp", delete=False) as f:
            f.write(html)
        self.addCleanup(os.unlink, f.name)
        result = subprocess.run(["tidy", "-q", "-e", f.name], capture_output=True, text=True)
        return [line for line in result.stderr.splitlines() if "Error:" in line]

    def assert_serving(self):
        """The daemon still runs and answers."""
        self.assertIsNone(self.daemon.poll())
        status, _, _ = self.curl(f"{BASE}/links.html")
        self.assertEqual(status, "HTTP/1.0 200 OK")


class WebServerTest(WebCase):
    def test_frameset_and_navigation_with_their_headers(self):
        status, headers, body = self.curl(f"{BASE}/")
        self.assertEqual(status, "HTTP/1.0 200 OK")
        self.assertEqual(headers["content-type"], "text/html")
        self.assertIn('<FRAMESET COLS="220,*" BORDER="0" FRAMEBORDER="0">', body)
        self.assertIn('<FRAME SRC="/links_en.html">', body)
        self.assertIn('<FRAME SRC="/home_en.html" NAME="Main">', body)
        self.assertIn('<FRAME SRC="/copyright_en.html" SCROLLING=NO></FRAMESET>', body)

        status, headers, body = self.curl(f"{BASE}/?mf=35")
        self.assertIn('<FRAME SRC="/config/general_en.html" NAME="Main">', body)

        status, headers, body = self.curl(f"{BASE}/links.html")
        self.assertEqual(status, "HTTP/1.0 200 OK")
        self.assertEqual(headers["content-type"], "text/html")
        self.assertEqual(headers["pragma"], "no-cache")
        self.assertTrue(body.startswith("<!DOCTYPE html>\r\n<HTML><HEAD>\n"), body[:80])
        self.assertIn('<LI><A HREF="/status/general_en.html" TARGET="Main">General</A>', body)
        self.assertIn(f'<LI><a href="https://{DEVICE_ADDRESS}:443/index_en.html?mf=82" '
                      'target="_top">Protection</a>', body)
        self.assertTrue(body.endswith("</body></html>\r\n\r\n"))

    def test_unknown_page_answers_not_found(self):
        status, _, body = self.curl(f"{BASE}/nosuch/page_de.html")
        self.assertEqual(status, "HTTP/1.0 404 Not found")
        self.assertIn("<H1>404 Nicht gefunden!</H1>", body)
        self.assertIn("/nosuch/page.html ", body)

    def test_language_suffix_switches_the_texts_of_one_answer(self):
        _, _, german = self.curl(f"{BASE}/links_de.html")
        self.assertIn(">Startseite</A>", german)
        self.assertIn('HREF="/status/general_de.html"', german)
        _, _, french = self.curl(f"{BASE}/index_fr.html")
        self.assertIn('<FRAME SRC="/links_fr.html">', french)
        _, _, english = self.curl(f"{BASE}/links.html")
        self.assertIn(">Home</A>", english)

    def test_skeleton_pages_pass_tidy_without_errors(self):
        for path in ("/", "/links.html", "/links_jp.html", "/nosuch.html"):
            _, _, body = self.curl(f"{BASE}{path}")
            self.assertEqual(self.tidy_errors(body), [], path)

    def test_https_with_the_device_certificate(self):
        status, _, body = self.curl("-k", f"https://{DEVICE_ADDRESS}/links.html")
        self.assertEqual(status, "HTTP/1.0 200 OK")
        self.assertIn("</body></html>", body)
        _, _, frameset = self.curl("-k", f"https://{DEVICE_ADDRESS}/")
        self.assertIn("<TITLE>Print server homepage</TITLE>", frameset)

        shown = self.lan(["openssl", "s_client", "-connect", f"{DEVICE_ADDRESS}:443",
                          "-showcerts"], input=b"")
        certificate = shown.stdout.decode()
        start = certificate.index("-----BEGIN CERTIFICATE-----")
        end = certificate.index("-----END CERTIFICATE-----") + len("-----END CERTIFICATE-----")
        with open(self.board.path("/etc/certs/cert_srv.pem")) as f:
            stored = f.read().strip()
        self.assertEqual(certificate[start:end], stored)

    def test_a_new_certificate_serves_the_next_connection_and_no_session_resumes(self):
        for version in ("1.3", "1.2"):
            client = self.net.lan_popen(["/usr/bin/python3", "-c", TLS_CONNECTIONS, DEVICE_ADDRESS,
                                         version], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)

            def connect():
                client.stdin.write("go\n")
                client.stdin.flush()
                return client.stdout.readline().split(" ", 2)

            first, again = connect(), connect()
            device_certificate(self.board)  # a new key and certificate
            renewed = connect()
            client.stdin.close()
            client.wait(30)
            client.stdout.close()
            self.assertEqual(client.returncode, 0, version)
            for answer in (first, again, renewed):
                self.assertEqual(answer[1:], ["False", "HTTP/1.0 200 OK\n"], version)
            self.assertEqual(first[0], again[0], version)
            self.assertNotEqual(again[0], renewed[0], version)

    def test_options_upgrade_switches_to_tls(self):
        answer = self.raw(b"OPTIONS * HTTP/1.1\r\nHost: x\r\nUpgrade: TLS/1.0\r\n"
                          b"Connection: Upgrade\r\n\r\n",
                          b"GET /links_de.html HTTP/1.1\r\n\r\n")
        head, _, rest = answer.partition(b"\r\n\r\n")
        self.assertEqual(head, b"HTTP/1.1 101 Switching Protocols\r\nConnection: upgrade\r\n"
                               b"Upgrade: TLS/1.2")
        self.assertTrue(rest.startswith(b"<TLS TLSv1."), rest[:40])
        self.assertIn(b"HTTP/1.0 200 OK", rest)
        self.assertIn(b">Startseite</A>", rest)

    def test_bad_requests_get_an_answer_or_a_closed_connection(self):
        cases = [
            (b"GET /" + b"a" * 100000 + b" HTTP/1.0\r\n\r\n", b"HTTP/1.0 404 Not found"),
            (b"GET /links.html HTTP/1.0\r\nX-Big: " + b"b" * 300000 + b"\r\n\r\n",
             b"HTTP/1.0 200 OK"),
            (b"BREW /links.html HTTP/1.0\r\n\r\n", b"HTTP/1.0 404 Not found"),
            (b"POST /links.html HTTP/1.0\r\nContent-Length: 100000\r\n\r\nshort",
             b"HTTP/1.0 200 OK"),
            (bytes(range(256)) * 8, None),
            (b"\r\n\r\n\r\n", None),
        ]
        for request, status in cases:
            answer = self.raw(request)
            if status is None:
                self.assertTrue(answer == b"" or answer.startswith(b"HTTP/1.0 ")
                                or answer == b"<reset>", answer[:100])
            else:
                self.assertTrue(answer.startswith(status), answer[:100])
        # A TLS handshake that is not one ends with at most the library's alert record.
        answer = self.raw(b"\x16\x03\x01\x00\x05hello", port=443)
        self.assertTrue(answer in (b"", b"<reset>") or answer.startswith(b"\x15\x03"), answer)
        # A connection that says nothing holds no more than its own task.
        silent = self.net.lan_popen(["nc", DEVICE_ADDRESS, "80"], stdin=subprocess.PIPE,
                                    stdout=subprocess.DEVNULL)
        self.addCleanup(silent.wait)
        self.addCleanup(silent.kill)
        self.assert_serving()


class SlowClientTest(WebCase):
    def test_slow_heads_are_closed_and_a_ninth_client_is_answered(self):
        started = time.monotonic()
        slow = self.net.lan_popen(["/usr/bin/python3", "-c", SLOW_CLIENTS, DEVICE_ADDRESS, "8"],
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(slow.kill)
        self.assertEqual(slow.stdout.readline(), "connected\n")
        time.sleep(1)  # every slow connection holds one of the service's eight
        # The ninth is answered once the server has closed a slow head, after its 30 s (on a
        # busy machine somewhat later: no upper bound is checked).
        status, _, _ = self.curl("--max-time", "150", f"{BASE}/")
        answered = time.monotonic() - started
        self.assertEqual(status, "HTTP/1.0 200 OK")
        self.assertGreater(answered, 25)
        closed = slow.stdout.readline().split()
        slow.wait(60)
        slow.stdout.close()
        self.assertEqual(len(closed), 8)
        for seconds in closed:
            self.assertNotEqual(seconds, "open")
            self.assertGreater(float(seconds), 25)


class ProtectedPagesTest(WebCase):
    settings = [("passwd", "Pa55word"), ("access_control", "on"), ("sys_name", 'PS "web"')]

    def test_protected_page_asks_for_credentials_with_its_realm(self):
        status, headers, body = self.curl(f"{BASE}/info/rawparams.html")
        self.assertEqual(status, "HTTP/1.0 401 Unauthorized")
        self.assertEqual(headers["www-authenticate"], 'Basic realm="PS \\"web\\""')
        self.assertIn("<H1>401 Unauthorized!</H1>", body)

        status, headers, _ = self.curl("-u", "anyone:Pa55word", f"{BASE}/info/rawparams.html")
        self.assertEqual(status, "HTTP/1.0 200 OK")
        self.assertEqual(headers["content-type"], "text/plain")
        status, _, _ = self.curl("-u", "anyone:pa55word", f"{BASE}/info/rawparams.html")
        self.assertEqual(status, "HTTP/1.0 401 Unauthorized")
        # The frameset and the navigation stay open.
        status, _, _ = self.curl(f"{BASE}/links.html")
        self.assertEqual(status, "HTTP/1.0 200 OK")

    def test_files_need_the_password(self):
        status, _, _ = self.curl(f"{BASE}/info/file?/etc/params.dat")
        self.assertEqual(status, "HTTP/1.0 401 Unauthorized")
        credentials = base64.b64encode(b":Pa55word").decode()
        status, _, body = self.curl("-H", f"Authorization: Basic {credentials}",
                                    f"{BASE}/info/file?/proc/self/status")
        self.assertEqual(status, "HTTP/1.0 200 OK")
        self.assertIn("printsrvd", body)


if __name__ == "__main__":
    unittest.main()

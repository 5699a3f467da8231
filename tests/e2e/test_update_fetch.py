"""The automatic firmware update against real servers in the LAN namespace: Debian's python
http.server, the same through tinyproxy (in the foreground with a configuration of its own),
and pyftpdlib's anonymous FTP server, also with a masquerade address in its PASV replies.
A good image ends in the board's second flash partition and the daemon stops with exit
status 2; a redirect or an unusable URL flashes nothing and leaves the daemon serving."""
import os
import shutil
import tempfile
import time
import unittest

from daemon import wait_until
from firmware_image import build, read_product
from lan_servers import LanServer
from netup_support import STATIC_IPV4, board_with, start_daemon
from testnet import DEVICE_ADDRESS, LAN_ADDRESS, TestNet, unique_name

# Answers every request with a redirect whose body is a valid image: the fetch must not take
# it.
REDIRECT_SERVER = r"""
import http.server, sys
class Redirect(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = open(sys.argv[2], "rb").read()
        self.send_response(302)
        self.send_header("Location", "http://%s:%s/other.bin" % (sys.argv[1], sys.argv[3]))
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
http.server.HTTPServer((sys.argv[1], int(sys.argv[3])), Redirect).serve_forever()
"""

TINYPROXY_CONFIG = """Port 8888
Listen {address}
Timeout 60
MaxClients 4
Allow {address}/24
LogFile "{log}"
LogLevel Info
DisableViaHeader Yes
"""


class UpdateFetchTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="psupd", dir="/tmp")
        self.addCleanup(shutil.rmtree, self.directory, True)
        self.net = TestNet(unique_name("psu"))
        self.net.up()
        self.addCleanup(self.net.down)

    def image_for(self, board):
        image = build(bytes((i * 13 + i // 7) & 0xFF for i in range(50000)),
                      [read_product(board.path("/proc/product_params"))])
        with open(os.path.join(self.directory, "fw.bin"), "wb") as f:
            f.write(image)
        return image

    def server(self, command, name, ready_port):
        server = LanServer(self.net, lambda _: command, name)
        self.addCleanup(server.stop)
        wait_until(lambda: self.net.lan_connects(LAN_ADDRESS, ready_port),
                   20, f"the {name} server")
        return server

    def http_server(self):
        return self.server(["/usr/bin/python3", "-m", "http.server", "8080", "--bind", LAN_ADDRESS,
                            "--directory", self.directory], "http", 8080)

    def ftp_server(self, *options):
        return self.server(["/usr/bin/python3", "-m", "pyftpdlib", "-i", LAN_ADDRESS, "-p", "2121",
                            "-d", self.directory, *options], "ftp", 2121)

    def daemon_with(self, settings):
        """The daemon on a fresh board with the settings: (board, daemon, the image)."""
        board = board_with(STATIC_IPV4 + [("dyn_update", "on")] + settings)
        self.addCleanup(board.remove)
        image = self.image_for(board)
        daemon = start_daemon(self.net, board)
        self.addCleanup(daemon.stop)
        return board, daemon, image

    def assert_flashed(self, board, daemon, image):
        self.assertEqual(daemon.wait(60), 2)
        with open(board.path("/dev/mtdblock1"), "rb") as f:
            written = f.read()
        self.assertEqual(written[:4], bytes.fromhex("a0fffff0"))
        self.assertEqual(written[4:], image)

    def assert_nothing_flashed(self, board, daemon, served=lambda: True):
        with open(board.path("/dev/mtdblock1"), "rb") as f:
            before = f.read()
        wait_until(lambda: self.net.lan_connects(DEVICE_ADDRESS, 80),
                   40, "the web service")
        wait_until(served, 30, "the request")
        time.sleep(2)  # time enough to flash, had the fetch taken the image
        self.assertIsNone(daemon.poll())
        result = self.net.lan_run(["curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}",
                                   f"http://{DEVICE_ADDRESS}/home_en.html"], capture_output=True)
        self.assertEqual(result.stdout, b"200")
        with open(board.path("/dev/mtdblock1"), "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertFalse(board.exists("/flash/firmware.LCK"))

    def test_http(self):
        server = self.http_server()
        board, daemon, image = self.daemon_with(
            [("dyn_update_url", f"http://{LAN_ADDRESS}:8080/fw.bin")])
        self.assert_flashed(board, daemon, image)
        self.assertIn(f'{DEVICE_ADDRESS} - - ', server.log())
        self.assertIn('"GET /fw.bin HTTP/1.0" 200', server.log())

    def test_http_through_a_proxy(self):
        log = os.path.join(self.directory, "tinyproxy-requests.log")
        config = os.path.join(self.directory, "tinyproxy.conf")
        with open(config, "w") as f:
            f.write(TINYPROXY_CONFIG.format(address=LAN_ADDRESS, log=log))
        http = self.http_server()
        self.server(["tinyproxy", "-d", "-c", config], "tinyproxy", 8888)
        board, daemon, image = self.daemon_with(
            [("dyn_update_url", f"http://{LAN_ADDRESS}:8080/fw.bin"), ("dyn_proxy", "on"),
             ("dyn_proxy_url", f"http://{LAN_ADDRESS}:8888/")])
        self.assert_flashed(board, daemon, image)
        # The file server saw the proxy, not the device.
        self.assertIn(f"{LAN_ADDRESS} - - ", http.log())
        self.assertNotIn(f"{DEVICE_ADDRESS} - - ", http.log())

    def test_anonymous_ftp(self):
        server = self.ftp_server()
        board, daemon, image = self.daemon_with(
            [("dyn_update_url", f"ftp://{LAN_ADDRESS}:2121/fw.bin")])
        self.assert_flashed(board, daemon, image)
        self.assertIn("USER 'anonymous' logged in", server.log())
        self.assertIn("RETR", server.log())

    def test_anonymous_ftp_behind_a_masquerade_address(self):
        # The PASV replies name an address nobody answers at; the data connection goes to the
        # control connection's peer.
        server = self.ftp_server("-n", "203.0.113.77", "-D")
        board, daemon, image = self.daemon_with(
            [("dyn_update_url", f"ftp://{LAN_ADDRESS}:2121/fw.bin"),
             ("dyn_ftp_passwd", "update@lab.example")])
        self.assert_flashed(board, daemon, image)
        self.assertIn("(203,0,113,77,", server.log())
        self.assertIn("RETR fw.bin", server.log())
        self.assertIn("PASS", server.log())

    def test_a_redirect_flashes_nothing(self):
        script = os.path.join(self.directory, "redirect.py")
        with open(script, "w") as f:
            f.write(REDIRECT_SERVER)
        server = self.server(["/usr/bin/python3", script, LAN_ADDRESS,
                              os.path.join(self.directory, "fw.bin"), "8081"], "redirect", 8081)
        board, daemon, _ = self.daemon_with(
            [("dyn_update_url", f"http://{LAN_ADDRESS}:8081/fw.bin")])
        self.assert_nothing_flashed(board, daemon, lambda: "GET /fw.bin" in server.log())

    def test_an_unusable_url_flashes_nothing(self):
        board, daemon, _ = self.daemon_with([("dyn_update_url", "gopher://example.invalid/x")])
        self.assert_nothing_flashed(board, daemon)


if __name__ == "__main__":
    unittest.main()

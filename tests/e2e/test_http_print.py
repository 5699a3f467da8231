"""HTTP printing to printer/lp1-8 and the pass-through to the printer's own web pages, end to
end: the daemon in the test network, curl and a scripted client in the LAN namespace, the
simulated USB printer (printing), the simulated LUVO printer with its small web server on
the http channel, and a QAMP label printer behind the 1284.4 engine."""
import json
import os
import time

from daemon import wait_until
from dot4_support import QAMP
from held_input import HeldInput
from line_port_support import LinePortCase
from print_support import PrintCase
from testnet import DEVICE_ADDRESS

JOB_COMPLETED = 9
JOB_KIND_TCP = 1
LP1 = f"http://{DEVICE_ADDRESS}/printer/lp1"
ORV = ["-H", "ORV-Jobname: report.pdf", "-H", "ORV-User: alice", "-H", "ORV-Machine: ws7",
       "-H", "ORV-Pages: 3"]


def answer_body(size):
    """The body the simulated LUVO printer's web server sends for "size=N"."""
    return bytes(((i * 31) ^ (i >> 9)) & 0xff for i in range(size))


def answer_head(size):
    return (b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
            str(size).encode() + b"\r\nConnection: close\r\n\r\n")


class HttpsReady:
    def https_ready(self):
        """Once the device has made its certificate (after its first connection)."""
        self.lan(["curl", "-s", "-m", "10", f"http://{DEVICE_ADDRESS}/links.html"])
        wait_until(lambda: self.lan(["curl", "-sk", "-m", "10", "-o", "/dev/null",
                                     f"https://{DEVICE_ADDRESS}/links.html"]).returncode == 0,
                   120, "the device certificate")


class HttpPrintTest(HttpsReady, PrintCase):

    def curl(self, *arguments, timeout=120):
        return self.lan(["curl", "-s", "-m", "100", *arguments], timeout=timeout)

    def test_curl_prints_byte_for_byte_with_the_job_fields(self):
        number = 0
        for size in (1, 65536, 3 * 1024 * 1024):
            number += 1
            data = os.urandom(size)
            path = self.file(f"job{size}.bin", data)
            result = self.curl("-v", "--data-binary", f"@{path}", *ORV, LP1)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stdout, b"")
            log = result.stderr.decode(errors="replace")
            self.assertIn("< HTTP/1.1 200 OK", log)
            if size > 1024 * 1024:
                self.assertIn("< HTTP/1.1 100 Continue", log)
                self.assertLess(log.index("100 Continue"), log.index("200 OK"))
            self.assertEqual(self.job_end(number), data, size)
        self.https_ready()
        data = os.urandom(200000)
        path = self.file("tls.bin", data)
        result = self.curl("-k", "--data-binary", f"@{path}", *ORV,
                           f"https://{DEVICE_ADDRESS}/printer/lp1")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.job_end(4), data)
        jobs = self.stored_jobs()
        self.assertEqual(len(jobs), 4)
        for job in jobs:
            self.assertEqual((job["name"], job["user"], job["host"], job["pages"], job["state"],
                              job["kind"], job["printer"]),
                             ("report.pdf", "alice", "ws7", 3, JOB_COMPLETED, JOB_KIND_TCP, 0))

    def test_headers_and_body_at_once_then_the_back_channel(self):
        data = os.urandom(30000)
        head = (f"POST /printer/lp1 HTTP/1.1\r\nHost: {DEVICE_ADDRESS}\r\n"
                f"Content-Length: {len(data)}\r\n\r\n").encode()
        answer = self.client(80, [{"send": (head + data).hex()}])
        self.assertEqual(answer["received"], b"HTTP/1.1 200 OK\r\n\r\n")
        self.assertTrue(answer["closed"])
        self.assertEqual(self.job_end(1), data)
        # A body without a length: the job lasts while the client sends; what the printer
        # says meanwhile follows the 200 line.
        head = f"POST /printer/lp2 HTTP/1.0\r\nHost: {DEVICE_ADDRESS}\r\n\r\n".encode()
        # The client ends its body once the 200 line and the printer's text have come.
        client = self.client_popen(80, [{"send": (head + b"held job").hex()},
                                        {"expect": len(b"HTTP/1.1 200 OK\r\n\r\n"
                                                       b"TEXT from the printer")},
                                        {"shut": True}])
        self.printer.wait_log("job-start p1 2", 20)
        self.printer.command("back-channel TEXT from the printer")
        output = client.stdout.read()
        client.wait(60)
        received = bytes.fromhex(json.loads(output)["received"])
        self.assertTrue(received.startswith(b"HTTP/1.1 200 OK\r\n\r\n"), received)
        self.assertIn(b"TEXT from the printer", received)
        self.assertEqual(self.job_end(2), b"held job")

    def test_refusals_are_a_bare_status_line(self):
        result = self.curl("-i", f"http://{DEVICE_ADDRESS}/printer/lp2")
        self.assertEqual(result.stdout, b"HTTP/1.1 405 Method Not Allowed\r\n\r\n")
        result = self.curl("-i", "-H", "Transfer-Encoding: chunked", "--data-binary", "x", LP1)
        self.assertEqual(result.stdout, b"HTTP/1.1 403 Forbidden\r\n\r\n")
        # A raw job holds lp1: the POST is refused and prints nothing.
        held = HeldInput(self.scratch)
        holder = self.lan_popen(["sh", "-c", held.pipe("printf 'raw job'",
                                                       f"nc -N {DEVICE_ADDRESS} 9100")])
        self.printer.wait_log("job-start p1 1", 20)
        result = self.curl("-i", "--data-binary", "refused", LP1)
        self.assertEqual(result.stdout, b"HTTP/1.1 503 Service Unavailable\r\n\r\n")
        held.release()
        holder.wait(60)
        self.assertEqual(self.job_end(1), b"raw job")
        result = self.curl("--data-binary", "printed again", LP1)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(self.job_end(2), b"printed again")

    def test_a_client_that_leaves_mid_body_ends_its_job(self):
        number = 0
        for ending in ({"shut": True}, {"reset": True}):
            number += 1
            data = os.urandom(20000)
            head = (f"POST /printer/lp1 HTTP/1.1\r\nHost: {DEVICE_ADDRESS}\r\n"
                    "Content-Length: 1000000\r\n\r\n").encode()
            self.client(80, [{"send": (head + data).hex(), "expect": 19}, ending])
            self.assertEqual(self.job_end(number), data)
        result = self.curl("--data-binary", "next job", LP1)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(self.job_end(3), b"next job")

    def test_the_pass_through_without_a_web_channel_answers_not_found(self):
        mark = self.printer.mark()
        for path in ("/peripheral1/index.html", "/peripheral2/index.html"):
            result = self.curl("-i", f"http://{DEVICE_ADDRESS}{path}")
            self.assertTrue(result.stdout.startswith(b"HTTP/1.0 404") or
                            result.stdout.startswith(b"HTTP/1.1 404"), result.stdout[:100])
        # The port polls the printer's status, and every pass of the port daemon rescans
        # the bus (it opens each device file for its number); nothing else reaches the printer.
        self.assertEqual([line for line in self.printer.lines()[mark:]
                          if not line.startswith(("get-port-status ", "open ", "close "))], [])


class LuvoPassthroughTest(HttpsReady, LinePortCase):
    ports = "R"

    def request_file(self, number):
        path = os.path.join(self.printer.directory, "capture", f"luvo-http-{number:04d}.req")
        with open(path, "rb") as f:
            return f.read()

    def test_requests_and_answers_pass_unchanged(self):
        size = 2 * 1024 * 1024
        request = (f"GET /peripheral1/index.html?size={size} HTTP/1.1\r\nHost: {DEVICE_ADDRESS}"
                   "\r\nX-Probe: one\r\n\r\n").encode()
        expected = answer_head(size) + answer_body(size)
        answer = self.client(80, [{"send": request.hex(), "expect": len(expected)},
                                  {"linger": 0.2}])
        self.assertEqual(answer["received"], expected)
        self.assertEqual(self.request_file(1), request)
        body = os.urandom(100000)
        request = (f"POST /peripheral1/form?size=10 HTTP/1.1\r\nHost: {DEVICE_ADDRESS}\r\n"
                   f"Content-Length: {len(body)}\r\n\r\n").encode() + body
        answer = self.client(80, [{"send": request.hex(), "expect": len(answer_head(10)) + 10},
                                  {"linger": 0.2}])
        self.assertEqual(answer["received"], answer_head(10) + answer_body(10))
        self.assertEqual(self.request_file(2), request)
        for path in ("/peripheral/", "/peripheralX/page"):
            result = self.lan(["curl", "-s", "-m", "20", f"http://{DEVICE_ADDRESS}{path}"])
            self.assertIn(b"Simulated LUVO printer", result.stdout)
        self.https_ready()
        target = self.file("answer.bin", b"")
        result = self.lan(["curl", "-sk", "-m", "60", "-o", target,
                           f"https://{DEVICE_ADDRESS}/peripheral1/big?size={size}"])
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), answer_body(size))

    def test_two_requests_at_once_are_relayed_one_after_the_other(self):
        size = 1024 * 1024
        paths = [self.file(f"answer{n}.bin", b"") for n in (1, 2)]
        clients = [self.lan_popen(["curl", "-s", "-m", "60", "-o", path,
                                   f"http://{DEVICE_ADDRESS}/peripheral1/{n}?size={size}"])
                   for n, path in enumerate(paths)]
        for client in clients:
            client.wait(90)
        for path in paths:
            with open(path, "rb") as f:
                self.assertEqual(f.read(), answer_body(size))
        self.printer.wait_log("http luvo request 2", 10)


class LuvoPassthroughPasswordTest(LinePortCase):
    ports = "R"
    settings = [("passwd", "Pa55word"), ("access_control", "on")]

    def page(self, path):
        result = self.lan(["curl", "-s", "-m", "10", "-u", "admin:Pa55word",
                           f"http://{DEVICE_ADDRESS}{path}"])
        return result.stdout.decode(errors="replace")

    def test_credentials_are_checked_before_any_printer_traffic(self):
        mark = self.printer.mark()
        url = f"http://{DEVICE_ADDRESS}/peripheral1/index.html"
        for user in ([], ["-u", "admin:wrong"]):
            result = self.lan(["curl", "-si", "-m", "20", *user, url])
            self.assertTrue(result.stdout.startswith(b"HTTP/1.0 401 Unauthorized"), result.stdout)
            self.assertEqual(result.stdout.count(b"HTTP/1."), 1, result.stdout)
        time.sleep(0.5)
        self.assertFalse([line for line in self.printer.lines()[mark:] if "http" in line])
        result = self.lan(["curl", "-s", "-m", "20", "-u", "admin:Pa55word", url])
        self.assertIn(b"Simulated LUVO printer", result.stdout)


class QampPassthroughTest(HttpsReady, PrintCase):
    printer_arguments = QAMP
    attached_event = "dot4 host OpenChannel"

    def test_the_label_printers_web_channel_over_http_and_https(self):
        url = f"http://{DEVICE_ADDRESS}/peripheral1/index.html"
        wait_until(lambda: b"Simulated label printer" in
                   self.lan(["curl", "-s", "-m", "20", url]).stdout, 60, "the printer's page")
        self.https_ready()
        result = self.lan(["curl", "-sk", "-m", "20",
                           f"https://{DEVICE_ADDRESS}/peripheral/index.html"])
        self.assertIn(b"Simulated label printer", result.stdout)
        self.assertFalse([line for line in self.printer.lines() if "violation" in line])


if __name__ == "__main__":
    import unittest
    unittest.main()

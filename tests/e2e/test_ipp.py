"""IPP printing end to end: ipptool (package cups-ipp-utils) with its stock test files, curl,
a CUPS spooler and scripted clients in the LAN namespace against the daemon's IPP server on
port 631 and through its web server on ports 80 and 443, printing to the simulated USB
printer."""
import os
import re
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

from daemon import wait_until
from held_input import HeldInput
from print_support import HERE, PrintCase
from testnet import DEVICE_ADDRESS, LOADED_MACHINE_SECONDS

IPPTOOL_TESTS = "/usr/share/cups/ipptool"
EXPECT_CLIENT = os.path.join(HERE, "ipp_expect_client.py")
PRINTER = f"ipp://{DEVICE_ADDRESS}/ipp/lp1"
# Every way in: port 631, the web server's ports, and port 631 upgraded to TLS.
WAYS_IN = [[PRINTER], [f"ipp://{DEVICE_ADDRESS}:80/ipp/lp1"],
           [f"ipps://{DEVICE_ADDRESS}:443/ipp/lp1"], ["-E", PRINTER]]
# The tests of ipp-1.1.test that fail by design: request-id 0 is taken; Get-Jobs answers the
# job-description set by default; that set and "all" hold no job-state-reasons.
KNOWN_FAILURES = ("RFC 8011 section 4.1.1:", "RFC 8011 section 4.2.6: Get-Jobs",
                  "RFC 8011 section 4.3.4: Get-Job-Attributes")


def attribute(tag, name, value):
    return (bytes([tag]) + struct.pack(">H", len(name)) + name + struct.pack(">H", len(value)) +
            value)


def operation(code, *attributes, request_id=1, version=0x0101):
    """An IPP request whose operation group starts with charset, language and printer URI."""
    return (struct.pack(">HHI", version, code, request_id) + b"\x01" +
            attribute(0x47, b"attributes-charset", b"utf-8") +
            attribute(0x48, b"attributes-natural-language", b"en") +
            attribute(0x45, b"printer-uri", PRINTER.encode()) + b"".join(attributes))


def post(body, path="/ipp/lp1"):
    return (b"POST %s HTTP/1.1\r\nHost: %s\r\nContent-Type: application/ipp\r\n"
            b"Content-Length: %d\r\n\r\n" % (path.encode(), DEVICE_ADDRESS.encode(), len(body))
            + body)


def ipp_status(answer):
    """The status code of an HTTP answer carrying an IPP message, or None."""
    head, separator, body = answer.partition(b"\r\n\r\n")
    if not separator or not head.startswith(b"HTTP/1.1 200 OK") or len(body) < 4:
        return None
    return struct.unpack(">H", body[2:4])[0]


class IppCase(PrintCase):
    def setUp(self):
        super().setUp()
        # ipptool and the CUPS clients read settings from HOME: one of their own.
        self.home = tempfile.mkdtemp(prefix="pspi", dir="/tmp")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.addCleanup(self.assert_no_sanitizer_report)
        wait_until(lambda: self.net.lan_connects(DEVICE_ADDRESS, 631), 30, "the IPP server")

    def assert_no_sanitizer_report(self):
        text = self.daemon.text()
        for mark in ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"):
            self.assertNotIn(mark, text, text[-3000:])

    def ipptool(self, *arguments, cwd=None):
        command = ["env", f"HOME={self.home}", "ipptool", "-T", "30", *arguments]
        return self.lan(command, timeout=180, cwd=cwd)

    def print_file(self, data, *options, target=PRINTER):
        result = self.ipptool("-t", "-V", "1.1", *options, "-f", self.file("doc.bin", data),
                              target, "print-job.test")
        self.assertEqual(result.returncode, 0, result.stdout.decode() + result.stderr.decode())

    def assert_passes(self, *arguments):
        result = self.ipptool("-t", "-V", "1.1", *arguments)
        output = result.stdout.decode()
        self.assertEqual(result.returncode, 0, output + result.stderr.decode())
        self.assertNotIn("[FAIL]", output)


class IppToolTest(IppCase):
    def test_stock_tests_pass_on_every_way_in(self):
        data = os.urandom(300000)
        printed = b""
        for way in WAYS_IN:
            with self.subTest(way=way):
                self.assert_passes(*way, "get-printer-description-attributes.test",
                                   "validate-job.test", "get-jobs.test",
                                   "get-completed-jobs.test")
                self.print_file(data, target=way[-1], *way[:-1])
                printed += data
        # The document byte for byte: chunked (the default), with a Content-Length, and as
        # an IPP/1.0 request.
        self.print_file(data, "-L")
        self.print_file(data, "-V", "1.0")
        printed += data + data
        self.assertEqual(self.printed(len(printed)), printed)
        self.assert_passes(f"{PRINTER}/job1", "get-job-attributes.test")

        # An IPP/2.0 request is refused for its version.
        result = self.ipptool("-tv", PRINTER, "get-printer-attributes.test")
        self.assertIn(b"status-code = server-error-version-not-supported", result.stdout)

        jobs = self.stored_jobs()
        self.assertEqual(len(jobs), 6)
        self.assertEqual({job["kind"] for job in jobs}, {0})  # IPP
        self.assertEqual({job["state"] for job in jobs}, {9})
        self.assertEqual({job["host"] for job in jobs}, {"192.0.2.1"})

    def test_conformance_suite_fails_only_where_the_design_says(self):
        # ipp-1.1.test names documents that Debian does not ship: stand-ins beside a copy.
        suite = tempfile.mkdtemp(prefix="pspis", dir="/tmp")
        self.addCleanup(shutil.rmtree, suite, True)
        shutil.copy(os.path.join(IPPTOOL_TESTS, "ipp-1.1.test"), suite)
        for name in ("color.jpg", "gray.jpg", "document-a4.pdf", "document-letter.pdf",
                     "document-a4.ps", "document-letter.ps"):
            with open(os.path.join(suite, name), "wb") as f:
                f.write(b"%!PS\nshowpage\n")
        text = self.file("doc.txt", b"Hello from the conformance suite.\n")
        for way in WAYS_IN:
            with self.subTest(way=way):
                result = self.ipptool("-t", "-I", "-V", "1.1", "-d", "NOPRINT=1", "-f", text,
                                      *way, "ipp-1.1.test", cwd=suite)
                output = result.stdout.decode()
                self.assertIn("Summary:", output, result.stderr.decode())
                failed = [line.strip() for line in output.splitlines() if "[FAIL]" in line]
                self.assertTrue(failed, output)
                for line in failed:
                    self.assertTrue(line.startswith(KNOWN_FAILURES), output)

    def test_cancel_current_job_while_the_printer_holds_it(self):
        self.printer.command("hold on")
        document = self.file("held.bin", os.urandom(2 * 1024 * 1024))
        printing = self.lan_popen(["env", f"HOME={self.home}", "ipptool", "-t", "-V", "1.1",
                                   "-f", document, PRINTER, "print-job.test"])
        self.printer.wait_log("out-held p1", 30)
        self.assert_passes(PRINTER, "cancel-current-job.test")
        # The cancelled job's task stops waiting for the held printer: what the printer has
        # not taken is dropped, so it is never printed.
        self.printer.wait_log("discard p1", LOADED_MACHINE_SECONDS)
        # The daemon answers the cancelled Print-Job and stops reading its document. Whether
        # the sender reads that answer or meets a reset first depends on how much of the
        # document was still in flight when the connection closed; after a reset the CUPS
        # library sends the whole request again, as a new job, which the held printer
        # keeps waiting.
        self.printer.command("hold off")
        printing.communicate(timeout=LOADED_MACHINE_SECONDS)
        self.assert_passes(PRINTER, "get-printer-description-attributes.test")
        jobs = self.stored_jobs()
        self.assertEqual(jobs[0]["state"], 7)  # cancelled
        self.assertLess(jobs[0]["bytes"], 2 * 1024 * 1024)
        self.assertEqual([job["state"] for job in jobs[1:]], [9] * (len(jobs) - 1))


class IppHttpTest(IppCase):
    def test_home_page_pointer_and_not_found(self):
        page = self.lan(["curl", "-si", f"http://{DEVICE_ADDRESS}:631/ipp/lp3"]).stdout
        self.assertTrue(page.startswith(b"HTTP/1.1 200 OK\r\n"), page)
        self.assertIn(b"Content-Type: text/html\r\n", page)
        self.assertNotIn(b"Content-Length", page)
        self.assertIn(b'CONTENT="0; URL=http://192.0.2.10/"', page)
        for path in ("/ipp/lp9", "/ipp/x"):
            answer = self.client(631, [{"send": post(operation(0x000B) + b"\x03", path).hex()}])
            self.assertTrue(answer["received"].startswith(b"HTTP/1.1 404 Not Found\r\n"),
                            answer)

    def test_clients_that_wait_for_100_continue_print_on_every_port(self):
        documents = []
        for port, mode in ((631, "plain"), (80, "plain"), (443, "tls")):
            with self.subTest(port=port):
                data = os.urandom(100000)
                path = self.file(f"expect{port}.bin", data)
                result = self.lan(["/usr/bin/python3", EXPECT_CLIENT, DEVICE_ADDRESS, str(port),
                                   mode, path])
                self.assertEqual(result.stdout.decode().splitlines(),
                                 ["HTTP/1.1 100 Continue", "HTTP/1.1 200 OK"], result.stderr)
                documents.append(data)
        self.assertEqual(self.printed(sum(map(len, documents))), b"".join(documents))

    def test_bad_input_is_answered_and_the_next_client_served(self):
        good = operation(0x000B) + b"\x03"
        cases = {
            "truncated body": (good[:30], 0x0400),
            "length past the end": (operation(0x000B) + b"\x42\x00\x04name\x03\xe8short", 0x0400),
            "3-byte integer": (operation(0x000B, attribute(0x21, b"limit", b"abc")) + b"\x03",
                               0x0400),
            "60,000-byte value": (operation(0x000B, attribute(0x42, b"job-name", b"v" * 60000))
                                  + b"\x03", 0x0001),
            "200 requested attributes": (operation(0x000B, attribute(
                0x44, b"requested-attributes", b"printer-name"), *[attribute(
                    0x44, b"", b"color-supported")] * 199) + b"\x03", 0x0000),
            "300 unknown names": (operation(0x000B, *[attribute(
                0x44, b"x-%d" % n, b"v") for n in range(300)]) + b"\x03", 0x0001),
            "unknown groups without end tag": (operation(0x000B) + b"\x09" + attribute(
                0x44, b"x", b"y"), 0x0400),
        }
        for name, (body, status) in cases.items():
            with self.subTest(name):
                answer = self.client(631, [{"send": post(body).hex()}])
                self.assertEqual(ipp_status(answer["received"]), status, answer)
        noise = self.client(631, [{"send": os.urandom(3000).hex()}])
        self.assertTrue(noise["received"].startswith(b"HTTP/1.1 404 Not Found"), noise)

        # A silent client holds no more than its own connection.
        silent = self.lan_popen(["nc", DEVICE_ADDRESS, "631"])
        time.sleep(1)
        self.assertEqual(ipp_status(self.client(631, [{"send": post(good).hex()}])["received"]),
                         0x0000)
        silent.kill()

        # While one Print-Job holds the printer, another whose client leaves prints nothing.
        held = os.urandom(200000)
        go = HeldInput(self.scratch)
        self.addCleanup(go.release)
        holder = self.client_popen(631, [
            {"send": post(operation(0x0002) + b"\x03" + held)[:-100000].hex()},
            {"until_file": go.go_ahead},
            {"send": held[-100000:].hex()},
        ])
        self.printer.wait_log("job-start p1 1", 20)
        refused = self.client(631, [{"send": post(operation(0x0002) + b"\x03" + b"X" * 5000)
                                     .hex()}, {"sleep": 1}, {"reset": True}])
        self.assertEqual(refused["received"], b"")
        go.release()
        holder.wait(60)
        self.assertEqual(self.printed(len(held)), held)
        jobs = self.stored_jobs()
        self.assertEqual([job["bytes"] for job in jobs], [len(held)])


class IppNotificationTest(IppCase):
    def printer_state(self):
        result = self.ipptool("-tv", "-V", "1.1", PRINTER, "get-printer-description-attributes.test")
        output = result.stdout.decode()
        state = re.search(r"printer-state \(enum\) = (\w+)", output).group(1)
        reasons = re.search(r"printer-state-reasons \(keyword\) = ([\w-]+)", output).group(1)
        return state, reasons

    def wait_state(self, state):
        wait_until(lambda: self.printer_state() == state, 30, f"printer state {state}")

    def test_printer_states_and_a_subscription_mail(self):
        self.assert_passes("-d", "recipient=mailto:ops@example.org", PRINTER,
                           "create-printer-subscription.test", "get-subscriptions.test")
        self.printer.command("paper-out on")
        self.wait_state(("stopped", "media-empty-error"))
        # The mail itself is test_mail_reports' (it needs an SMTP server).

        self.printer.command("paper-out off")
        self.wait_state(("idle", "none"))
        self.printer.command("offline on")
        self.wait_state(("stopped", "other"))
        self.printer.command("offline off")


class CupsTest(IppCase):
    def start_cupsd(self):
        scratch = tempfile.mkdtemp(prefix="pspc", dir="/tmp")
        self.addCleanup(shutil.rmtree, scratch, True)
        os.chmod(scratch, 0o755)  # cupsd's helpers run as lp
        for name in ("root", "state", "cache", "spool", "tmp", "log"):
            os.mkdir(os.path.join(scratch, name), 0o755)
        self.socket = os.path.join(scratch, "cups.sock")
        with open(os.path.join(scratch, "cupsd.conf"), "w") as f:
            f.write(f"Listen {self.socket}\nLogLevel info\nBrowsing No\nWebInterface No\n"
                    "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n"
                    "</Location>\n<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                    "  </Limit>\n</Policy>\n")
        with open(os.path.join(scratch, "cups-files.conf"), "w") as f:
            for key, name in (("ServerRoot", "root"), ("StateDir", "state"),
                              ("CacheDir", "cache"), ("RequestRoot", "spool"),
                              ("TempDir", "tmp"), ("AccessLog", "log/access_log"),
                              ("ErrorLog", "log/error_log"), ("PageLog", "log/page_log")):
                f.write(f"{key} {os.path.join(scratch, name)}\n")
            f.write("User lp\nGroup lp\n")
        cupsd = self.net.lan_popen(["cupsd", "-f", "-c", os.path.join(scratch, "cupsd.conf"),
                                    "-s", os.path.join(scratch, "cups-files.conf")],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.end_process, cupsd)
        wait_until(lambda: os.path.exists(self.socket), 20, "cupsd")

    def cups(self, *command):
        return self.lan(["env", f"HOME={self.home}", f"CUPS_SERVER={self.socket}", *command])

    def test_cups_prints_through_the_ipp_printer(self):
        self.start_cupsd()
        result = self.cups("lpadmin", "-p", "lp1", "-E", "-v", PRINTER, "-m", "raw")
        self.assertEqual(result.returncode, 0, result.stderr)
        data = os.urandom(500000)
        result = self.cups("lp", "-d", "lp1", "-o", "raw", self.file("cups.bin", data))
        self.assertEqual(result.returncode, 0, result.stderr)
        wait_until(lambda: b"lp1-1 " in self.cups("lpstat", "-W", "completed", "-o").stdout,
                   60, "the CUPS job to complete")
        self.assertEqual(self.printed(len(data)), data)


if __name__ == "__main__":
    unittest.main()

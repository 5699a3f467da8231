"""The web interface's general, status and information pages, its pictures and licence texts,
and its restart and factory-reset actions, against curl, openssl and tidy in the LAN
namespace. The simulated printer, a job's name, the description setting and a file name
carry markup, which every page shows as text."""
import html
import os
import re
import signal
import stat
import struct
import time
import unittest

from daemon import wait_until
from netup_support import DEVICE_IPV6, output
from print_support import job_records
from simprinter import SIMPRINTER
from testnet import DEVICE_ADDRESS
from web_support import (BASE, MARKUP_DESCRIPTION, MARKUP_DEVICE_ID, MARKUP_FILE_NAME,
                         MARKUP_JOB_NAME, Device, preformatted, product_value, tidy_errors)

PAGES = ["home", "manuals", "opensrc", "copyright", "action/restart", "action/default",
         "action/update", "action/update1", "action/print_file", "action/load_params",
         "status/general", "status/bonjour", "status/mail", "status/ipv6", "status/jobs",
         "status/pport", "info/tasks", "info/memory", "info/params", "info/net", "info/tcp",
         "info/dns", "info/rip", "info/lpd", "info/printer", "info/netbios", "info/discover",
         "info/inetd", "info/jobs"]

# Pictures by name: content type and pixel size in the maker's edition (hardware 303).
PICTURES = {"logo1.png": (106, 68), "logo2.png": (355, 81), "favicon.ico": (16, 16),
            "wlan000.png": (30, 27), "wlan060.png": (30, 27), "wlan100.png": (30, 27),
            "bvlwlan.png": (175, 68), "bvllan.png": (175, 68), "wlan.png": (40, 68),
            "lan.png": (40, 68), "flags.png": (498, 30)}

LICENCES = {"licenses/gplv2.txt": "GNU GENERAL PUBLIC LICENSE\n                       Version 2",
            "licenses/lgplv21.txt": "GNU LESSER GENERAL PUBLIC LICENSE\n                       "
                                    "Version 2.1",
            "licenses/openSSLtoolkit.txt": "Apache License",
            "licenses/supplicant.txt": "Redistribution and use in source and binary forms"}

DIRECTORY = "/tmp/dirtest"


def escaped(text):
    """A text as the pages write it."""
    return html.escape(text).replace("&#x27;", "&#39;")


def picture_size(data):
    if data.startswith(b"\x89PNG\r\n\x1a\n") and data[12:16] == b"IHDR":
        return struct.unpack(">II", data[16:24])
    if data[:6] == b"\0\0\1\0\1\0":
        return data[6], data[7]
    return None


def listing_rows(page):
    """The entries of an info/dir listing: {shown name: (mode, uid, size, name cell)}."""
    rows = {}
    pattern = (r"<tr><td>([-a-z]{10})</td><td>(\d+)</td><td>(\d+)</td><td>(\d+)</td>"
               r"<td>[0-9a-f]{8} [^<]*</td><td>(.*?)</td></tr>")
    for mode, uid, _, size, cell in re.findall(pattern, page):
        name = html.unescape(re.sub(r"<[^>]*>", "", cell)).split(" -> ")[0]
        rows[name] = (mode, int(uid), int(size), cell)
    return rows


@unittest.skipUnless(SIMPRINTER, "SIMPRINTER names the simulated printer")
class PagesTest(unittest.TestCase):
    """One device for the pages that only show: IPv6 on with a static address, texts with
    markup from the printer, a job, the settings and a file."""

    @classmethod
    def setUpClass(cls):
        cls.device = Device([("sys_descr", MARKUP_DESCRIPTION), ("info_txt", "<b>info\"</b>"),
                             ("ipv6", "on"), ("ipv6_addr", DEVICE_IPV6), ("ipv6_plen", "64")],
                            ["--device-id", MARKUP_DEVICE_ID], prefix="pswp")
        cls.addClassCleanup(cls.device.close)
        cls.device.print_job(MARKUP_JOB_NAME)
        cls.make_files(cls.device.board)

    @staticmethod
    def make_files(board):
        """Files of every kind under the board root, to be listed."""
        root = board.path(DIRECTORY)
        os.makedirs(root)
        for name, mode in (("suid", 0o4755), ("secret", 0o600), ("with blank.txt", 0o644),
                           (MARKUP_FILE_NAME, 0o644)):
            with open(os.path.join(root, name), "w") as f:
                f.write(f"content of {name}\n")
            os.chmod(os.path.join(root, name), mode)
        os.mkdir(os.path.join(root, "sticky"))
        os.chmod(os.path.join(root, "sticky"), 0o1777)
        os.symlink("sticky", os.path.join(root, "to-dir"))
        os.symlink(f"{DIRECTORY}/with blank.txt", os.path.join(root, "to-file"))
        os.mkfifo(os.path.join(root, "fifo"))
        # A name in Latin-1, as a file copied from an old system has it: no UTF-8.
        with open(os.path.join(os.fsencode(root), b"latin1 caf\xe9"), "w") as f:
            f.write("content of latin1\n")

    def tearDown(self):
        self.assertTrue(self.device.daemon_alive(), self.device.daemon.text()[-3000:])
        text = self.device.daemon.text()
        for mark in ("ERROR: AddressSanitizer", "runtime error:"):
            self.assertNotIn(mark, text, text[-3000:])

    def test_pictures_and_licence_texts(self):
        for name, size in PICTURES.items():
            status, headers, body = self.device.curl(f"{BASE}/{name}")
            self.assertEqual(status, "HTTP/1.0 200 OK", name)
            self.assertEqual(headers["content-type"],
                             "image/x-icon" if name.endswith(".ico") else "image/png", name)
            self.assertEqual(int(headers["content-length"]), len(body), name)
            self.assertEqual(picture_size(body), size, name)
        # No picture: the connection closes without a byte.
        for name in ("logo3.png", "logo4.png"):
            result = self.device.lan(["curl", "-sS", "-D-", f"{BASE}/{name}"])
            self.assertEqual(result.stdout, b"", name)
            self.assertIn(b"Empty reply from server", result.stderr)

        for name, start in LICENCES.items():
            status, headers, body = self.device.curl(f"{BASE}/{name}")
            self.assertEqual(status, "HTTP/1.0 200 OK", name)
            self.assertTrue(headers["content-type"].startswith("text/plain"), name)
            self.assertEqual(int(headers["content-length"]), len(body), name)
            self.assertIn(start, body.decode(), name)
        with open("/usr/share/common-licenses/GPL-2", "rb") as f:
            self.assertEqual(self.device.curl(f"{BASE}/licenses/gplv2.txt")[2], f.read())

    def test_every_page_passes_tidy_and_shows_outside_texts_as_text(self):
        board = self.device.board
        for language in ("en", "jp"):
            pages = {page: self.device.page(f"{page}_{language}.html") for page in PAGES}
            pages["info"] = self.device.page(f"info_{language}")
            pages["info/dir"] = self.device.page(f"info/dir_{language}?{DIRECTORY}")
            pages["status/ipsec"] = self.device.curl(
                "-k", f"https://{DEVICE_ADDRESS}/status/ipsec_{language}.html")[2].decode()
            for name, page in pages.items():
                self.assertEqual(tidy_errors(page), [], f"{name} {language}")
                for markup in ("<script>", "<img src=x", "<b>ulated", "<i>X", "<b>info"):
                    self.assertNotIn(markup, page, f"{name} {language}")
            self.assertIn(escaped(MARKUP_DESCRIPTION), pages["status/general"])
            self.assertIn("Sim&lt;b&gt;ulated&lt;/b&gt; &quot;Co&quot;", pages["status/pport"])
            self.assertIn("&lt;script&gt;window.pwned=1&lt;/script&gt;Printer",
                          pages["status/pport"])
            self.assertIn("POSTSCRIPT <BR>&lt;i&gt;X&lt;/i&gt;", pages["status/pport"])
            self.assertIn(escaped(MARKUP_JOB_NAME), pages["status/jobs"])
            self.assertIn(escaped(MARKUP_FILE_NAME), pages["info/dir"])
            self.assertIn("<b>&lt;b&gt;info&quot;&lt;/b&gt;</b>", pages["home"])

        # The general page in the product description's own terms.
        general = self.device.page("status/general_en.html")
        mac = product_value(board, "ethaddr0").lower()
        serial = "%03d%04d%02d%05d" % tuple(int(product_value(board, key)) for key in
                                             ("hw_project", "year", "month", "serial_no"))
        self.assertIn(f"<TR><TD> Hardware address<TD> {mac}", general)
        self.assertIn(f"<TR><TD> Serial number<TD> {serial}\n", general)
        self.assertIn("<TR><TD> Software version<TD> 10_4.179", general)

    def test_ipsec_status_needs_https_and_sends_the_whole_log_escaped(self):
        status, _, body = self.device.curl(f"{BASE}/status/ipsec.html")
        self.assertEqual(status, "HTTP/1.1 403 Forbidden")
        self.assertIn(b"HTTPS access is required", body)

        lines = [f"2021-03-01 12:00:{n % 60:02d}: INFO: <b>phase {n}</b> & \"peer\" 'x'\n"
                 for n in range(2000)]
        log = "".join(lines)
        self.assertGreater(len(log), 100 * 1024)
        with open(self.device.board.path("/var/tmp/racoon.log"), "w") as f:
            f.write(log)
        try:
            status, _, body = self.device.curl("-k", f"https://{DEVICE_ADDRESS}/status/ipsec.html")
        finally:
            os.unlink(self.device.board.path("/var/tmp/racoon.log"))
        page = body.decode()
        self.assertEqual(status, "HTTP/1.0 200 OK")
        self.assertNotIn("<b>phase", page)
        self.assertEqual(preformatted(page)[-1], log)
        self.assertTrue(page.endswith("</body></html>\r\n\r\n"))

    def test_ipv6_status_lists_what_the_kernel_shows(self):
        def addresses():
            text = output(self.device.net, "ip", "-6", "-o", "addr", "show", "dev", "eth0")
            return [line.split(" inet6 ")[1].split("/")[0] for line in text.splitlines()
                    if " inet6 " in line and "tentative" not in line]
        wait_until(lambda: DEVICE_IPV6 in addresses(), 30, "the static IPv6 address")
        page = self.device.page("status/ipv6_en.html")
        self.assertIn("<TR><TD>IPv6 addresses<TD>", page)
        for address in addresses():
            self.assertIn(f"{address}<br>", page)
        routes = output(self.device.net, "ip", "-6", "route", "show", "dev", "eth0")
        prefixes = [line.split()[0] for line in routes.splitlines() if line.strip()]
        self.assertTrue(prefixes)
        for prefix in prefixes:
            self.assertIn(prefix if "/" in prefix else f"{prefix}/128", page)

    def test_information_page_versions_counters_and_times(self):
        def machine_uptime():
            with open("/proc/uptime") as f:
                return float(f.read().split()[0])
        # The page's time lies between the machine's before and after it (whole seconds).
        before = machine_uptime()
        page = self.device.page("info")
        after = machine_uptime()
        version = self.device.lan(["openssl", "version"]).stdout.decode().strip()
        library = re.search(r"\(Library: (.*)\)", version)
        self.assertIn(f"<TR><TD> OpenSSL version <TD> {library.group(1) if library else version}\n",
                      page)
        alive = re.search(r"Alive time \(Days:hh\.mm\.ss\)<TD> (\d+):(\d\d)\.(\d\d)\.(\d\d)\n", page)
        days, hours, minutes, seconds = map(int, alive.groups())
        alive = days * 86400 + hours * 3600 + minutes * 60 + seconds
        self.assertTrue(before - 2 <= alive <= after + 2, (before, alive, after))
        restart = re.search(r"Restart time \(Days:hh\.mm\.ss\)<TD> 0:00\.(\d\d)\.(\d\d)\n", page)
        self.assertIsNotNone(restart, page)
        self.assertIn("<TR><TD> Life/Crash counter <TD> 1/0 (0)\n", page)
        self.assertIn("<TR><TD> Software version<TD> qm7-software-10_4.179\n", page)
        self.assertIn("<TR><TD>Project date<TD> Wed, 10 Feb 2021 11:02:07 +0100\n", page)
        self.assertIn("<TR><TD>Linux version<TD> Linux version ", page)

    def test_directory_listing_and_the_files_it_opens(self):
        pid = self.device.daemon.process.pid
        working = os.readlink(f"/proc/{pid}/cwd")
        page = self.device.page(f"info/dir?{DIRECTORY}")
        self.assertEqual(os.readlink(f"/proc/{pid}/cwd"), working)
        self.assertIn(f"<h3>{DIRECTORY}</h3>", page)
        self.assertIn('<a href="dir?/tmp">&lt;parent directory&gt;</a>', page)
        rows = listing_rows(page)
        root = self.device.board.path(DIRECTORY)
        for name in ("suid", "secret", "with blank.txt", MARKUP_FILE_NAME, "sticky", "to-dir",
                     "to-file", "fifo"):
            status = os.lstat(os.path.join(root, name))
            self.assertEqual(rows[name][0], stat.filemode(status.st_mode), name)
            self.assertEqual(rows[name][1], status.st_uid, name)
        self.assertEqual(rows["suid"][0], "-rwsr-xr-x")
        self.assertEqual(rows["sticky"][0], "drwxrwxrwt")
        self.assertEqual(rows["secret"][3], '<font color="green">secret</font>')
        self.assertEqual(rows["fifo"][3], '<font color="green">fifo</font>')
        self.assertIn('<a href="dir?/tmp/dirtest/sticky">', rows["to-dir"][3])
        self.assertIn('<a href="file?/tmp/dirtest/with%20blank.txt">', rows["to-file"][3])

        # Every link opens what it names, the file through its percent-encoded path.
        for name in ("with blank.txt", MARKUP_FILE_NAME):
            link = re.search(r'<a href="file\?([^"]*)">', rows[name][3]).group(1)
            status, headers, body = self.device.curl(f"{BASE}/info/file?{html.unescape(link)}")
            self.assertEqual(headers["content-type"], "text/plain")
            self.assertEqual(body.decode(), f"content of {name}\n")
        for name in ("secret", "fifo"):
            _, _, body = self.device.curl(f"{BASE}/info/file?{DIRECTORY}/{name}")
            self.assertEqual(body, b"Sorry, access denied.")
        # A name that is no UTF-8 shows its odd byte escaped (the page stays UTF-8); its link
        # holds the name's own bytes.
        self.assertIn('<a href="file?/tmp/dirtest/latin1%20caf%E9">latin1 caf\\xe9</a>',
                      rows["latin1 caf\\xe9"][3])
        _, _, body = self.device.curl(f"{BASE}/info/file?/tmp/dirtest/latin1%20caf%E9")
        self.assertEqual(body, b"content of latin1\n")
        sticky = self.device.page("info/dir?/tmp/dirtest/sticky")
        self.assertIn("<h3>/tmp/dirtest/sticky</h3>", sticky)
        self.assertEqual(os.readlink(f"/proc/{pid}/cwd"), working)

    def test_odd_queries_and_a_missing_printer_are_answered(self):
        long_query = "/" + "x" * 10000
        for path in (f"info/dir?{long_query}", "info/dir?..", "info/dir?/../..",
                     f"info/dir?{DIRECTORY}/fifo", "info/dir?%", f"info/file?{long_query}",
                     "info/file?/", "info/file?%2e%2e"):
            result = self.device.lan(["curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}",
                                      "--max-time", "20", f"{BASE}/{path}"])
            self.assertEqual(result.returncode, 0, path)
            self.assertIn(result.stdout, (b"200", b"404"), path)
        self.assertIn("<h3>/</h3>", self.device.page("info/dir?.."))
        self.assertIn(f'<pre>scandir("{DIRECTORY}/fifo"): Not a directory</pre>',
                      self.device.page(f"info/dir?{DIRECTORY}/fifo"))

        self.device.printer.command("unplug")
        try:
            wait_until(lambda: "pwned=1" not in self.device.page("status/pport.html"), 30,
                       "the printer port page without the printer's model")
            for page in ("status/pport.html", "info/printer.html", "home.html"):
                self.assertTrue(self.device.page(page).endswith("</body></html>\r\n\r\n"), page)
        finally:
            self.device.printer.command("plug")


@unittest.skipUnless(SIMPRINTER, "SIMPRINTER names the simulated printer")
class ActionsTest(unittest.TestCase):
    """Restart and factory reset with the password set; requests from another site's page."""

    def setUp(self):
        self.device = Device([("passwd", "Pa55word"), ("ipv6", "off")], prefix="pswa")
        self.addCleanup(self.device.close)

    def partition(self):
        with open(self.device.board.path("/etc/params.dat"), "rb") as f:
            return f.read()

    def test_restart_answers_and_then_restarts(self):
        status, _, _ = self.device.curl(f"{BASE}/cgibin/restart")
        self.assertEqual(status, "HTTP/1.0 401 Unauthorized")
        status, _, body = self.device.curl("-u", "admin:Pa55word", f"{BASE}/cgibin/restart_en")
        self.assertEqual(status, "HTTP/1.0 200 OK")
        page = body.decode()
        self.assertIn("<H1>Print server is restarting.</H1>", page)
        self.assertIn(f'<META HTTP-EQUIV="Refresh" content="5; url=http://{DEVICE_ADDRESS}:80/'
                      'status/general_en.html">', page)
        self.assertEqual(self.device.daemon.wait(30), 1)
        self.assertEqual(self.partition()[:7], b"ip_addr")

    def test_factory_reset_erases_the_partition(self):
        status, _, body = self.device.curl("-u", ":Pa55word", f"{BASE}/cgibin/default")
        self.assertEqual(status, "HTTP/1.0 200 OK")
        self.assertIn(b"<H1>Print server parameters will be reset.</H1>", body)
        self.assertEqual(self.device.daemon.wait(30), 1)
        self.assertEqual(self.partition().strip(b"\xff"), b"")

    def test_requests_from_another_sites_page_change_nothing(self):
        stored = self.partition()
        self.device.print_job("report.txt")
        jobs = self.device.board.path("/var/JobList.1")
        written = os.stat(jobs).st_mtime_ns
        for header in ("Referer: http://evil.example/page.html", "Origin: http://evil.example",
                       "Origin: null"):
            for action in ("cgibin/restart", "cgibin/default", "cgibin/clrhistory"):
                status, _, body = self.device.curl("-u", ":Pa55word", "-H", header,
                                                   f"{BASE}/{action}")
                self.assertEqual(status, "HTTP/1.1 403 Forbidden", f"{action} {header}")
        time.sleep(1)
        self.assertTrue(self.device.daemon_alive())
        self.assertEqual(self.partition(), stored)
        self.assertEqual(os.stat(jobs).st_mtime_ns, written)
        self.assertIn("report.txt", self.device.page("status/jobs_en.html", "-u", ":Pa55word"))

        # The device's own pages may: the history is cleared and the job list written.
        status, _, body = self.device.curl("-u", ":Pa55word", "-H",
                                           f"Referer: {BASE}/status/jobs_en.html",
                                           f"{BASE}/cgibin/clrhistory_en")
        self.assertEqual(status, "HTTP/1.0 200 OK")
        self.assertNotIn(b"report.txt", body)
        self.assertNotEqual(os.stat(jobs).st_mtime_ns, written)
        with open(jobs, "rb") as f:
            self.assertEqual(job_records(f.read()), [])

        # With IPv6 off its status page is the frame alone.
        page = self.device.page("status/ipv6_en.html", "-u", ":Pa55word")
        self.assertNotIn("IPv6 addresses", page)
        self.assertIn("<TH WIDTH=130><TH WIDTH=130></TR></TD></TR></tbody></TABLE>\n<BR><hr>", page)
        self.device.daemon.signal(signal.SIGINT)
        self.assertEqual(self.device.daemon.wait(30), 1)


if __name__ == "__main__":
    unittest.main()

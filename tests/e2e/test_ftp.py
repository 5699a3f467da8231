"""Printing and files over FTP end to end: curl, lftp and the system's ftp client (through
the served client script) in the LAN namespace against the daemon's FTP server on 21 and
FTPS server on 990, printing to the simulated USB printer."""
import os
import unittest

from daemon import wait_until
from ftp_support import FtpCase
from held_input import HeldInput
from testnet import DEVICE_ADDRESS

URL = f"ftp://{DEVICE_ADDRESS}"
VISIBLE = ["aix.sh", "bsd.sh", "sys5.sh", "lpn (n=1,..,8)", "parameters", "binfile",
           "statuspage", "servicepage", "printerport"]


def listing_sizes(text):
    """The size column of a long listing, by name."""
    sizes = {}
    for line in text.splitlines()[1:]:
        fields = line.split(None, 8)
        sizes[fields[8]] = int(fields[4])
    return sizes


class FtpPrintTest(FtpCase):
    settings = [("ipv6", "on")]

    def test_curl_prints_over_every_data_connection_and_tls(self):
        # With IPv6 on, one dual-stack listener serves IPv4 clients as IPv4-mapped peers.
        ways = [[URL + "/lp1"],
                ["--disable-epsv", URL + "/lp1"],
                ["-P", "-", URL + "/lp1"],
                ["--ssl-reqd", "-k", URL + "/lp1"],
                ["-k", f"ftps://{DEVICE_ADDRESS}:990/lp1"]]
        for number, way in enumerate(ways, 1):
            data = os.urandom(300000 + number)
            result = self.curl("-T", self.file(f"job{number}.bin", data), *way)
            self.assertEqual(result.returncode, 0, (way, result.stderr))
            self.assertEqual(self.job_end(number), data, way)

        jobs = self.stored_jobs()
        self.assertEqual([job["kind"] for job in jobs], [3] * len(ways))  # FTP
        self.assertEqual({job["host"] for job in jobs}, {"192.0.2.1"})
        self.assertEqual({job["user"] for job in jobs}, {"anonymous"})
        self.assertEqual({job["state"] for job in jobs}, {9})

    def test_lftp_lists_prints_and_gets_through_its_own_tls(self):
        data = os.urandom(250000)
        path = self.file("lftp.bin", data)
        got = os.path.join(self.scratch, "parameters.txt")
        result = self.lan(["lftp", "-d", "-u", "tester,", "-e",
                           "set ssl:verify-certificate no; ls; "
                           f"put {path} -o lp1; get parameters -o {got}; bye", DEVICE_ADDRESS])
        output = result.stdout.decode(errors="replace")
        debug = result.stderr.decode(errors="replace")
        self.assertEqual(result.returncode, 0, debug)
        for exchange in ("---> AUTH TLS", "<--- 234 AUTH command successful.", "---> PROT P"):
            self.assertIn(exchange, debug)
        self.assertEqual([line.split(None, 8)[8] for line in output.splitlines()[1:]], VISIBLE)
        self.assertEqual(self.job_end(1), data)
        with open(got) as f:
            self.assertTrue(f.read().startswith("# General Parameters\n"))

    def test_link_local_ipv6_lists_and_prints_over_epsv_and_eprt(self):
        address = self.link_local()
        self.assertIsNotNone(address)
        url = f"ftp://[{address}%25lan0]"
        for number, active in enumerate(([], ["-P", "lan0"]), 1):
            listing = self.curl("-v", "-g", *active, url + "/")
            self.assertEqual(listing.returncode, 0, listing.stderr)
            protocol = "> EPRT |2|fe80::" if active else "< 229 Entering extended passive"
            self.assertIn(protocol, listing.stderr.decode())
            self.assertEqual(len(listing.stdout.decode().splitlines()), 10)
            data = os.urandom(100000)
            printed = self.curl("-g", *active, "-T", self.file(f"v6-{number}.bin", data),
                                url + "/lp1")
            self.assertEqual(printed.returncode, 0, printed.stderr)
            self.assertEqual(self.job_end(number), data)


class FtpFilesTest(FtpCase):
    """A device with a password and IPv6 off (a plain IPv4 listener)."""

    settings = [("passwd", "geheim"), ("nf_smtp_pwd", "mailsecret"), ("ipv6", "off")]

    def test_login_listing_and_virtual_files(self):
        session = self.session()
        self.assertRegex(session.greeting, r"^220 PS-\w+ FTP server ready\.\r\n$")
        self.assertEqual(session.command("LIST"), "530 Please login with USER and PATH.\r\n")
        self.assertEqual(session.command("USER anna"), "331 Password required for anna.\r\n")
        self.assertEqual(session.command("PASS geheim2"), "530 Login incorrect.\r\n")
        self.assertEqual(session.command("PASS geheim"), "503 Error in command sequence.\r\n")
        # The session would sit idle through the requests below, which on a busy machine can
        # outlast the server's 30 seconds for an idle control connection.
        session.close()
        self.assertEqual(self.curl("-u", "anna:wrong", URL + "/").returncode, 67)

        def get(path, *options):
            result = self.curl("-u", "anna:geheim", *options, URL + path)
            return result.returncode, result.stdout.decode(errors="replace")

        code, listing = get("/")
        self.assertEqual(code, 0)
        self.assertEqual(listing.splitlines()[0], "total 9")
        sizes = listing_sizes(listing)
        self.assertEqual(list(sizes), VISIBLE)
        self.assertEqual(sizes["statuspage"], 0)
        self.assertEqual(get("/", "-l")[1].splitlines(), VISIBLE)

        code, page = get("/statuspage")
        self.assertEqual(code, 0)
        self.assertIn("Status Page", page)
        self.assertEqual(listing_sizes(get("/")[1])["statuspage"], len(page.encode()))
        for name in ("parameters", "hidden"):
            code, text = get("/" + name)
            self.assertIn("passwd = *****\n", text, name)
            self.assertIn("nf_smtp_pwd = *****\n", text, name)
            self.assertNotIn("geheim", text, name)
            self.assertNotIn("mailsecret", text, name)
        self.assertGreater(len(get("/hidden")[1]), len(get("/parameters")[1]))
        self.assertEqual(get("/binfile"), (0, ""))
        self.assertIn("Printer Port: No error", get("/printerport")[1])
        self.assertEqual(get("/lp1")[0], 78)  # 550

        # SITE STP 1: the status page of the first printer lands in its capture.
        session = self.session()
        session.command("USER anna")
        self.assertEqual(session.command("PASS geheim"), "230 User anna logged in.\r\n")
        self.assertEqual(session.command("SITE STP 1"), "200 SITE command successful.\r\n")
        self.assertIn(b"Status Page", self.job_end(1))


class FtpClientScriptTest(FtpCase):
    def script(self):
        """The served bsd.sh with the device's address for _HOST_, under the printer's name."""
        result = self.curl(URL + "/bsd.sh")
        self.assertEqual(result.returncode, 0)
        text = result.stdout.decode().replace("_HOST_", DEVICE_ADDRESS)
        path = os.path.join(self.scratch, "lp1")
        with open(path, "w") as f:
            f.write(text)
        return path

    def run_script(self, path, data_path):
        return ["env", f"TMPDIR={self.scratch}", "sh", "-c",
                f'exec sh "{path}" -w132 -l66 -i0 -n tester -h client acct < "{data_path}"']

    def test_bsd_script_prints_and_retries_while_the_printer_is_busy(self):
        path = self.script()
        first = os.urandom(150000)
        result = self.lan(self.run_script(path, self.file("first.bin", first)))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.job_end(1), first)
        log = os.path.join(self.scratch, "ftpprint.0", "lp1.log")
        with open(log) as f:
            self.assertIn("printed for tester", f.read())

        # A raw-port job holds the printer: the script's first STOR is refused (552), and
        # a later try prints once the printer is free.
        self.printer.command("hold on")
        held = HeldInput(self.scratch)
        holder = self.lan_popen(["sh", "-c", held.pipe("printf raw", f"nc -N {DEVICE_ADDRESS} 9100")])
        self.printer.wait_log("out-held p1", 20)
        second = os.urandom(120000)
        script = self.lan_popen(self.run_script(path, self.file("second.bin", second)))

        def refused():
            with open(log) as f:
                return "552 No print slot available." in f.read()
        wait_until(refused, 30, "the refused STOR")
        held.release()
        self.printer.command("hold off")
        self.assertEqual(self.exit_status(holder, 30), 0)
        self.assertEqual(self.job_end(2), b"raw")
        self.assertEqual(self.exit_status(script, 90), 0)
        self.assertEqual(self.job_end(3), second)


if __name__ == "__main__":
    unittest.main()

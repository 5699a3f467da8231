"""The configuration pages, the form applier and the uploads of the web interface against curl
and tidy in the LAN namespace: printsrvd with a password and the simulated printer, driven
with the forms' edge cases and with bad input. The daemon must keep serving throughout."""
import os
import subprocess
import tempfile
import unittest

from firmware_image import build, read_product
from simprinter import SIMPRINTER
from testnet import DEVICE_ADDRESS
from web_support import BASE, Device, tidy_errors

PASSWORD = "Pa55word"
AUTH = ("-u", f":{PASSWORD}")
HTTPS = f"https://{DEVICE_ADDRESS}"

# The pages of this issue by language; the general page also in German.
CONFIG_PAGES = ["config/general", "config/pprinter", "config/tcp", "config/ipv6", "config/dns",
                "config/ntp", "config/bonjour", "config/lprinter", "config/lprinter1",
                "config/lprinter8", "config/thinprint", "config/lrs", "action/update2",
                "info/nat"]


def records(board):
    """The (name, value) records of the stored parameters, in order."""
    with open(board.path("/etc/params.dat"), "rb") as f:
        data = f.read()
    found = []
    position = 0
    while position < len(data) and data[position] not in (0, 0xFF):
        name_end = data.index(b"\0", position)
        value_end = data.index(b"\0", name_end + 1)
        found.append((data[position:name_end].decode(errors="replace"),
                      data[name_end + 1:value_end].decode(errors="replace")))
        position = value_end + 1
    return found


def stored(board, name):
    values = [value for key, value in records(board) if key == name]
    return values[-1] if values else None


@unittest.skipUnless(SIMPRINTER, "SIMPRINTER names the simulated printer")
class ConfigTest(unittest.TestCase):
    """One device with a password: every request here either keeps the device running (S_K_P)
    or is refused, so the same daemon answers all of them."""

    @classmethod
    def setUpClass(cls):
        cls.device = Device([("passwd", PASSWORD)], prefix="pswc")
        cls.addClassCleanup(cls.device.close)
        cls.board = cls.device.board

    def tearDown(self):
        self.device.check_healthy(self)
        status, _, _ = self.device.curl(f"{BASE}/home_en.html")
        self.assertEqual(status, "HTTP/1.0 200 OK")

    def configure(self, query, *arguments):
        """(status line, headers, page) of a form sent with GET."""
        status, headers, body = self.device.curl(*AUTH, *arguments,
                                                 f"{BASE}/cgibin/configure_en?{query}")
        return status, headers, body.decode("utf-8", errors="replace")

    def test_every_page_passes_tidy_and_offers_one_form(self):
        for language in ("en", "jp"):
            for name in CONFIG_PAGES + ["config/protection"]:
                base = HTTPS if name == "config/protection" else BASE
                status, _, body = self.device.curl("-k", f"{base}/{name}_{language}.html")
                page = body.decode()
                self.assertEqual(status, "HTTP/1.0 200 OK", f"{name} {language}")
                self.assertEqual(tidy_errors(page), [], f"{name} {language}")
                self.assertEqual(page.count(f'<FORM ACTION="/cgibin/configure_{language}"'), 1,
                                 f"{name} {language}")
        german = self.device.page("config/general_de.html")
        self.assertEqual(tidy_errors(german), [])
        self.assertIn("Deutsch", german)
        # The protection page over plain HTTP: refused, nothing else written.
        status, _, body = self.device.curl(f"{BASE}/config/protection_en.html")
        self.assertEqual(status, "HTTP/1.1 403 Forbidden")
        self.assertIn(b"HTTPS access is required", body)
        self.assertNotIn(b"passwd", body)
        self.assertIn('NAME="passwd" VALUE="*****"',
                      self.device.curl("-k", f"{HTTPS}/config/protection_en.html")[2].decode())

    def test_an_address_kept_without_restart(self):
        status, _, page = self.configure("page=39&ip_addr=10.0.0.5&S_K_P=on")
        self.assertEqual(status, "HTTP/1.0 200 OK")
        self.assertIn('<INPUT NAME="ip_addr"', page)
        self.assertIn("(assigned via HTTP)", page)
        self.assertEqual(tidy_errors(page), [])
        self.assertEqual(stored(self.board, "ip_addr"), "10.0.0.5")
        self.assertEqual(stored(self.board, "ip_set_by"), "12")
        # Put back, so that a restart would find the device where the tests reach it.
        self.configure(f"page=39&ip_addr={DEVICE_ADDRESS}&S_K_P=on")

    def test_masks_and_decoding(self):
        self.configure("nf1_trap_mask_begin=on&nf1_trap_mask1=1&nf1_trap_mask1=4"
                       "&nf1_trap_mask_end=on&page=39&S_K_P=on")
        self.assertEqual(stored(self.board, "nf1_trap_mask1"), "5")
        listing = self.device.page("info/params_en.html", *AUTH)
        self.assertIn("nf1_trap_mask1 = 5", listing)
        self.assertIn("nf1_trap_mask2 = 0", listing)
        # A character that is no hex digit counts 0 ("%3G" is "0").
        for sent, value in (("%41%42", "AB"), ("%4a", "J"), ("%3G", "0")):
            self.configure(f"sys_contact={sent}&page=39&S_K_P=on")
            self.assertEqual(stored(self.board, "sys_contact"), value, sent)

    def test_refused_values_are_named_and_store_nothing(self):
        before = stored(self.board, "sys_name")
        status, _, page = self.configure("page=39&sys_name=" + "n" * 65 + "&S_K_P=on")
        self.assertIn("At least one of the parameters is invalid", page)
        self.assertIn("<P>sys_name</P>", page)
        self.assertEqual(stored(self.board, "sys_name"), before)
        self.assertEqual(tidy_errors(page), [])

        # 2,000 characters: the complete fields are stored, the cut one named.
        query = "page=39&S_K_P=on&sys_location=Room-7"
        for n in range(1, 8):
            query += f"&lp{n}_job_start=" + chr(ord("a") + n) * 190
        query += "&lp8_job_start=" + "i" * 200 + "&sys_contact=" + "c" * 400
        self.assertGreater(len(query), 2000)
        status, _, page = self.configure(query)
        self.assertEqual(status, "HTTP/1.0 200 OK")
        self.assertIn("<P>lp8_job_start</P>", page)
        self.assertEqual(stored(self.board, "sys_location"), "Room-7")
        self.assertEqual(stored(self.board, "lp7_job_start"), "h" * 190)
        self.assertIsNone(stored(self.board, "lp8_job_start"))

        # A refused name is shown as text.
        _, _, page = self.configure("page=65&dns_primary=<b>x&S_K_P=on&%3Cb%3E=1")
        self.assertIn("<P>dns_primary</P>", page)

    def test_requests_from_another_sites_page_change_nothing(self):
        partition = records(self.board)
        image = self.board.path("/dev/mtdblock1")
        with open(image, "rb") as f:
            flash = f.read()
        with tempfile.TemporaryDirectory(dir="/tmp") as directory:
            params = os.path.join(directory, "p.txt")
            with open(params, "w") as f:
                f.write("sys_location = Evil\n")
            firmware = os.path.join(directory, "f.bin")
            with open(firmware, "wb") as f:
                f.write(build(b"x" * 4000, [read_product(self.board.path("/proc/product_params"))]))
            for header in ("Referer: http://evil.example/page.html", "Origin: http://evil.example"):
                for arguments in (["-G", "--data", "sys_location=Evil&page=39",
                                   f"{BASE}/cgibin/configure_en"],
                                  ["-F", f"parameters=@{params}", f"{BASE}/cgibin/load_params_en"],
                                  ["-F", f"binfile=@{firmware}", f"{BASE}/cgibin/update_en"]):
                    status, _, _ = self.device.curl(*AUTH, "-H", header, *arguments)
                    self.assertEqual(status, "HTTP/1.1 403 Forbidden", f"{arguments} {header}")
        self.assertEqual(records(self.board), partition)
        with open(image, "rb") as f:
            self.assertEqual(f.read(), flash)

    def test_parameter_files_that_store_nothing(self):
        with tempfile.TemporaryDirectory(dir="/tmp") as directory:
            path = os.path.join(directory, "p.txt")
            cases = [("ip_addr=10.1.1.9\n", "Invalid parameter file."),
                     (f"ip_addr = {DEVICE_ADDRESS}\n# comment\nhttp = on\n",
                      "Nothing to be changed.")]
            for text, heading in cases:
                with open(path, "w") as f:
                    f.write(text)
                partition = records(self.board)
                status, _, body = self.device.curl(*AUTH, "-F", f"parameters=@{path}",
                                                   f"{BASE}/cgibin/load_params_en")
                self.assertEqual(status, "HTTP/1.0 200 OK", text)
                self.assertIn(f"<H1>{heading}</H1>", body.decode(), text)
                self.assertEqual(tidy_errors(body.decode()), [], text)
                self.assertEqual(records(self.board), partition, text)

    def test_firmware_uploads_that_flash_nothing(self):
        image = self.board.path("/dev/mtdblock1")
        with open(image, "rb") as f:
            flash = f.read()
        device = read_product(self.board.path("/proc/product_params"))
        with tempfile.TemporaryDirectory(dir="/tmp") as directory:
            small = os.path.join(directory, "small.bin")
            with open(small, "wb") as f:
                f.write(b"q" * 200)
            status, _, _ = self.device.curl(*AUTH, "-F", f"binfile=@{small}",
                                            f"{BASE}/cgibin/update_en")
            self.assertEqual(status, "HTTP/1.0 400 Bad Request")

            bad = os.path.join(directory, "bad.bin")
            with open(bad, "wb") as f:
                f.write(build(bytes(range(256)) * 40, [device], crc_xor=1))
            status, _, body = self.device.curl(*AUTH, "-F", f"binfile=@{bad}",
                                               f"{BASE}/cgibin/update_en")
            self.assertEqual(status, "HTTP/1.0 200 OK")
            self.assertRegex(body.decode(), r"<H1>Download error: \d+</H1>")
            self.assertEqual(tidy_errors(body.decode()), [])

            status, _, _ = self.device.curl(*AUTH, "-H", "Transfer-Encoding: chunked",
                                            "--data-binary", f"@{bad}",
                                            f"{BASE}/cgibin/update_en")
            self.assertEqual(status, "HTTP/1.0 400 Bad Request")
        with open(image, "rb") as f:
            self.assertEqual(f.read(), flash)

    def test_printing_a_file_and_its_bad_requests(self):
        printer = self.device.printer
        with tempfile.TemporaryDirectory(dir="/tmp") as directory:
            data = os.path.join(directory, "data.ps")
            with open(data, "wb") as f:
                f.write(b"%!PS\n% web printing\nshowpage\n")
            status, _, _ = self.device.curl(*AUTH, "-F", "lprt=9", "-F", f"print_data=@{data}",
                                            f"{BASE}/cgibin/print_file_en")
            self.assertEqual(status, "HTTP/1.0 400 Bad Request")

            count = len(printer.captures())
            mark = printer.mark()
            name = "../../x<b>"
            status, _, body = self.device.curl(
                *AUTH, "-F", "lprt=0", "-F", f"print_data=@{data};filename={name}",
                f"{BASE}/cgibin/print_file_en")
            self.assertEqual(status, "HTTP/1.0 200 OK")
            self.assertIn(b"<H1>File has been printed.</H1>", body)
            self.assertEqual(tidy_errors(body.decode()), [])
            printer.wait_log(f"job-end p1 {count + 1} ", 60, mark)
            self.assertIn(b"% web printing", printer.capture(count + 1))
        page = self.device.page("status/jobs_en.html", *AUTH)
        self.assertIn("../../x&lt;b&gt;", page)
        self.assertNotIn("x<b>", page)
        found = subprocess.run(["find", "/tmp", self.board.root, "-name", "x<b>*"],
                               capture_output=True, text=True).stdout
        self.assertEqual(found, "")

    def test_cross_origin_printing_needs_a_listed_origin(self):
        self.configure("loo_print_file=https%3A%2F%2Fapp.example.com%2Chttps%3A%2F%2Fb.example"
                       "&page=39&S_K_P=on")
        for origin, allowed in (("https://app.example.com", "https://app.example.com"),
                                ("https://app.example.co", None), ("https://b.example", "https://b.example"),
                                (None, None)):
            arguments = ["-X", "OPTIONS"] + (["-H", f"Origin: {origin}"] if origin else [])
            status, headers, _ = self.device.curl(*AUTH, *arguments,
                                                  f"{BASE}/cgibin/print_file_en")
            self.assertEqual(status, "HTTP/1.0 200 OK", origin)
            self.assertEqual(headers.get("access-control-allow-origin"), allowed, origin)


if __name__ == "__main__":
    unittest.main()

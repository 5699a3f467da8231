"""The configuration pages and the uploads in a real browser: Debian's chromium, headless,
driven through selenium and chromedriver inside the LAN namespace, logged in with Basic auth
against printsrvd with a password, access control and the simulated printer. Forms are
filled and saved as a user does; a save restarts the daemon (exit status 1), which the test
then starts again on the same board, as the device's surrounding system does. Screenshots of
the pages are kept as artefacts in the build tree."""
import os
import shutil
import tempfile
import unittest

from firmware_image import build, read_product
from simprinter import SIMPRINTER
from test_web_config import records, stored
from testnet import DEVICE_ADDRESS
from web_support import BASE, Browser, Device, tidy_errors

PASSWORD = "Pa55word"
LOGIN = f"http://admin:{PASSWORD}@{DEVICE_ADDRESS}"
HTTPS_LOGIN = f"https://admin:{PASSWORD}@{DEVICE_ADDRESS}"
MARKUP_LOCATION = "\"><script>document.title='x'</script>"


@unittest.skipUnless(SIMPRINTER and shutil.which("chromedriver"),
                     "SIMPRINTER names the simulated printer; chromedriver is installed")
class ConfigBrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.device = Device([("passwd", PASSWORD), ("access_control", "on")], prefix="pswf")
        cls.addClassCleanup(cls.device.close)
        cls.board = cls.device.board
        cls.files = tempfile.mkdtemp(prefix="psupload", dir="/tmp")
        cls.addClassCleanup(shutil.rmtree, cls.files)

    def setUp(self):
        self.browser = Browser(self.device.net.lan, ignore_certificate_errors=True)
        self.addCleanup(self.browser.quit)

    def tearDown(self):
        self.assertTrue(self.device.daemon_alive(), self.device.daemon.text()[-3000:])

    def restarted(self, status=1):
        self.device.restarted(self, status)

    def field(self, name):
        return self.browser.driver.find_element("name", name)

    def type_into(self, name, text):
        element = self.browser.driver.find_element("css selector", f'input[name="{name}"]')
        element.clear()
        element.send_keys(text)

    def press(self, value):
        self.browser.driver.find_element("css selector", f'input[type=submit][value="{value}"]') \
            .click()

    def shows(self, text, what):
        self.browser.wait(lambda: text in self.browser.text(), what, 30)

    def file(self, name, data):
        path = os.path.join(self.files, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_tcp_page_through_the_navigation_saves_and_restarts(self):
        browser = self.browser
        browser.get(f"{LOGIN}/status/general_en.html")
        browser.get(f"{BASE}/")
        self.browser.follow("config/tcp_en.html")
        self.assertEqual(tidy_errors(browser.driver.page_source), [])
        self.type_into("sys_name", "PS-Lab")
        self.type_into("sys_location", MARKUP_LOCATION)
        browser.screenshot("config-tcp-filled")
        browser.frame("Main")
        self.press("Save")
        self.shows("Print server is restarting.", "the restart answer")
        self.restarted()
        names = [name for name, _ in records(self.board)]
        self.assertIn("sys_name", names)
        self.assertIn("sys_location", names)
        self.assertEqual(stored(self.board, "sys_name"), "PS-Lab")
        self.assertEqual(stored(self.board, "sys_location"), MARKUP_LOCATION)

        browser.get(f"{LOGIN}/config/tcp_en.html")
        value = browser.script("return document.forms[0].elements['sys_location'].value")
        self.assertEqual(value, MARKUP_LOCATION)
        self.assertEqual(browser.script("return document.forms[0].elements['sys_name'].value"),
                         "PS-Lab")
        self.assertNotEqual(browser.script("return document.title"), "x")
        self.assertTrue(browser.nothing_ran())
        browser.screenshot("config-tcp-restarted")

    def test_dns_checkbox_off_on_and_left_on(self):
        browser = self.browser

        def save_dns(click):
            browser.get(f"{LOGIN}/config/dns_en.html")
            box = browser.driver.find_element("css selector", 'input[name="dns"][type=checkbox]')
            if click:
                box.click()
            checked = box.is_selected()
            self.press("Save")
            self.shows("Print server is restarting.", "the restart answer")
            self.restarted()
            return checked

        self.assertFalse(save_dns(True))
        self.assertEqual(stored(self.board, "dns"), "off")
        self.assertTrue(save_dns(True))
        self.assertEqual(stored(self.board, "dns"), "on")
        # A box left on sends its hidden "off" and then "on": the later one wins.
        self.assertTrue(save_dns(False))
        self.assertEqual(stored(self.board, "dns"), "on")
        browser.get(f"{LOGIN}/config/dns_en.html")
        self.assertTrue(browser.driver.find_element(
            "css selector", 'input[name="dns"][type=checkbox]').is_selected())
        browser.screenshot("config-dns")

    def test_protection_over_https_keeps_the_password(self):
        browser = self.browser
        browser.get(f"{HTTPS_LOGIN}/config/protection_en.html")
        self.assertEqual(browser.script("return document.forms[0].method"), "post")
        self.assertEqual(browser.script("return document.forms[0].elements['passwd'].value"),
                         "*****")
        self.assertNotIn(PASSWORD, browser.driver.page_source)
        self.type_into("ip1_sender", "192.0.2.*")
        browser.screenshot("config-protection")
        self.press("Save")
        self.shows("Print server is restarting.", "the restart answer")
        self.restarted()
        self.assertEqual(stored(self.board, "ip1_sender"), "192.0.2.*")
        self.assertEqual([value for name, value in records(self.board) if name == "passwd"],
                         [PASSWORD])
        status, _, _ = self.device.curl("-u", f"admin:{PASSWORD}", f"{BASE}/status/general_en.html")
        self.assertEqual(status, "HTTP/1.0 200 OK")
        status, _, _ = self.device.curl("-u", "admin:wrong", f"{BASE}/status/general_en.html")
        self.assertEqual(status, "HTTP/1.0 401 Unauthorized")

    def test_parameter_file_is_stored_and_the_device_restarts(self):
        browser = self.browser
        path = self.file("params.txt", b"# the lab\nsys_location = Lab 3\n")
        browser.get(f"{LOGIN}/action/load_params_en.html")
        self.field("parameters").send_keys(path)
        browser.screenshot("action-load-params")
        self.press("Download")
        self.shows("Print server is restarting.", "the restart answer")
        self.restarted()
        self.assertEqual(stored(self.board, "sys_location"), "Lab 3")

    def test_print_file_reaches_the_printer_and_the_history(self):
        browser = self.browser
        printer = self.device.printer
        data = b"%!PS\n% printed from the browser\nshowpage\n"
        path = self.file("browser-job.ps", data)
        count = len(printer.captures())
        mark = printer.mark()
        browser.get(f"{LOGIN}/action/print_file_en.html")
        self.field("print_data").send_keys(path)
        browser.screenshot("action-print-file")
        self.press("Print")
        self.shows("File has been printed.", "the printed answer")
        printer.wait_log(f"job-end p1 {count + 1} ", 60, mark)
        self.assertIn(data, printer.capture(count + 1))
        browser.get(f"{LOGIN}/status/jobs_en.html")
        self.shows("browser-job.ps", "the job in the history")
        self.assertIn("HTTP", browser.text())
        browser.screenshot("status-jobs-web-print")

    def test_update_firmware_shows_progress_and_flashes(self):
        browser = self.browser
        image = build(bytes((i * 7) & 0xFF for i in range(60000)),
                      [read_product(self.board.path("/proc/product_params"))])
        path = self.file("image.bin", image)
        browser.record_pages()
        browser.get(f"{LOGIN}/action/update1_en.html")
        self.field("binfile").send_keys(path)
        browser.screenshot("action-update1")
        before = len(browser.pages_seen())
        self.press("Download")
        browser.screenshot("action-update1-progress")
        # The progress page refreshes after a second while the image is written, and the
        # print server stops two seconds after writing it: on a busy machine the page may
        # be gone before a poll reads it. The pages the browser loaded are read once the
        # print server is back.
        self.restarted(2)
        with open(self.board.path("/dev/mtdblock1"), "rb") as f:
            self.assertEqual(f.read()[4:], image)
        browser.get(f"{LOGIN}/action/update1_en.html")
        pages = browser.pages_seen()[before:]
        self.assertTrue([page for page in pages if any(
            text in page for text in ("Update in progress", "Verifying", "restarting"))], pages)


if __name__ == "__main__":
    unittest.main()

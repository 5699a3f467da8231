"""The web interface in a real browser: Debian's chromium, headless with a fresh profile and no
background networking, driven through selenium and chromedriver inside the LAN namespace,
against printsrvd with the password and access control set and the simulated printer. The
pages are followed through the navigation frame as a user would; screenshots of them are
kept as artefacts in the build tree."""
import os
import shutil
import subprocess
import tempfile
import unittest

from daemon import Namespace
from print_support import job_records
from simprinter import SIMPRINTER
from testnet import DEVICE_ADDRESS
from web_support import (BASE, MARKUP_DESCRIPTION, MARKUP_DEVICE_ID, MARKUP_FILE_NAME,
                         MARKUP_JOB_NAME, Browser, Device, product_value, tidy_errors)

PASSWORD = "Pa55word"
LOGIN = f"http://admin:{PASSWORD}@{DEVICE_ADDRESS}"
SAMPLE = os.environ.get("WEB_BLOCKS_SAMPLE")
NO_PAGE = 156

# The pictures of the three frames, with their natural widths in the maker's edition.
FRAME_PICTURES = {"links": {"logo1.png": 106}, "Main": {"logo2.png": 355, "flags.png": 498},
                  "copyright": {}}

PICTURES_SCRIPT = """
return Array.from(document.images).map(i => [i.src.split('/').pop(), i.complete, i.naturalWidth]);
"""

RED_TEXTS_SCRIPT = """
return Array.from(document.querySelectorAll('font'))
    .filter(f => getComputedStyle(f).color == 'rgb(255, 0, 0)')
    .map(f => f.textContent.trim());
"""

# What the browser would submit with a form, pressing the button of the given value.
SUBMIT_SCRIPT = """
const form = document.forms[arguments[0]];
const button = Array.from(form.elements).find(e => e.type == 'submit' && e.value == arguments[1]);
return Array.from(new FormData(form, button)).map(([k, v]) => [k, typeof v == 'string' ? v : 'file']);
"""


@unittest.skipUnless(SIMPRINTER and shutil.which("chromedriver"),
                     "SIMPRINTER names the simulated printer; chromedriver is installed")
class BrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.device = Device([("passwd", PASSWORD), ("access_control", "on"),
                             ("sys_descr", MARKUP_DESCRIPTION)],
                            ["--device-id", MARKUP_DEVICE_ID], prefix="pswb")
        cls.addClassCleanup(cls.device.close)

    def setUp(self):
        self.browser = Browser(self.device.net.lan)
        self.addCleanup(self.browser.quit)

    def tearDown(self):
        self.assertTrue(self.device.daemon_alive(), self.device.daemon.text()[-3000:])

    def test_login_then_the_status_pages_through_the_navigation(self):
        browser = self.browser
        board = self.device.board
        browser.get(f"{BASE}/status/general_en.html")
        self.assertEqual(browser.status(), 401)
        self.assertNotIn("Hardware address", browser.driver.page_source)
        browser.get(f"{LOGIN}/status/general_en.html")
        self.assertEqual(browser.status(), 200)

        browser.get(f"{BASE}/")
        self.browser.follow("status/general_en.html")
        browser.wait(lambda: "Hardware address" in browser.text(), "the general page")
        text = browser.text()
        serial = "%03d%04d%02d%05d" % tuple(int(product_value(board, key)) for key in
                                             ("hw_project", "year", "month", "serial_no"))
        self.assertIn(f"Hardware address {product_value(board, 'ethaddr0').lower()}", text)
        self.assertIn(f"Serial number {serial}", text)
        self.assertIn(f"Description {MARKUP_DESCRIPTION}", text)
        self.assertTrue(browser.nothing_ran())
        browser.screenshot("status-general")

        self.browser.follow("status/pport_en.html")
        browser.wait(lambda: "Printer emulation" in browser.text(), "the printer port page")
        text = browser.text()
        self.assertIn('Manufacturer Sim<b>ulated</b> "Co"', text)
        self.assertIn("Printer model <script>window.pwned=1</script>Printer", text)
        self.assertIn("Printer emulation PCL\nPOSTSCRIPT\n<i>X</i>", text)
        self.assertIn("Printer port OK", text)
        self.assertTrue(browser.nothing_ran())
        self.device.printer.command("paper-out on")
        try:
            def paper_empty():
                browser.frame("Main")
                browser.driver.find_element("css selector", 'input[value="Reload Page"]').click()
                return "Paper empty" in browser.script(RED_TEXTS_SCRIPT)
            browser.wait(paper_empty, "Paper empty in red", 30)
            browser.screenshot("status-pport")
        finally:
            self.device.printer.command("paper-out off")

        self.device.print_job(MARKUP_JOB_NAME, user="alice", host="lanhost")
        self.browser.follow("status/jobs_en.html")
        browser.wait(lambda: MARKUP_JOB_NAME in browser.text(), "the job in the history")
        self.assertIn("alice@lanhost", browser.text())
        self.assertTrue(browser.nothing_ran())
        browser.screenshot("status-jobs")
        job_list = board.path("/var/JobList.1")
        written = os.stat(job_list).st_mtime_ns
        browser.frame("Main")
        browser.driver.find_element("css selector", 'input[value="Clean up history"]').click()
        browser.wait(lambda: "/cgibin/clrhistory_en" in browser.script("return location.href") and
                     "Job History" in browser.text() and MARKUP_JOB_NAME not in browser.text(),
                     "the cleared history")
        self.assertNotEqual(os.stat(job_list).st_mtime_ns, written)
        with open(job_list, "rb") as f:
            self.assertEqual(job_records(f.read()), [])

    def test_pictures_languages_and_screenshots(self):
        browser = self.browser
        browser.get(f"{BASE}/")
        for frame, expected in FRAME_PICTURES.items():
            browser.frame(frame)
            browser.wait(lambda: all(complete for _, complete, _ in
                                     browser.script(PICTURES_SCRIPT)), f"the pictures of {frame}")
            pictures = {name: width for name, _, width in browser.script(PICTURES_SCRIPT)}
            self.assertEqual(pictures, expected, frame)
        browser.screenshot("frameset-en")

        browser.frame("Main")
        area = browser.driver.find_element("css selector", 'area[href="/index_de.html"]')
        browser.script("arguments[0].click()", area)
        browser.top()
        browser.wait(lambda: browser.driver.current_url.endswith("/index_de.html"), "index_de")
        browser.frame("links")
        browser.wait(lambda: "Startseite" in browser.text(), "the German navigation")
        browser.screenshot("frameset-de")

        browser.get(f"{BASE}/index_jp.html")
        browser.frame("links")
        browser.wait(lambda: "IPv6" in browser.text(), "the Japanese navigation")
        browser.screenshot("frameset-jp")

        browser.get(f"{LOGIN}/info")
        self.assertIn("General Information", browser.text())
        browser.screenshot("info")
        browser.get(f"{BASE}/action/update_en.html")
        self.assertIn("Standard Firmware Update", browser.text())
        browser.screenshot("action-update")

    def test_file_names_show_as_text(self):
        directory = self.device.board.path("/tmp/browser")
        os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, MARKUP_FILE_NAME), "w") as f:
            f.write("markup\n")
        browser = self.browser
        browser.get(f"{LOGIN}/info/dir?/tmp/browser")
        self.assertIn(MARKUP_FILE_NAME, browser.text())
        self.assertTrue(browser.nothing_ran())
        browser.driver.find_element("partial link text", '"file" #1').click()
        browser.wait(lambda: browser.text() == "markup", "the file")


@unittest.skipUnless(SAMPLE and shutil.which("chromedriver"),
                     "WEB_BLOCKS_SAMPLE names the sample writer; chromedriver is installed")
class FormBlocksTest(unittest.TestCase):
    """Pages built with the form blocks, loaded from files: what the browser submits."""

    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="psblocks", dir="/tmp")
        self.addCleanup(shutil.rmtree, self.directory)
        # The pages come from files; the browser still runs in a namespace of its own.
        self.namespace = Namespace("psblk")
        self.addCleanup(self.namespace.remove)
        self.browser = Browser(self.namespace.name)
        self.addCleanup(self.browser.quit)

    def sample(self, name, *arguments, root=None):
        environment = dict(os.environ, PRINTSRV_ROOT=root or self.directory)
        page = subprocess.run([SAMPLE, *arguments], capture_output=True, check=True,
                              env=environment).stdout.decode()
        self.assertEqual(tidy_errors(page), [], name)
        path = os.path.join(self.directory, f"{name}.html")
        with open(path, "w") as f:
            f.write(page)
        self.browser.get(f"file://{path}")
        return page

    def submitted(self, form, button):
        return [tuple(pair) for pair in self.browser.script(SUBMIT_SCRIPT, form, button)]

    def test_submit_rows_send_the_page_and_the_pressed_button(self):
        cases = [
            # back, next, keep; the button pressed; what the page's form sends
            (NO_PAGE, NO_PAGE, NO_PAGE, "Save", [("sys_name", "PS-1"), ("page", "39")]),
            (NO_PAGE, NO_PAGE, 43, "Save",
             [("sys_name", "PS-1"), ("page", "43"), ("S_K_P", "Save")]),
            (35, 40, NO_PAGE, "Continue",
             [("sys_name", "PS-1"), ("page", "39"), ("next", "40"), ("S_S_P", "Continue")]),
            (35, 40, NO_PAGE, "Save", [("sys_name", "PS-1"), ("page", "39"), ("next", "40")]),
            (NO_PAGE, 45, 43, "Save",
             [("sys_name", "PS-1"), ("page", "43"), ("S_K_P", "Save"), ("next", "45")]),
        ]
        for back, next_page, keep, button, sent in cases:
            name = f"submit-{back}-{next_page}-{keep}"
            self.sample(name, "submit", str(back), str(next_page), str(keep))
            self.assertEqual(self.submitted(0, button), sent, name)
            forms = self.browser.script(
                "return Array.from(document.forms).map(f => [f.getAttribute('action'), "
                "Array.from(f.elements).map(e => e.value)])")
            self.assertEqual(forms[0][0], "/cgibin/configure_en", name)
            self.assertNotIn("Reload Page", forms[0][1], name)
            self.assertEqual(forms[1], ["/config/tcp_en.html", ["Reload Page"]], name)
            if back != NO_PAGE:
                self.assertEqual(forms[2], ["/config/general_en.html", ["Back"]], name)
            self.assertEqual(len(forms), 3 if back != NO_PAGE else 2, name)

    def test_ipsec_file_rows_upload_or_delete(self):
        root = os.path.join(self.directory, "board")
        os.makedirs(os.path.join(root, "etc", "ipsec"))
        with open(os.path.join(root, "etc", "ipsec", "racoon.conf"), "w") as f:
            f.write("# racoon\n")
        self.sample("ipsec", "ipsec", root=root)
        forms = self.browser.script(
            "return Array.from(document.forms).map(f => [f.getAttribute('action'), f.method, "
            "f.enctype])")
        self.assertEqual(forms, [
            ["/cgibin/ipsec_files_en", "post", "multipart/form-data"],
            ["/cgibin/ipsec_files_en", "get", "application/x-www-form-urlencoded"],
            ["/cgibin/ipsec_files_en", "post", "multipart/form-data"]])
        self.assertEqual(self.submitted(0, "Load"), [("setkey_conf", "file")])
        self.assertEqual(self.submitted(1, "Delete"), [("delete", "/etc/ipsec/racoon.conf")])
        self.assertEqual(self.submitted(2, "Load"), [("psk_txt", "file")])


if __name__ == "__main__":
    unittest.main()

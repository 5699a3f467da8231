"""The mail and notification pages against the daemon on the simulated board, with a device
password and access control: curl and tidy for every page and the form applier's groups,
headless chromium for the mail page's round trip and the printer-event boxes. The forms are
saved with S_K_P (added to the page's form in the browser), so the daemon keeps running."""
import re
import shutil
import unittest
import urllib.parse

from test_web_config import records, stored
from testnet import DEVICE_ADDRESS
from web_support import BASE, Browser, Device, tidy_errors

PASSWORD = "Pa55word"
AUTH = ("-u", f"admin:{PASSWORD}")
LOGIN = f"http://admin:{PASSWORD}@{DEVICE_ADDRESS}"
PAGES = (["config/mail", "config/notify", "config/mailnf"] +
         [f"config/mailnf{n}" for n in range(1, 6)] + ["config/snmp"] +
         [f"config/snmp{n}" for n in range(1, 6)])

KEEP_AND_SAVE = """
const form = document.forms[0];
const keep = document.createElement('input');
keep.type = 'hidden'; keep.name = 'S_K_P'; keep.value = 'on';
form.appendChild(keep);
form.submit();
"""


class NotifyPagesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.device = Device([("passwd", PASSWORD), ("access_control", "on")], prefix="pswn")
        cls.addClassCleanup(cls.device.close)
        cls.board = cls.device.board

    def tearDown(self):
        self.device.check_healthy(self)

    def page(self, path):
        status, _, body = self.device.curl(*AUTH, f"{BASE}/{path}")
        self.assertEqual(status, "HTTP/1.0 200 OK", path)
        return body.decode()

    def configure(self, pairs):
        query = urllib.parse.urlencode(pairs + [("S_K_P", "on")])
        status, _, body = self.device.curl(*AUTH, f"{BASE}/cgibin/configure_en?{query}")
        self.assertEqual(status, "HTTP/1.0 200 OK")
        return body.decode()

    def test_every_page_passes_tidy(self):
        for page in PAGES:
            with self.subTest(page=page):
                text = self.page(f"{page}_en.html")
                self.assertEqual(tidy_errors(text), [])
                self.assertIn("cgibin/configure_en", text)
                # One printer port: no port links and no "Notification for".
                self.assertNotIn("Notification for", text)
        self.assertEqual(self.page("config/mail_en.html").count("METHOD=POST"), 1)

    def test_trap_pages_show_their_group(self):
        for page, group in (("snmp", 1), ("snmp1", 1), ("snmp2", 2), ("snmp5", 5)):
            text = self.page(f"config/{page}_en.html")
            self.assertIn(f'name="nf{group}_trap_mask1"', text, page)
            self.assertIn(f'NAME="nf{group}_trap_mask_begin"', text, page)
        for page, group in (("mailnf", 1), ("mailnf1", 2), ("mailnf5", 6)):
            self.assertIn(f'name="nf{group}_mail_mask2"', self.page(f"config/{page}_en.html"))
        self.configure([("nf_trap_ip2", "traps.example.org"), ("nf_trap_com2", "c<2>"),
                        ("page", "76")])
        text = self.page("config/snmp_en.html")
        self.assertIn('NAME="nf_trap_ip2" VALUE="traps.example.org"', text)
        self.assertIn('NAME="nf_trap_com2" VALUE="c&lt;2&gt;"', text)
        self.assertEqual(stored(self.board, "nf_trap_ip2"), "traps.example.org")

    def test_a_group_without_its_end_changes_nothing(self):
        before = records(self.board)
        self.configure([("nf2_mailing_begin", "on"), ("nf2_mail_mask1", "1"), ("page", "71")])
        self.configure([("nf2_trap_mask_begin", "on"), ("nf2_trap_mask2", "8"), ("page", "78")])
        self.assertEqual(records(self.board), before)
        self.configure([("nf2_trap_mask_begin", "on"), ("nf2_trap_mask2", "8"),
                        ("nf2_trap_mask2", "2"), ("nf2_trap_mask_end", "on"), ("page", "78")])
        self.assertEqual(stored(self.board, "nf2_trap_mask2"), "10")

    def test_check_mail_now(self):
        status, _, _ = self.device.curl(f"{BASE}/cgibin/pop3now_en")
        self.assertEqual(status, "HTTP/1.0 401 Unauthorized")
        text = self.page("cgibin/pop3now_en")
        self.assertIn('NAME="nf_pop3_srv"', text)
        self.assertIn('<FORM ACTION="/cgibin/pop3now_en" METHOD=GET>', text)
        status, _, _ = self.device.curl(*AUTH, "-H", "Origin: http://evil.example",
                                        f"{BASE}/cgibin/pop3now_en")
        self.assertEqual(status, "HTTP/1.1 403 Forbidden")

    @unittest.skipUnless(shutil.which("chromedriver"), "chromedriver is installed")
    def test_in_the_browser(self):
        browser = Browser(self.device.net.lan)
        self.addCleanup(browser.quit)
        driver = browser.driver

        def value(name):
            return driver.find_element("name", name).get_attribute("value")

        def fill(name, text):
            field = driver.find_element("name", name)
            field.clear()
            field.send_keys(text)

        def save():
            driver.execute_script(KEEP_AND_SAVE)
            browser.wait(lambda: driver.execute_script("return document.readyState") ==
                         "complete" and "nf_" in driver.page_source, "the page again")

        browser.get(f"{LOGIN}/config/mail_en.html")
        signature = value("nf_smtp_sign")
        self.assertIn("Serial:", signature)
        fill("nf_smtp_srv", "mail.example.org")
        fill("nf_smtp_port", "2525")
        driver.find_element("css selector", 'input[type=checkbox][name="nf_smtp_ssl"]').click()
        fill("nf_smtp_pwd", "Smtp-Secret")
        save()
        browser.wait(lambda: value("nf_smtp_srv") == "mail.example.org", "the server name")
        self.assertEqual(value("nf_smtp_port"), "2525")
        self.assertTrue(driver.find_element(
            "css selector", 'input[type=checkbox][name="nf_smtp_ssl"]').is_selected())
        self.assertEqual(value("nf_smtp_pwd"), "*****")
        self.assertEqual(stored(self.board, "nf_smtp_pwd"), "Smtp-Secret")
        # Saved as shown: the password stays. The default signature the page sends back is
        # the one mails carry already, which the parameter store does not record again.
        save()
        self.assertEqual(stored(self.board, "nf_smtp_pwd"), "Smtp-Secret")
        self.assertIsNone(stored(self.board, "nf_smtp_sign"))
        self.assertEqual(value("nf_smtp_sign"), signature)
        browser.screenshot("mail")

        browser.get(f"{LOGIN}/config/mailnf_en.html")
        for label in ("Paper jam", "Cover open"):
            box = driver.find_element(
                "xpath", f'//input[@name="nf1_mail_mask1"][following-sibling::text()[1]'
                         f'[starts-with(normalize-space(.), "{label}")]]')
            box.click()
        save()
        self.assertEqual(stored(self.board, "nf1_mail_mask1"), "9")
        browser.wait(lambda: len(driver.find_elements(
            "css selector", 'input[name="nf1_mail_mask1"]:checked')) == 2, "two boxes checked")
        browser.screenshot("mailnf")


if __name__ == "__main__":
    unittest.main()

"""Changes that another site asks a browser to make, and the password in the clear, end to
end: a page served from another address of the LAN (python's http.server) makes Debian's
chromium send GETs with images and a POST with a form to a device on its factory settings;
none changes anything, while the device's own form still does. curl shows the rest: the
password is taken only over HTTPS and by POST, and a rebound name (Host and Origin both a
foreign name) changes nothing."""
import os
import shutil
import subprocess
import tempfile
import unittest

from daemon import terminate, wait_until
from netup_support import stored
from simprinter import SIMPRINTER
from testnet import DEVICE_ADDRESS, LAN_ADDRESS
from web_support import BASE, Browser, Device

HTTPS = f"https://{DEVICE_ADDRESS}"
SITE = f"http://{LAN_ADDRESS}:8000"
# Three requests another site's page makes: an image over HTTPS without a Referer (the
# browser says "Sec-Fetch-Site: cross-site"), an image over HTTP (with the page as Referer)
# and a form's POST (with the page as Origin).
ATTACK = f"""<!DOCTYPE html><html><body>
<img referrerpolicy="no-referrer" onerror="window.done = (window.done || 0) + 1"
 src="{HTTPS}/cgibin/configure_en?sys_location=by-image&S_K_P=1">
<img onerror="window.done = (window.done || 0) + 1"
 src="{BASE}/cgibin/configure_en?sys_name=by-image&S_K_P=1">
<form id="post" method="POST" action="{BASE}/cgibin/configure_en" target="sink">
<input name="sys_contact" value="by-form"><input name="S_K_P" value="1"></form>
<iframe name="sink"></iframe>
<script>document.getElementById("post").submit();</script></body></html>"""


@unittest.skipUnless(SIMPRINTER and shutil.which("chromedriver"),
                     "SIMPRINTER names the simulated printer; chromedriver is installed")
class CrossSiteTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.device = Device([], prefix="psxs")
        cls.addClassCleanup(cls.device.close)
        cls.site = tempfile.mkdtemp(prefix="psxsite", dir="/tmp")
        cls.addClassCleanup(shutil.rmtree, cls.site, True)
        with open(os.path.join(cls.site, "attack.html"), "w") as f:
            f.write(ATTACK)
        server = cls.device.net.lan_popen(
            ["/usr/bin/python3", "-m", "http.server", "8000", "--bind", LAN_ADDRESS,
             "--directory", cls.site], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.addClassCleanup(terminate, server)
        wait_until(lambda: cls.device.net.lan_connects(LAN_ADDRESS, 8000), 20, "the other site")

    def tearDown(self):
        self.device.check_healthy(self)

    def test_a_page_of_another_site_changes_nothing_the_devices_own_form_does(self):
        browser = Browser(self.device.net.lan, ignore_certificate_errors=True)
        self.addCleanup(browser.quit)
        browser.get(f"{SITE}/attack.html")
        browser.wait(lambda: browser.script("return window.done") == 2, "the images' requests")
        # The form's answer, whatever it says, makes the frame the device's: another origin,
        # whose document the page may not touch.
        browser.wait(lambda: browser.script(
            "try { return !frames['sink'].document; } catch (error) { return true; }"),
            "the form's request")
        for key in ("sys_location", "sys_name", "sys_contact"):
            self.assertIsNone(stored(self.device.board, key), key)

        # The device's own page, submitted in the same browser, still changes the setting.
        browser.get(f"{BASE}/config/tcp_en.html")
        browser.driver.find_element("css selector", 'input[name="sys_location"]').send_keys(
            "by-own-form")
        browser.driver.find_element("css selector", 'input[type=submit]').click()
        browser.wait(lambda: "Print server is restarting." in browser.text(), "the answer")
        self.device.restarted(self)
        self.assertEqual(stored(self.device.board, "sys_location"), "by-own-form")

    def test_the_password_only_by_https_post_and_no_rebound_name(self):
        cases = [
            ("GET over HTTP", [f"{BASE}/cgibin/configure_en?passwd=by-get&page=39&S_K_P=1"],
             None),
            ("POST over HTTP", ["-d", "passwd=by-post&page=39&S_K_P=1",
                                f"{BASE}/cgibin/configure_en"], None),
            ("GET over HTTPS",
             ["-k", f"{HTTPS}/cgibin/configure_en?passwd=by-get&page=39&S_K_P=1"], None),
            ("a rebound name", ["-H", "Host: evil.example", "-H", "Origin: http://evil.example",
                                "-k", "-d", "passwd=rebound&page=39&S_K_P=1",
                                f"{HTTPS}/cgibin/configure_en"], None),
            ("POST over HTTPS", ["-k", "-d", "passwd=Taken-7&page=39&S_K_P=1",
                                 f"{HTTPS}/cgibin/configure_en"], "Taken-7"),
        ]
        for what, arguments, taken in cases:
            with self.subTest(what=what):
                status, _, body = self.device.curl(*arguments)
                self.assertEqual(stored(self.device.board, "passwd"), taken)
                if what == "a rebound name":
                    self.assertEqual(status, "HTTP/1.1 403 Forbidden")
                elif taken is None:
                    self.assertIn(b"<P>passwd</P>", body)


if __name__ == "__main__":
    unittest.main()

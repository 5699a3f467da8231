"""The wireless status page in a real browser on the simulated air: printsrvd joins the one
access point in range (a scripted WPA2-PSK access point, air_ap.py) over simair's nl80211
kernel, and Debian's chromium in the LAN namespace opens status/wavelan.html as a user would.
While its scan runs the page reloads itself every second; then it must settle on the network
list, whose one entry takes the user to the configuration page with its values."""
import shutil
import unittest

from daemon import PRINTSRVD, wait_until
from testnet import DEVICE_ADDRESS
from web_support import Browser
from wifi_air import SIMAIR, AirDevice
from wifi_scan_support import EVENT_WAIT, AccessPoints

PSK = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"
SETTINGS = [("wifi_mode", "1"), ("wifi_name", "Print Net"), ("wifi_encrypt", "6"),
            ("wifi_psk", PSK)]
OFFICE = {"name": "office", "bssid": "02:00:00:00:52:00", "freq": 2437, "ssid": "Print Net",
          "security": "wpa2-psk", "levels": {"wlan0": -40}, "assoc": {"psk": PSK}}

NETWORK_ROWS_SCRIPT = """
return Array.from(document.querySelectorAll('input[name=preset]'))
    .map(button => button.closest('tr').innerText.replace(/\\s+/g, ' ').trim());
"""


@unittest.skipUnless(PRINTSRVD and SIMAIR and shutil.which("chromedriver"),
                     "PRINTSRVD and SIMAIR name the programs; chromedriver is installed")
class StatusPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.device = AirDevice(SETTINGS, "psws", nl80211=True)
        cls.addClassCleanup(cls.device.close)
        AccessPoints(cls.device, [OFFICE])

    def setUp(self):
        # Connected: the LAN reaches the device's web server over wlan0.
        wait_until(lambda: self.device.net.lan_connects(DEVICE_ADDRESS, 80),
            EVENT_WAIT, "the web server over wlan0")
        self.browser = Browser(self.device.net.lan)
        self.addCleanup(self.browser.quit)

    def tearDown(self):
        self.device.check_healthy(self)

    def test_a_list_of_one_network_settles_and_leads_to_the_configuration(self):
        browser = self.browser
        browser.get(f"http://{DEVICE_ADDRESS}/status/wavelan_en.html")
        # One scan of its own, then the list: the page stops reloading itself.
        browser.wait(lambda: browser.script(NETWORK_ROWS_SCRIPT), "the network list", EVENT_WAIT)
        rows = browser.script(NETWORK_ROWS_SCRIPT)
        self.assertEqual(len(rows), 1, rows)
        self.assertIn("Print Net [WPA2-PSK-CCMP][ESS] Infrastructure[ 6/2437]", rows[0])
        self.assertEqual(browser.driver.find_elements("css selector", 'meta[http-equiv="Refresh"]'),
                         [])
        self.assertNotIn("Wifi scan in progress", browser.text())
        browser.screenshot("wifi_status")
        # Its button fills the configuration page with the network's values.
        browser.driver.find_element("css selector", 'input[name=preset][value="1"]').click()
        browser.wait(lambda: "/config/wavlan.html" in browser.script("return location.href"),
                     "the configuration page")
        self.assertEqual(browser.driver.find_element("name", "wifi_name").get_attribute("value"),
                         "Print Net")


if __name__ == "__main__":
    unittest.main()

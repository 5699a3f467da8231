"""The Wi-Fi control client end to end: printsrvd on a board whose wired port has no carrier and
whose wlan0 reaches the LAN, so bring-up chooses Wi-Fi; the supplicant's control socket is
played by the stand-in (wifi_standin.py), which records the order of the client's requests and
gives it scan results, events and replies no supplicant would send. curl and headless chromium
in the LAN namespace read the wireless pages; the board's LED log shows the end of a WPS run.
The network the client configures is read back from the supplicant itself in test_wifi_air.py;
the group owner's LED patterns, status line and push button run on the real supplicant in
test_wifi_p2p_go.py, the connection's patterns and signal in test_wifi_assoc_hostile.py."""
import html.parser
import unittest

from daemon import wait_until
from simprinter import SIMPRINTER
from testnet import DEVICE_ADDRESS
from web_support import BASE, Browser, Device, tidy_errors
from wifi_led import LED, led_log
from wifi_standin import WifiStandIn, element

HTTPS = f"https://{DEVICE_ADDRESS}"
WIFI_SETTINGS = [("wifi_name", "PrintNet")]
RSN = bytes.fromhex("0100000fac040100000fac040100000fac020100")



def wifi_device(test_class, prefix, hw_project):
    """A device on Wi-Fi with the stand-in supplicant, attached and configured."""
    holder = {}

    def supplicant(board):
        holder["supplicant"] = WifiStandIn(board.root)

    device = Device(WIFI_SETTINGS, prefix=prefix, hw_project=hw_project, wifi=True,
                    before_start=supplicant)
    test_class.addClassCleanup(device.close)
    test_class.addClassCleanup(lambda: test_class.supplicant.stop())
    test_class.device = device
    test_class.supplicant = holder["supplicant"]
    test_class.supplicant.wait_for(lambda requests: "AP_SCAN 1" in requests, 60,
                                   "the configuration")


class RowStyles(html.parser.HTMLParser):
    """The display style of every table row with an id."""

    def __init__(self):
        super().__init__()
        self.styles = {}

    def handle_starttag(self, tag, attributes):
        attributes = dict(attributes)
        if tag == "tr" and "id" in attributes:
            style = attributes.get("style") or ""
            self.styles[attributes["id"]] = "none" if "none" in style else "shown"


@unittest.skipUnless(SIMPRINTER, "SIMPRINTER names the simulated printer")
class WifiClientTest(unittest.TestCase):
    """One device of the hardware project with the Wi-Fi LED (304) for all of these tests,
    which run in the order of their numbers."""

    @classmethod
    def setUpClass(cls):
        wifi_device(cls, "pswf", 304)
        cls.board = cls.device.board

    def tearDown(self):
        self.device.check_healthy(self)

    def page(self, path, *arguments):
        return self.device.page(path, *arguments)

    def store(self, form):
        """Stores settings through the configuration form, keeping the device running."""
        status, _, _ = self.device.curl("--data", form + "&page=37&S_K_P=Save",
                                        f"{BASE}/cgibin/configure_en")
        self.assertEqual(status, "HTTP/1.0 200 OK")

    def test_1_bring_up_chose_wifi_and_configured_the_network(self):
        self.assertIn("Active Interface wlan0", self.device.daemon.text())
        requests = self.supplicant.recorded()
        start = requests.index("ATTACH")
        self.assertEqual(requests[start:start + 12], [
            "ATTACH", "ADD_NETWORK", "SET_NETWORK 0 priority 10", "SET_NETWORK 0 key_mgmt NONE",
            'SET_NETWORK 0 ssid "PrintNet"', "SET_NETWORK 0 scan_ssid 1",
            "SET device_name PS-5E1001", "SET device_type 1-0050F204-1", "P2P_GROUP_ADD", "SCAN",
            "ENABLE_NETWORK 0", "AP_SCAN 1"])

    def test_2_site_survey(self):
        self.supplicant.clear()
        first = self.page("status/wavelan_en.html")
        self.assertIn("Please wait 5s", first)
        self.assertRegex(first, r'<META HTTP-EQUIV="Refresh" content="1; url=[^"]*/status/'
                                r'wavelan_en\.html">')
        self.supplicant.wait_for(lambda requests: "SCAN" in requests, 10, "SCAN")
        self.supplicant.add_bss("02:00:00:00:01:00", 1, ssid="<b>x</b>", freq=2437, level=-50,
                                flags="[WPA2-PSK-CCMP][ESS]",
                                ie=element(0, "<b>x</b>") + element(48, RSN))
        self.supplicant.add_bss("02:00:00:00:02:00", 2, ssid="Cell", freq=2412, level=-70,
                                flags="[IBSS]")
        self.supplicant.add_bss("02:00:00:00:03:00", 3, ssid="Shop", freq=5180, level=-60,
                                flags="[WEP][ESS]")
        wait_until(lambda: "Please wait" not in self.page("status/wavelan_en.html"), 10,
                   "the end of the scan")
        listing = self.page("status/wavelan_en.html")
        self.assertNotIn("Refresh", listing)
        self.assertIn("<td>&lt;b&gt;x&lt;/b&gt;<td>[WPA2-PSK-CCMP][ESS]<td>Infrastructure[ 6/2437]"
                      "</tr>", listing)
        self.assertNotIn("<b>x</b>", listing)
        self.assertIn('<td style="text-align:center;font-size:small;color:darkgrey "> 2 </td>',
                      listing)
        self.assertIn("<td>Cell<td>[IBSS]<td>AdHoc [ 1/2412]</tr>", listing)
        self.assertIn("<td>Shop<td>[WEP][ESS]<td>Infrastructure[36/5180]</tr>", listing)
        self.assertEqual(listing.count('name="preset"'), 2)
        # The statistics block shows the elements, escaped.
        statistics = self.page("info/net.html")
        self.assertIn("BSSID/SSID:  02:00:00:00:01:00/&lt;b&gt;x&lt;/b&gt;", statistics)
        self.assertIn("Capabilities:01(PreAuth:1 NoPair:0 PTKCnt:0 GTKtCnt:0)", statistics)

        # ?preset=3 fills the form from the third entry: WEP with shared key, no keys.
        filled = self.page("config/wavlan_en.html?preset=3")
        self.assertIn('<OPTION VALUE="1" SELECTED>Infrastructure', filled)
        self.assertIn('<OPTION VALUE="2" SELECTED>WEP (Shared Key)', filled)
        self.assertIn('<INPUT NAME="wifi_name" VALUE="Shop"', filled)
        self.assertIn('<INPUT NAME="wifi_psk" VALUE=""', filled)
        first_entry = self.page("config/wavlan_en.html?preset=1")
        self.assertIn('VALUE="&lt;b&gt;x&lt;/b&gt;"', first_entry)
        self.assertIn('<OPTION VALUE="9" SELECTED>WPA (AUTO)', first_entry)
        unfilled = self.page("config/wavlan_en.html?preset=9")
        self.assertIn('<INPUT NAME="wifi_name" VALUE="PrintNet"', unfilled)
        for name, page in (("status", listing), ("filled", filled), ("stored", unfilled)):
            self.assertEqual(tidy_errors(page), [], name)

        self.supplicant.remove_bss("02:00:00:00:02:00", 2)
        wait_until(lambda: "Cell" not in self.page("status/wavelan_en.html"), 10,
                   "the entry to go")
        self.assertIn("<td>Shop<td>", self.page("status/wavelan_en.html"))
        self.supplicant.clear()
        scanned = self.page("cgibin/scanwifi_en")
        self.assertIn("Please wait 5s", scanned)
        self.assertIn("SCAN", self.supplicant.recorded())

    def test_3_authentication_page_is_https_only(self):
        status, _, _ = self.device.curl(f"{BASE}/config/authenticate_en.html")
        self.assertTrue(status.endswith(" 403 Forbidden"), status)
        status, _, body = self.device.curl("-k", f"{HTTPS}/config/authenticate_en.html")
        self.assertEqual(status, "HTTP/1.0 200 OK")
        self.assertIn('<OPTION VALUE="3" >MD5', body.decode())  # a device with Wi-Fi
        self.assertEqual(tidy_errors(body.decode()), [])

    def rows_after_precheck(self, browser):
        """The rows' display after the page's own scripts ran, from chromium's DOM (the
        page read again, not from the browser's cache)."""
        browser.driver.execute_cdp_cmd("Network.clearBrowserCache", {})
        browser.get(f"{BASE}/config/wavlan_en.html")
        parser = RowStyles()
        parser.feed(browser.driver.page_source)
        return parser.styles

    def test_4_rows_the_scripts_leave(self):
        wep = ["wepkeyid", "wepkeyas", "wepkey1", "wepkey2", "wepkey3", "wepkey4"]
        eap = ["wifi_auth_user", "wifi_auth_pass", "wifi_auth_opt", "wifi_auth_inner",
               "wifi_auth_ano", "wifi_auth_add"]
        network = ["wifi_ssid", "wifi_roaming", "wifihr", "wifi_enc", "wifi_authhr", "wifi_auth"]
        cases = [
            ("SoftAp: the mode alone", "wifi_mode=4&wifi_encrypt=2", []),
            ("WEP with shared key", "wifi_mode=1&wifi_encrypt=2", network + wep),
            ("WPA2 with EAP ---", "wifi_mode=1&wifi_encrypt=6", network + ["wifi_psk"]),
        ]
        browser = Browser(self.device.net.lan)
        self.addCleanup(browser.quit)
        for name, form, shown in cases:
            with self.subTest(name):
                self.store(form)
                styles = self.rows_after_precheck(browser)
                self.assertEqual(sorted(styles), sorted(network + wep + ["wifi_psk"] + eap))
                self.assertEqual(sorted(row for row, style in styles.items()
                                        if style == "shown"), sorted(shown))

    def test_5_a_wps_timeout_on_a_station_turns_the_led_off(self):
        # (The group owner's patterns, and its timeout's, show on the air in
        # test_wifi_p2p_go.py; the connection's in test_wifi_assoc_hostile.py.)
        self.store("wifi_mode=1")
        before = len(led_log(self.board))
        self.supplicant.event("WPS-TIMEOUT Requested operation timed out")
        wait_until(lambda: len(led_log(self.board)) > before, 10, "the LED after WPS-TIMEOUT")
        self.assertEqual(led_log(self.board)[before:], [LED["off"]])


@unittest.skipUnless(SIMPRINTER, "SIMPRINTER names the simulated printer")
class WifiBadSupplicantTest(unittest.TestCase):
    """The pages keep serving whatever the supplicant says, and when it is gone."""

    @classmethod
    def setUpClass(cls):
        wifi_device(cls, "pswb", 303)

    def serving(self, path="status/wavelan_en.html"):
        status, _, body = self.device.curl(f"{BASE}/{path}")
        self.assertEqual(status, "HTTP/1.0 200 OK")
        self.device.check_healthy(self)
        return body.decode("utf-8", errors="replace")

    def test_bad_input_then_no_supplicant_then_a_restart(self):
        supplicant = self.supplicant
        supplicant.add_bss("02:00:00:00:0a:00", 10, ssid="Odd", ie="00034142434")  # odd hex
        supplicant.add_bss("02:00:00:00:0b:00", 11, ie="00ff41424344")  # longer than its bytes
        supplicant.add_bss("02:00:00:00:0c:00", 12,
                           ie=element(48, b"\x01\x00\x00\x0f\xac\x04\x09\x00") + "dd05")
        long_ie = element(221, b"\x00" * 255) * 7
        supplicant.bss["02:00:00:00:0d:00"] = (b"bssid=02:00:00:00:0d:00\nie=" +
                                              long_ie.encode())[:4095]
        supplicant.event("CTRL-EVENT-BSS-ADDED 13 02:00:00:00:0d:00")
        supplicant.status = (b"wpa_state=<COMPLETED>\n" + b"x" * 4095)[:4095]
        for garbage in (b"", b"<3>", b"<3>CTRL-EVENT-BSS-ADDED", b"<3>CTRL-EVENT-BSS-ADDED 1 ",
                        b"<3>CTRL-EVENT-BSS-REMOVED 99999999999999999999 zz",
                        b"<3>WPS-CRED-RECEIVED", bytes(range(256)) * 4, b"<" * 4095,
                        b"<3>CTRL-EVENT-BSS-ADDED 7 " + b"\xff" * 100):
            supplicant.raw(garbage)
        supplicant.wait_for(lambda requests: "BSS 02:00:00:00:0d:00" in requests, 20, "BSS")
        page = self.serving()
        self.assertIn("&lt;COMPLETED&gt;", page)
        wait_until(lambda: "Please wait" not in self.serving(), 15, "the end of the scan")
        self.assertIn("Odd", self.serving())
        statistics = self.serving("info/net.html")
        self.assertIn("Odd", statistics)
        self.assertIn("RSN Ver.1.0 GrpCiphers:4(CCMP)", statistics)
        self.assertIsNone(self.device.daemon.poll())

        # The supplicant goes away: each page waits for it as long as the client tries to reach
        # it, then shows what it has.
        supplicant.stop()
        page = self.serving()
        self.assertIn("<TR><TD>Connection Status</TD><TD></TD></TR>", page)
        self.serving("info/net.html")

        # It comes back: the next request reaches it again.
        type(self).supplicant = WifiStandIn(self.device.board.root)
        self.supplicant.status = b"wpa_state=BACK\n"
        self.assertIn("<TD>BACK</TD>", self.serving())

        # A restart stops the supplicant thread and waits for it: the daemon ends at once.
        status, _, _ = self.device.curl(f"{BASE}/cgibin/restart_en")
        self.assertEqual(status, "HTTP/1.0 200 OK")
        self.assertEqual(self.device.daemon.wait(30), 1)


if __name__ == "__main__":
    unittest.main()

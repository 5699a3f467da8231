"""The WPS and Wi-Fi Direct commands end to end: printsrvd-air in the Wi-Fi test network, its
supplicant on simair's test radio, driven by a Python client over the control sockets.

On a station: the PIN check and a fresh PIN answer from the supplicant itself (the test computes
the checksum on its own); PIN enrolment answers its PIN; what needs an access point or a Wi-Fi
Direct group answers FAIL; hundreds of malformed requests leave the thread answering. On a
group owner the print server's own group requests (P2P_GROUP_ADD, and the push button's
P2P_GROUP_REMOVE) are refused: its network is still enabled, the LED keeps the group owner's
pattern, and the push button runs WPS push button on the station instead."""
import random
import re
import time
import unittest

from daemon import event_deadline
from wifi_air import (GLOBAL_SOCKET, IFACE_SOCKET, PRINTSRVD_AIR, SIMAIR, AirTestCase,
                      start_air_device)
from wifi_led import LED, led_log

STATION_SETTINGS = [("wifi_mode", "1"), ("wifi_name", "Print Net"), ("wifi_encrypt", "6"),
                    ("wifi_psk", "secret passphrase")]
GROUP_OWNER_SETTINGS = [("wifi_mode", "4"), ("wifi_name", "Shop")]


# Every reply a malformed WPS or Wi-Fi Direct request may get.
ANY_REPLY = re.compile(r"(OK|FAIL(-[A-Z]+)*|UNKNOWN COMMAND)\n|\d{4}|\d{8}")

WORDS = ["WPS_PBC", "WPS_PBC ", "WPS_PIN ", "WPS_CHECK_PIN ", "WPS_CANCEL", "WPS_REG ",
         "WPS_AP_PIN ", "P2P_FIND", "P2P_FIND ", "P2P_STOP_FIND", "P2P_ASP_PROVISION ",
         "P2P_ASP_PROVISION_RESP ", "P2P_CONNECT ", "P2P_LISTEN ", "P2P_GROUP_REMOVE ",
         "P2P_GROUP_ADD ", "P2P_GROUP_MEMBER ", "P2P_PROV_DISC ", "P2P_GET_PASSPHRASE",
         "P2P_SERV_DISC_REQ ", "P2P_SERV_DISC_CANCEL_REQ ", "P2P_SERV_DISC_RESP ",
         "P2P_SERV_DISC_EXTERNAL ", "P2P_SERVICE_ADD ", "P2P_SERVICE_DEL ", "P2P_SERVICE_REP ",
         "P2P_REJECT ", "P2P_INVITE ", "P2P_PEER ", "P2P_SET ", "P2P_UNAUTHORIZE ",
         "P2P_PRESENCE_REQ ", "P2P_EXT_LISTEN ", "P2P_REMOVE_CLIENT ", "P2P_LO_START "]
PIECES = ["", " ", "  ", "\t", "=", "-", ",", ":", "'", "\\'", "\"", "any", "get", "set",
          "random", "disable", "FIRST", "NEXT-", "iface=", "group=", "persistent",
          "persistent=", "persistent=-1", "02:00:00:00:02:00", "02:00:00:00:02", "02:00:00:00:02:0g",
          "00:00:00:00:00:00", "freq=", "freq=-5", "freq2=-1", "max_oper_chwidth=60", "ht40",
          "go_intent=99", "seek=", "type=social", "dev_type=1-0050F204", "dev_id=zz",
          "delay=-1", "pin", "pbc", "p2ps", "display", "12345", "1234-5670", "123456789",
          "info='", "adv_id=ffffffffff", "session=", "adv_mac=", "cpt=UDP:MAC:UDP", "cpt=TCP",
          "tstCap=1ff", "status=-", "svc_info='x", "asp", "upnp", "bonjour", "10", "0b5",
          "noa", "0,0,10", "listen_channel", "disallow_freq", "2412-", "client_apsd", "1,2,",
          "%s%n%x", "9" * 30, "4294967296", "-2147483649", "\u00e9"]


def checksum_digit(seven):
    """The WPS checksum of seven digits: weights 3 and 1 from the left, and the digit that makes
    the weighted sum a multiple of ten."""
    total = sum(int(digit) * (3 if index % 2 == 0 else 1) for index, digit in enumerate(seven))
    return (10 - total % 10) % 10


def malformed_requests(count, seed=48):
    """WPS and Wi-Fi Direct command words with tails of options and garbage, some long."""
    rng = random.Random(seed)
    for _ in range(count):
        tail = "".join(rng.choice(PIECES) + rng.choice(["", " "])
                       for _ in range(rng.randint(0, 7)))
        if rng.random() < 0.05:
            tail += "x" * rng.randint(100, 3900)
        yield (rng.choice(WORDS) + tail)[:4000]


def air_ready():
    return PRINTSRVD_AIR and SIMAIR


@unittest.skipUnless(air_ready(), "PRINTSRVD_AIR and SIMAIR name the programs")
class StationCommandsTest(AirTestCase):
    """A WPA2 station; the tests run in the order of their numbers."""

    @classmethod
    def setUpClass(cls):
        start_air_device(cls, STATION_SETTINGS, "pswk", "Print Net")

    def test_1_pin_check(self):
        cases = [
            ("11111115", "11111115"),
            ("1111-1115", "11111115"),
            (" 3141 5927 ", "31415927"),
            ("5550-123 1", "55501231"),
            ("1111-1116", "FAIL-CHECKSUM\n"),
            ("31415920", "FAIL-CHECKSUM\n"),
            ("1234", "1234"),
            ("12-34", "1234"),
            ("12 34", "1234"),
            ("123", "FAIL\n"),
            ("123456789", "FAIL\n"),
            ("1234-5678-9", "FAIL\n"),
            ("12345", "FAIL\n"),
            ("", "FAIL\n"),
        ]
        for pin, reply in cases:
            with self.subTest(pin):
                self.assertEqual(self.request("WPS_CHECK_PIN " + pin), reply)
        # The global socket routes it to the interface.
        self.assertEqual(self.request("IFNAME=wlan0 WPS_CHECK_PIN 1111 1115", GLOBAL_SOCKET),
                         "11111115")

    def test_2_fresh_pins(self):
        pins = set()
        for _ in range(10):
            pin = self.request("WPS_PIN get")
            self.assertRegex(pin, r"^\d{8}$")
            self.assertEqual(int(pin[7]), checksum_digit(pin[:7]), pin)
            pins.add(pin)
        self.assertGreater(len(pins), 1, "the same PIN every time")
        # Enrolment with a PIN starts on the station: it answers the PIN it uses.
        for text, answer in (("WPS_PIN any", r"^\d{8}$"), ("WPS_PIN any 11111115", r"^11111115$"),
                             ("WPS_PIN 02:00:00:00:01:00", r"^\d{8}$")):
            with self.subTest(text):
                self.assertRegex(self.request(text), answer)
        self.assertEqual(self.request("WPS_CANCEL"), "OK\n")

    def test_3_what_needs_an_access_point_or_a_group(self):
        cases = [
            ("WPS_AP_PIN get", "FAIL\n"),
            ("WPS_AP_PIN random", "FAIL\n"),
            ("WPS_AP_PIN set 12345670", "FAIL\n"),
            ("P2P_GET_PASSPHRASE", "FAIL\n"),
            ("P2P_GROUP_ADD max_oper_chwidth=60", "FAIL\n"),
            ("P2P_GROUP_ADD freq=2437 ht40", "FAIL\n"),
            ("P2P_GROUP_MEMBER 02:00:00:00:02:00", "FAIL\n"),
            ("P2P_CONNECT 02:00:00:00:02:00 pbc", "FAIL\n"),
            ("WPS_CANCEL", "OK\n"),
            ("P2P_STOP_FIND", "OK\n"),
        ]
        for text, reply in cases:
            with self.subTest(text):
                self.assertEqual(self.request(text), reply)

    def test_4_malformed_requests_leave_the_thread_answering(self):
        for number, text in enumerate(malformed_requests(500)):
            where = GLOBAL_SOCKET if number % 5 == 0 else IFACE_SOCKET
            if where == GLOBAL_SOCKET:
                text = "IFNAME=wlan0 " + text
            reply = self.request(text, where)
            self.assertIsNotNone(ANY_REPLY.fullmatch(reply), f"{text[:80]!r}: {reply[:80]!r}")
        self.assertEqual(self.request("PING"), "PONG\n")
        self.assertEqual(self.request("WPS_CHECK_PIN 1111-1115"), "11111115")
        self.assertEqual(self.request("GET_NETWORK 0 ssid"), '"Print Net"')
        self.assertEqual(self.request("PING", GLOBAL_SOCKET), "PONG\n")


@unittest.skipUnless(air_ready(), "PRINTSRVD_AIR and SIMAIR name the programs")
class GroupOwnerFailureBranchTest(AirTestCase):
    """A group owner on the hardware project with the Wi-Fi LED and the push button; the tests
    run in the order of their numbers."""

    @classmethod
    def setUpClass(cls):
        # The print server enables its network after its P2P_GROUP_ADD.
        start_air_device(cls, GROUP_OWNER_SETTINGS, "pswo", "Shop", hw_project=304)
        cls.board = cls.device.board

    def test_1_the_refused_group_leaves_the_configuration_and_the_led(self):
        self.assertEqual(self.request("P2P_GROUP_ADD"), "FAIL\n")
        self.assertEqual(self.request("GET_NETWORK 0 disabled"), "0")
        self.assertEqual(self.request("GET device_name"), "PS-5E1001")
        # The LED shows the group owner from the start; a refused request switches it off only
        # while it shows the search, so it stays.
        log = led_log(self.board)
        self.assertEqual(log[:1], [LED["group owner"]])
        self.assertNotIn(LED["off"], log)

    def press_until_heard(self, what):
        """Presses the push button until the supplicant hears the press: each press asks
        "AP_SCAN 1" first, and the test set 0 before. A press while the last one's requests are
        still out is ignored by the print server, so it presses again."""
        self.assertEqual(self.request("AP_SCAN 0"), "OK\n")
        self.assertEqual(self.request("GET ap_scan"), "0")
        deadline = event_deadline(300)
        while time.monotonic() < deadline:
            with open(self.board.path("/dev/button0"), "w") as button:
                button.write("0")
            # Its own short window, not an event's wait: an ignored press is pressed again.
            pressed_at = time.monotonic()
            while time.monotonic() < pressed_at + 10:
                if self.request("GET ap_scan") == "1":
                    return
                time.sleep(0.1)
        self.fail(f"the supplicant never heard {what}")

    def test_2_a_press_runs_push_button_on_the_station(self):
        before = len(led_log(self.board))
        self.press_until_heard("the press")
        # The group never started, so the press runs push button on the station: the LED
        # shows the search and the supplicant holds the temporary WPS network.
        deadline = event_deadline(60)
        while time.monotonic() < deadline:
            if (LED["wps"] in led_log(self.board)[before:] and
                    self.request("GET_NETWORK 1 key_mgmt") == "WPS"):
                break
            time.sleep(0.1)
        self.assertIn(LED["wps"], led_log(self.board)[before:])
        self.assertEqual(self.request("GET_NETWORK 1 key_mgmt"), "WPS")
        self.assertEqual(self.request("P2P_GROUP_REMOVE wlan0"), "FAIL\n")
        self.assertEqual(self.request("WPS_CANCEL"), "OK\n")


if __name__ == "__main__":
    unittest.main()

"""The supplicant thread end to end: printsrvd-air in the Wi-Fi test network, its supplicant
on the simulated air's test radio, read back by a Python client over the control sockets.
The print server's Wi-Fi client configures its network from the parameters; the supplicant
shows it field by field, and answers the status, settings and capability requests and every
bad request as the control protocol says."""
import os
import signal
import subprocess
import unittest

from daemon import wait_until
from wifi_air import (BANNER, GLOBAL_SOCKET, IFACE_SOCKET, PRINTSRVD_AIR, SIMAIR, AirDevice,
                      AirTestCase, start_air_device)

PSK = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"
WPA2_SETTINGS = [("wifi_mode", "1"), ("wifi_name", "Print Net"), ("wifi_encrypt", "6"),
                 ("wifi_psk", PSK), ("wifi_roaming", "on")]
# A group owner with WEP keys (the second, in hex, transmits) and PEAP.
GROUP_OWNER_SETTINGS = [("wifi_mode", "4"), ("wifi_name", "Shop"), ("wifi_encrypt", "1"),
                        ("wifi_wepkey2", "0x0102030405"), ("wifi_keyid", "2"),
                        ("eap_auth_type", "6"), ("eap_auth_name", "printer"),
                        ("eap_auth_pwd", "secret"), ("eap_auth_inner", "2"),
                        ("eap_auth_opt", "2"), ("eap_auth_anonymous_name", "anon")]


def air_ready():
    return PRINTSRVD_AIR and SIMAIR


@unittest.skipUnless(air_ready(), "PRINTSRVD_AIR and SIMAIR name the programs")
class Wpa2NetworkTest(AirTestCase):
    """A WPA2-PSK station with a raw key and roaming; the tests run in the order of their
    numbers."""

    @classmethod
    def setUpClass(cls):
        # The print server enables its network once every field is set.
        start_air_device(cls, WPA2_SETTINGS, "pswa", "Print Net")

    def test_1_thread_started_once_with_its_sockets_and_radio(self):
        self.assertEqual(self.device.daemon.text().count(BANNER), 1)
        for path in (IFACE_SOCKET, GLOBAL_SOCKET):
            self.assertTrue(self.device.board.exists(path), path)
        # simair knows the radio wlan0 (a radio it does not know cannot move).
        self.assertEqual(self.device.air_command("freq wlan0 2412"), "OK")
        self.assertEqual(self.device.air_command("freq wlan7 2412"), "FAIL")

    def test_2_network_read_back_field_by_field(self):
        expected = {"ssid": '"Print Net"', "scan_ssid": "1", "priority": "10",
                    "key_mgmt": "WPA-PSK", "group": "CCMP", "pairwise": "CCMP", "proto": "RSN",
                    "psk": "*", "bgscan": '"simple:30:-65:300"', "mode": "0", "disabled": "0"}
        for field, value in expected.items():
            with self.subTest(field):
                self.assertEqual(self.request(f"GET_NETWORK 0 {field}"), value)
        self.assertEqual(self.request("GET_NETWORK 0 wep_key0"), "FAIL\n")
        self.assertEqual(self.request("GET_NETWORK 1 ssid"), "FAIL\n")
        self.assertEqual(self.request("LIST_NETWORKS"),
                         "network id / ssid / bssid / flags\n0\tPrint Net\tany\t\n")
        self.assertEqual(self.request("GET ap_scan"), "1")

    def test_3_status_dump_get_and_log_level(self):
        status = self.request("STATUS")
        lines = dict(line.split("=", 1) for line in status.splitlines())
        # The enabled network is searched for: no access point has it here.
        self.assertIn(lines["wpa_state"], ("SCANNING", "DISCONNECTED"))
        self.assertEqual(lines["address"], self.device.mac_of("wlan0"))
        self.assertEqual(lines["ip_address"], "192.0.2.10")
        self.assertRegex(lines["uuid"], r"^[0-9a-f]{8}-([0-9a-f]{4}-){3}[0-9a-f]{12}$")
        self.assertTrue(status.startswith("wpa_state="), status)
        dump = self.request("DUMP")
        self.assertTrue(dump.startswith("ctrl_interface=/var/wifi\nctrl_interface_group=null\n"),
                        dump[:200])
        self.assertIn("\nbss_max_count=200\n", dump)
        self.assertTrue(dump.endswith("ftm_initiator=0\n"))
        for name, value in (("ctrl_interface", "/var/wifi"), ("version", "2.6"),
                            ("p2p_go_intent", "7"), ("bss_expiration_age", "180")):
            with self.subTest(name):
                self.assertEqual(self.request(f"GET {name}"), value)
        self.assertRegex(self.request("GET tls_library"),
                         r"^OpenSSL build=OpenSSL \d\S* .* run=OpenSSL \d")
        self.assertEqual(self.request("GET country"), "FAIL\n")
        self.assertEqual(self.request("LOG_LEVEL"), "Current level: EXCESSIVE\nTimestamp: 0\n")
        self.assertEqual(self.request("LOG_LEVEL INFO"), "OK\n")
        self.assertEqual(self.request("LOG_LEVEL"), "Current level: INFO\nTimestamp: 0\n")
        self.assertEqual(self.request("LOG_LEVEL EXCESSIVE"), "OK\n")

    def test_4_capabilities_are_the_test_radios(self):
        cases = {
            "pairwise": "CCMP TKIP", "group": "CCMP TKIP WEP104 WEP40", "group_mgmt": "",
            "key_mgmt": "NONE IEEE8021X WPA-EAP WPA-PSK", "proto": "RSN WPA",
            "auth_alg": "OPEN SHARED", "modes": "",
            "eap": "MD5 TLS MSCHAPV2 PEAP TTLS GTC OTP LEAP FAST WSC",
            "channels": "Mode[G] Channels: 1 2 3 4 5 6 7 8 9 10 11 12 13\n"
                        "Mode[A] Channels: 36 40 44 48\n",
            "pairwise strict": "CCMP TKIP", "pairwise lax": "FAIL\n", "speed": "FAIL\n"}
        for field, reply in cases.items():
            with self.subTest(field):
                self.assertEqual(self.request(f"GET_CAPABILITY {field}"), reply)
        frequencies = self.request("GET_CAPABILITY freq")
        self.assertIn("Mode[G] Channels:\n 1 = 2412 MHz\n", frequencies)
        self.assertTrue(frequencies.endswith(" 48 = 5240 MHz\n"), frequencies)

    def bad_requests(self):
        """Malformed requests with what each answers."""
        return [
            ('SET_NETWORK 0 ssid "unbalanced', "FAIL\n"),
            ("SET_NETWORK 0 ssid 4142434", "FAIL\n"),
            ('SET_NETWORK 0 id_str "' + "x" * 4000 + '"', "OK\n"),
            ("SET_NETWORK 0 ssid " + "41" * 2000, "FAIL\n"),
            ('SET_NETWORK -1 ssid "x"', "FAIL\n"),
            ('SET_NETWORK 99999 ssid "x"', "FAIL\n"),
            ('SET_NETWORK x ssid "x"', "FAIL\n"),
            ("DISABLE_NETWORK x", "FAIL\n"),
            ("ENABLE_NETWORK -1", "FAIL\n"),
            ("REMOVE_NETWORK 99999", "FAIL\n"),
            ("GET_NETWORK x ssid", "FAIL\n"),
            ("SET_NETWORK 0 no_such_field 1", "FAIL\n"),
            ("GET_NETWORK 0 no_such_field", "FAIL\n"),
            ("SET ", "FAIL\n"),
            ("SET device_name", "FAIL\n"),
            ("SET no_such_setting 1", "FAIL\n"),
            ("GET_CRED x realm", "FAIL\n"),
            ("GET_CAPABILITY " + "p" * 4000, "FAIL\n"),
            ("BSSID 0 zz:zz", "FAIL\n"),
            ("LOG_LEVEL nonsense", "FAIL\n"),
            ("x" * 4000, "UNKNOWN COMMAND\n"),
            ("ping", "UNKNOWN COMMAND\n"),
            ("PING", "PONG\n"),
        ]

    def test_5_bad_requests_keep_the_thread_answering_with_flat_memory(self):
        requests = self.bad_requests()
        for text, reply in requests:
            with self.subTest(text[:40]):
                self.assertEqual(self.request(text), reply)
        # A datagram over the limit is refused whole, never cut and stored.
        self.assertEqual(self.request('SET_NETWORK 0 id_str "' + "y" * 5000 + '"'), "FAIL\n")
        self.assertEqual(self.request("GET_NETWORK 0 id_str"), '"' + "x" * 4000 + '"')

        def round_of_requests():
            for text, _ in requests:
                self.request(text)
            self.request("ADD_NETWORK")
            self.request("REMOVE_NETWORK 1")

        for _ in range(10):
            round_of_requests()
        settled = self.device.rss_kb()
        for _ in range(40):
            round_of_requests()
        grown = self.device.rss_kb() - settled
        self.assertLess(grown, 2048, f"the daemon grew by {grown} kB over 40 rounds")
        self.assertEqual(self.request("PING"), "PONG\n")
        self.assertEqual(self.request("GET_NETWORK 0 ssid"), '"Print Net"')


@unittest.skipUnless(air_ready(), "PRINTSRVD_AIR and SIMAIR name the programs")
class GroupOwnerNetworkTest(AirTestCase):
    """The group-owner mode with WEP keys and PEAP: what the supplicant takes now, and what
    waits for Wi-Fi Direct."""

    @classmethod
    def setUpClass(cls):
        start_air_device(cls, GROUP_OWNER_SETTINGS, "pswg", "Shop")

    def test_network_and_device_settings(self):
        expected = {
            "ssid": '"Shop"', "key_mgmt": "IEEE8021X", "eapol_flags": "3", "scan_ssid": "1",
            "wep_key1": "*", "wep_tx_keyidx": "1", "priority": "5", "identity": '"printer"',
            "password": "*", "phase1": '"peaplabel=1"', "phase2": '"auth=MSCHAPV2"',
            "anonymous_identity": '"anon"',
            # The group of a WEP network keeps no cipher.
            "group": "FAIL\n", "eap": "PEAP", "wep_key0": "FAIL\n", "mode": "0"}
        for field, value in expected.items():
            with self.subTest(field):
                self.assertEqual(self.request(f"GET_NETWORK 0 {field}"), value)
        self.assertEqual(self.request("GET device_name"), "PS-5E1001")
        # The device type has no text form; the status shows the configured UUID.
        self.assertEqual(self.request("GET device_type"), "FAIL\n")
        self.assertEqual(self.request("P2P_GROUP_ADD"), "FAIL\n")
        self.assertIn("\nuuid=00000000-0000-0000-0000-000000000000\n", self.request("STATUS"))


@unittest.skipUnless(air_ready(), "PRINTSRVD_AIR and SIMAIR name the programs")
class StopTest(unittest.TestCase):
    """printsrvd-air is started by hand, so SIGTERM ends it, as it ends other programs, also
    once its supplicant thread runs (whose loop takes SIGTERM for its own stop)."""

    def test_sigterm_ends_it_and_its_daemon(self):
        device = AirDevice(WPA2_SETTINGS, "pswt")
        self.addCleanup(device.close)
        started = device.daemon
        # The program and whatever processes it started.
        processes = [str(started.process.pid)] + subprocess.run(
            ["pgrep", "-P", str(started.process.pid)], capture_output=True, text=True).stdout.split()
        started.signal(signal.SIGTERM)
        self.assertEqual(started.wait(30), -signal.SIGTERM)
        wait_until(lambda: not any(os.path.exists(f"/proc/{pid}") for pid in processes), 30,
                   "the end of all its processes")


if __name__ == "__main__":
    unittest.main()

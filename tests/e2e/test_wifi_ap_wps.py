"""WPS on the device's access point over the air: printsrvd over simair's nl80211 kernel with
a WPA2-PSK network of mode 2; scripted enrollees (air_sta.py with wps_model.py's enrollee)
probe and associate with WPS elements and run EAP-WSC over EAPOL on lan0, where the access
point's EAPOL leaves wlan0. tshark reads the Beacons in sim/air.pcap and the WPS messages on
lan0. The tests of a class run in the order of their numbers."""
import hashlib
import subprocess
import unittest

from air_sta import WSC_IDENTITY, wps_assoc_element, wps_probe_element

REGISTRAR_IDENTITY = "WFA-SimpleConfig-Registrar-1-0"
from daemon import wait_until
from test_wifi_ap import PRINTSRVD, SIMAIR, beacon_count, beacons, hex_ssid
from test_wifi_ap_wpa import RSN, assert_keys_match, start_wpa2_access_point
from wps_wire import uuid_from_mac

SSID = "printsrv-wps"
PASSPHRASE = "correct horse battery"
PMK = hashlib.pbkdf2_hmac("sha1", PASSPHRASE.encode(), SSID.encode(), 4096, 32).hex()
REASON_8021X_FAILED = 23
CONFIG_ERROR_SETUP_LOCKED, CONFIG_ERROR_PASSWORD = 15, 18
SUBTYPE_AUTH = 11
WSC_RUN = ["M1", "M2", "M3", "M4", "M5", "M6", "M7", "M8", "Done"]


def pmk_of(credential):
    """The PMK of a credential's key: the network's PSK goes as its 64 hex digits (the access
    point keeps the PSK, not the passphrase), a passphrase is hashed with the SSID."""
    key = bytes.fromhex(credential["key"]).decode()
    if len(key) == 64:
        return key
    return hashlib.pbkdf2_hmac("sha1", key.encode(), SSID.encode(), 4096, 32).hex()


def pin_checksum_ok(pin):
    digits = [int(c) for c in pin]
    total = 3 * (digits[0] + digits[2] + digits[4] + digits[6]) + \
        digits[1] + digits[3] + digits[5] + digits[7]
    return total % 10 == 0


@unittest.skipUnless(PRINTSRVD and SIMAIR, "PRINTSRVD and SIMAIR name the programs")
class WpsAccessPoint(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        start_wpa2_access_point(cls, "pwps", SSID, PASSPHRASE)

    def tearDown(self):
        self.device.check_healthy(self)

    def enrollee(self, name, number, pbc):
        """A station that probes with a WPS element and associates with one: its address."""
        mac = f"02:00:00:00:5c:{number:02x}"
        self.assertEqual(self.stations("radio", name, mac, 2437), {"ok": True})
        self.stations("probe", name, hex_ssid(SSID), wps_probe_element(mac, pbc))
        self.assertEqual(self.stations("auth", name, self.bssid),
                         {"subtype": SUBTYPE_AUTH, "status": 0})
        answer = self.stations("assoc", name, self.bssid, hex_ssid(SSID), wps_assoc_element())
        self.assertEqual((answer["subtype"], answer["status"]), (1, 0), answer)
        return mac

    def wps_messages(self, mac):
        result = subprocess.run(
            ["tshark", "-r", self.capture.path, "-Y", f"eth.addr == {mac} && wps.message_type",
             "-T", "fields", "-e", "wps.message_type"],
            capture_output=True, text=True, timeout=120)
        return [int(value, 0) for line in result.stdout.split() for value in line.split(",")]

    def join(self, name, mac, pmk):
        """The station joins with the passphrase's PMK; the keys checked by simair."""
        start = self.device.monitor.mark()
        self.assertEqual(self.stations("auth", name, self.bssid),
                         {"subtype": SUBTYPE_AUTH, "status": 0})
        answer = self.stations("assoc", name, self.bssid, hex_ssid(SSID), RSN)
        self.assertEqual((answer["subtype"], answer["status"]), (1, 0), answer)
        result = self.stations("handshake", name, self.bssid, pmk, RSN, 60)
        self.assertTrue(result.get("mic_3"), result)
        self.device.monitor.wait_for(f"AP-STA-CONNECTED {mac}", after=start)
        assert_keys_match(self, name)

    def test_1_push_button_registration_and_join(self):
        monitor = self.device.monitor
        start = monitor.mark()
        self.assertEqual(self.device.request("WPS_PBC"), "OK\n")
        monitor.wait_for("WPS-PBC-ACTIVE", after=start)
        # The Beacons announce the selected registrar with password id 4 (push button).
        seen = []

        def announced():
            seen[:] = beacons(self.device, "wps.selected_registrar", "wps.device_password_id")
            # tshark writes each WPS element's value, separated by commas.
            return any(len(fields) == 3 and "0x01" in fields[1].split(",") and
                       "0x0004" in fields[2].split(",") for fields in seen)
        try:
            wait_until(announced, 60, "a Beacon with Selected Registrar")
        except AssertionError:
            self.fail(f"no Beacon with Selected Registrar and password id 4: {seen[-3:]}")
        mac = self.enrollee("button", 1, pbc=True)
        result = self.stations("eap", "button", self.bssid, WSC_IDENTITY, "pbc", 60)
        self.assertEqual(result["trace"], WSC_RUN, result)
        self.assertTrue(result["failure"], result)
        self.assertEqual(result["deauth"], REASON_8021X_FAILED, result)
        self.assertEqual(len(result["credentials"]), 1, result)
        credential = result["credentials"][0]
        self.assertEqual(bytes.fromhex(credential["ssid"]).decode(), SSID)
        self.assertIn(bytes.fromhex(credential["key"]).decode(), (PASSPHRASE, PMK))
        self.assertEqual((credential["auth"], credential["encr"]), (0x20, 0x08))
        uuid = uuid_from_mac(bytes.fromhex(mac.replace(":", ""))).hex()
        uuid_text = f"{uuid[:8]}-{uuid[8:12]}-{uuid[12:16]}-{uuid[16:20]}-{uuid[20:]}"
        monitor.wait_for(f"WPS-REG-SUCCESS {mac} {uuid_text}", after=start)
        monitor.wait_for("WPS-SUCCESS ", after=start)
        # M1 to M8 on lan0, each at least once in order.
        wait_until(lambda: len(set(self.wps_messages(mac))) >= 8, 60, "M1..M8 in the capture")
        messages = self.wps_messages(mac)
        self.assertEqual(sorted(set(messages) & set(range(4, 13))), [4, 5, 7, 8, 9, 10, 11, 12],
                         messages)
        # The enrollee joins with what it was given.
        self.join("button", mac, pmk_of(credential))

    def test_2_pin_for_any_enrollee(self):
        self.assertEqual(self.device.request("WPS_PIN any 12345670"), "12345670")
        mac = self.enrollee("pin", 2, pbc=False)
        result = self.stations("eap", "pin", self.bssid, WSC_IDENTITY, "12345670", 60)
        self.assertEqual(result["trace"], WSC_RUN, result)
        self.assertEqual(len(result["credentials"]), 1, result)
        self.assertEqual(pmk_of(result["credentials"][0]), PMK)
        self.assertEqual(result["deauth"], REASON_8021X_FAILED, result)
        self.join("pin", mac, PMK)

    def test_3_access_point_pin(self):
        pin = self.device.request("WPS_AP_PIN random")
        self.assertRegex(pin, r"^\d{8}$")
        self.assertTrue(pin_checksum_ok(pin), pin)
        self.assertEqual(self.device.request("WPS_AP_PIN get"), pin)
        self.assertEqual(self.device.request("WPS_AP_PIN disable"), "OK\n")
        self.assertEqual(self.device.request("WPS_AP_PIN get"), "FAIL\n")

    def test_4_external_registrar_with_the_access_point_pin(self):
        # A station registering the access point with its PIN learns the settings (M7) and
        # ends with WSC_NACK; the access point keeps its own.
        self.assertEqual(self.device.request("WPS_AP_PIN set 12345670"), "12345670")
        self.enrollee("extreg", 10, pbc=False)
        result = self.stations("eap", "extreg", self.bssid, REGISTRAR_IDENTITY,
                               "registrar:12345670", 60)
        self.assertEqual(result["trace"], WSC_RUN[:7] + ["NACK"], result)
        self.assertEqual(bytes.fromhex(result["learned"]["ssid"]).decode(), SSID, result)
        self.assertTrue(result["failure"], result)
        self.assertEqual(result["deauth"], REASON_8021X_FAILED, result)
        self.assertEqual(self.device.request("WPS_AP_PIN disable"), "OK\n")

    def test_5_push_button_overlap(self):
        for number in (3, 4):
            mac = f"02:00:00:00:5c:{number:02x}"
            self.assertEqual(self.stations("radio", f"crowd{number}", mac, 2437), {"ok": True})
            self.stations("probe", f"crowd{number}", hex_ssid(SSID), wps_probe_element(mac, True))
        self.assertEqual(self.device.request("WPS_PBC"), "FAIL-PBC-OVERLAP\n")

    def test_6_the_authenticator_on_the_air(self):
        self.enrollee("nobody", 5, pbc=False)
        # A station that announces WPS 2.0 is asked at once, and again on its EAPOL-Start.
        result = self.stations("eap", "nobody", self.bssid, "nobody", "-", 30)
        kinds = [request[1:] for request in result["requests"]]
        self.assertEqual(kinds[-1], [4, None], result)
        self.assertTrue(kinds[:-1] and all(kind == [1, 1] for kind in kinds[:-1]), result)
        self.assertEqual(result["deauth"], REASON_8021X_FAILED, result)
        # Without an answer the Request/Identity comes again after 3 s and 6 s more.
        self.enrollee("silent", 6, pbc=False)
        result = self.stations("eap", "silent", self.bssid, "-", "-", 12)
        times = [request[0] for request in result["requests"] if request[1:] == [1, 1]]
        bursts = [t for i, t in enumerate(times) if i + 1 == len(times) or times[i + 1] - t > 1]
        self.assertGreaterEqual(len(bursts), 3, result)
        self.assertAlmostEqual(bursts[1] - bursts[0], 3, delta=1.5)
        self.assertAlmostEqual(bursts[2] - bursts[1], 6, delta=1.5)

    def test_7_bad_input_from_the_air(self):
        for number, mode in ((7, "garbage"), (8, "huge")):
            with self.subTest(mode=mode):
                self.enrollee(mode, number, pbc=False)
                result = self.stations("eap", mode, self.bssid, WSC_IDENTITY, mode, 40)
                self.assertTrue(result["failure"], result)
        # The access point still beacons and takes the next station.
        marked = beacon_count(self.device)
        wait_until(lambda: beacon_count(self.device) > marked, 60, "more Beacons")
        mac = "02:00:00:00:5c:09"
        self.assertEqual(self.stations("radio", "after", mac, 2437), {"ok": True})
        self.join("after", mac, PMK)

    def test_8_wrong_access_point_pins_lock_setup_for_good(self):
        # Runs last: the access point's own configuration locks setup (value 2), so the
        # lock-out that three wrong proofs start has no end.
        monitor = self.device.monitor
        self.assertEqual(self.device.request("WPS_AP_PIN set 12345670"), "12345670")
        start = monitor.mark()
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                name = f"guess{attempt}"
                self.enrollee(name, 11 + attempt, pbc=False)
                result = self.stations("eap", name, self.bssid, REGISTRAR_IDENTITY,
                                       "registrar:87654325", 60)
                # The access point finds the wrong first half in M4 and ends with WSC_NACK.
                self.assertEqual(result["trace"], WSC_RUN[:4] + ["NACK", "NACK"], result)
                self.assertEqual(result["nack_errors"], [CONFIG_ERROR_PASSWORD], result)
                self.assertTrue(result["failure"], result)
                if attempt < 2:
                    self.assertFalse([event for event in monitor.events[start:]
                                      if "WPS-AP-SETUP-LOCKED" in event])
        monitor.wait_for("WPS-AP-SETUP-LOCKED ", after=start)
        # The Beacons say so.
        wait_until(lambda: any("0x01" in fields[1].split(",") for fields in
                               beacons(self.device, "wps.ap_setup_locked")),
                   60, "a Beacon with AP Setup Locked")
        # The right PIN is refused now: M2 is answered with WSC_NACK, setup locked.
        self.enrollee("rightful", 14, pbc=False)
        result = self.stations("eap", "rightful", self.bssid, REGISTRAR_IDENTITY,
                               "registrar:12345670", 60)
        self.assertEqual(result["trace"], WSC_RUN[:2] + ["NACK", "NACK"], result)
        self.assertEqual(result["nack_errors"], [CONFIG_ERROR_SETUP_LOCKED], result)
        self.assertNotIn("learned", result)
        self.assertFalse([event for event in monitor.events[start:]
                          if "WPS-AP-SETUP-UNLOCKED" in event])
        # The PIN itself stays; only setup is locked.
        self.assertEqual(self.device.request("WPS_AP_PIN get"), "12345670")

    def test_9_each_frame_carries_the_wps_element_and_extended_capabilities_once(self):
        # The Beacons of every state the tests went through (push button, PINs, setup
        # locked), and the Probe Responses: the driver's own copies of the elements do not
        # come on top of those of the Beacon's tail.
        rows = subprocess.run(
            ["tshark", "-r", self.device.board.path("/sim/air.pcap"), "-Y",
             f"wlan.fc.type_subtype in {{5, 8}} && wlan.sa == {self.device.mac}", "-T",
             "fields", "-e", "wlan.fc.type_subtype", "-e", "wlan.tag.number", "-e",
             "wps.version"],
            capture_output=True, text=True, timeout=120).stdout.splitlines()
        kinds = {row.split("\t")[0] for row in rows}
        self.assertEqual({int(kind, 0) for kind in kinds}, {5, 8}, rows[:3])
        for row in rows:
            subtype, tags, versions = row.split("\t")
            self.assertEqual(tags.split(",").count("127"), 1, row)
            self.assertEqual(len(versions.split(",")), 1, row)


if __name__ == "__main__":
    unittest.main()

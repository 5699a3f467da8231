"""WPS exchanges between wpa-probe's wsc mode and the model of tests/e2e/wps_model.py.

Both ways: the probe as enrollee against the model's registrar, the model's enrollee
against the probe's registrar, by PIN (8 and 4 digits) and push button; wrong PINs found on
either side; device password id switches; the credential rules of M8; the access point as
enrollee toward a station registrar; the unconfigured access point's passphrase and the
PSK for an enrollee without a display; and bad messages, after which the probe keeps
answering. Runs with Debian's python3.
"""
import os
import unittest

import wps_model as wps

WPA_PROBE = os.environ.get("WPA_PROBE")
PASSPHRASE = b"correct horse battery"
HEX_KEY = b"00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"
FULL_RUN = ["M1", "M2", "M3", "M4", "M5", "M6", "M7", "M8", "Done", "=0"]


def cred_line(ssid, auth, encr, key, mac, key_idx=0):
    """A probe's credential line as a dict of its fields."""
    return {"ssid": ssid.hex(), "auth": f"0x{auth:04x}", "encr": f"0x{encr:04x}",
            "key_idx": str(key_idx), "key": key.hex() or "-",
            "mac": ":".join(f"{b:02x}" for b in mac)}


class Probe(unittest.TestCase):
    def setUp(self):
        if not WPA_PROBE:
            self.skipTest("WPA_PROBE names the program")

    def probe(self, role, *options):
        probe = wps.ProbeWsc(WPA_PROBE, role, *options)
        self.addCleanup(probe.stop)
        return probe


class ProbeEnrollee(Probe):
    """The probe enrolls with the model's registrar."""

    def test_pin_and_push_button_runs(self):
        home = wps.credential(b"HomeNet", wps.AUTH_WPA2PSK, wps.ENCR_AES, PASSPHRASE,
                              mac=bytes.fromhex("020000005101"), key_index=1)
        for options, registrar in [
                (("--pin", "12345670"), wps.Registrar(pin=b"12345670", credentials=[home])),
                (("--pin", "1234"), wps.Registrar(pin=b"1234", credentials=[home])),
                (("--pbc",), wps.Registrar(pbc=True, credentials=[home]))]:
            with self.subTest(options=options):
                probe = self.probe("enrollee", *options)
                self.assertEqual(wps.converse(probe, registrar), FULL_RUN)
                self.assertTrue(registrar.done)
                self.assertEqual(probe.creds(), [cred_line(
                    b"HomeNet", 0x20, 0x08, PASSPHRASE, bytes.fromhex("020000005101"), 1)])
                self.assertEqual(probe.events(), ["success"])

    def test_wrong_pin_refused_at_m4(self):
        probe = self.probe("enrollee", "--pin", "12345670")
        registrar = wps.Registrar(pin=b"12355670")  # the first half differs
        self.assertEqual(wps.converse(probe, registrar), ["M1", "M2", "M3", "M4", "NACK", "=2"])
        self.assertEqual(registrar.nacks[0].number(wps.CONFIG_ERROR), 18)
        self.assertEqual(probe.events(), ["pwd-auth-fail enrollee=1 part=1",
                                          "fail msg=8 config_error=18 indication=0"])
        self.assertEqual(probe.creds(), [])

    def test_password_id_switches(self):
        home = wps.credential(b"HomeNet", wps.AUTH_WPA2PSK, wps.ENCR_AES, PASSPHRASE)
        # Push button answered with PIN 0 in M2 is taken.
        probe = self.probe("enrollee", "--pbc")
        registrar = wps.Registrar(pbc=True, credentials=[home], answer_id=wps.PW_DEFAULT)
        self.assertEqual(wps.converse(probe, registrar), FULL_RUN)
        # PIN 0 answered with id 2 is refused.
        probe = self.probe("enrollee", "--pin", "12345670")
        registrar = wps.Registrar(pin=b"12345670", answer_id=wps.PW_MACHINE_SPECIFIED)
        self.assertEqual(wps.converse(probe, registrar), ["M1", "M2", "NACK", "=2"])
        self.assertEqual(probe.creds(), [])

    def test_credentials_of_m8(self):
        wep = wps.credential(b"OldNet", wps.AUTH_OPEN, wps.ENCR_WEP, b"12345")
        wpa2 = wps.credential(b"HomeNet", wps.AUTH_WPA2PSK, wps.ENCR_AES, PASSPHRASE)
        hex_key = wps.credential(b"HexNet", wps.AUTH_WPA2PSK, wps.ENCR_AES, HEX_KEY)
        nine = wps.credential(b"NineNet", wps.AUTH_WPA2PSK, wps.ENCR_AES, b"password\x00")
        mac = bytes.fromhex("020000000001")
        cases = [
            ("WEP and WPA2", [wep, wpa2], FULL_RUN,
             [cred_line(b"HomeNet", 0x20, 0x08, PASSPHRASE, mac)], []),
            ("WEP only", [wep], FULL_RUN[:8] + ["NACK", "=2"], [],
             ["fail msg=12 config_error=0 indication=2"]),
            ("64 hex digits", [hex_key], FULL_RUN,
             [cred_line(b"HexNet", 0x20, 0x08, HEX_KEY, mac)], []),
            ("9 bytes ending in 0", [nine], FULL_RUN,
             [cred_line(b"NineNet", 0x20, 0x08, b"password", mac)], []),
        ]
        for name, credentials, trace, creds, failures in cases:
            with self.subTest(name):
                probe = self.probe("enrollee", "--pin", "12345670")
                registrar = wps.Registrar(pin=b"12345670", credentials=credentials)
                self.assertEqual(wps.converse(probe, registrar), trace)
                self.assertEqual(probe.creds(), creds)
                self.assertEqual([e for e in probe.events() if e.startswith("fail")], failures)


class ProbeRegistrar(Probe):
    """The model enrolls with the probe's registrar."""

    def test_pin_and_push_button_runs(self):
        for options, enrollee in [
                (("--pin", "12345670"), wps.Enrollee(pin=b"12345670")),
                (("--pin", "1234"), wps.Enrollee(pin=b"1234")),
                (("--pbc",), wps.Enrollee(pbc=True))]:
            with self.subTest(options=options):
                probe = self.probe("registrar", "--ap", "--ssid", "HomeNet", "--key",
                                   PASSPHRASE.decode(), *options)
                self.assertEqual(wps.converse(enrollee, probe), FULL_RUN)
                self.assertEqual(enrollee.credentials, [{
                    "ssid": b"HomeNet", "auth": wps.AUTH_WPA2PSK, "encr": wps.ENCR_AES,
                    "key": PASSPHRASE, "mac": enrollee.mac}])
                mac = ":".join(f"{b:02x}" for b in enrollee.mac)
                self.assertIn(f"reg-success {mac}", probe.events())
                self.assertEqual(probe.events()[-1], "success")
                if "--pbc" in options:
                    self.assertIn("pbc-disable", probe.events(), "push button ended")

    def test_wrong_pin_refused_at_m5_and_m7(self):
        cases = [(b"12355670", ["M1", "M2", "M3", "M4", "M5", "NACK", "=2"], 1, 9, FULL_RUN),
                 (b"12345679", ["M1", "M2", "M3", "M4", "M5", "M6", "M7", "NACK", "=2"], 2, 11,
                  ["M1", "M2D", "ACK", "=2"])]
        for pin, trace, part, message, after in cases:
            with self.subTest(pin=pin):
                probe = self.probe("registrar", "--ap", "--ssid", "HomeNet", "--key",
                                   PASSPHRASE.decode(), "--pin", "12345670")
                # An enrollee that goes on after the registrar's hash did not match.
                enrollee = wps.Enrollee(pin=pin, check_hashes=False)
                self.assertEqual(wps.converse(enrollee, probe), trace)
                self.assertEqual(enrollee.nacks[0].number(wps.CONFIG_ERROR), 18)
                self.assertEqual(probe.events(), [
                    f"pwd-auth-fail enrollee=0 part={part}",
                    f"fail msg={message} config_error=18 indication=0"])
                # A new run: the PIN survives a wrong first half, not a wrong second half.
                self.assertEqual(probe.command("restart", "restart "), "restart ok")
                self.assertEqual(wps.converse(wps.Enrollee(pin=b"12345670"), probe), after)

    def test_station_registrar_and_access_point_enrollee(self):
        current = {"ssid": b"ApNet", "auth": wps.AUTH_WPAPSK | wps.AUTH_WPA2PSK,
                   "encr": wps.ENCR_TKIP | wps.ENCR_AES, "key": b"current passphrase"}
        # Without new settings the station learns the access point's from M7.
        probe = self.probe("registrar", "--pin", "12345670")
        enrollee = wps.Enrollee(pin=b"12345670", ap_settings=current)
        self.assertEqual(wps.converse(enrollee, probe), FULL_RUN[:7] + ["NACK", "=2"])
        self.assertEqual(probe.creds(), [cred_line(b"ApNet", 0x20, 0x08, b"current passphrase",
                                                   enrollee.mac)])
        # With new settings it gives them in M8 and takes them itself after WSC_Done.
        probe = self.probe("registrar", "--pin", "12345670", "--ssid", "NewNet", "--key",
                           "new passphrase", "--auth", "20", "--encr", "8")
        enrollee = wps.Enrollee(pin=b"12345670", ap_settings=current)
        self.assertEqual(wps.converse(enrollee, probe), FULL_RUN)
        self.assertEqual(enrollee.credentials, [{
            "ssid": b"NewNet", "auth": wps.AUTH_WPA2PSK, "encr": wps.ENCR_AES,
            "key": b"new passphrase", "mac": enrollee.mac}])
        self.assertEqual(probe.creds(), [cred_line(b"NewNet", 0x20, 0x08, b"new passphrase",
                                                   enrollee.mac)])

    def test_unconfigured_access_point_hands_out_a_passphrase(self):
        probe = self.probe("registrar", "--ap", "--unconfigured", "--ssid", "FreshNet",
                           "--pin", "12345670")
        enrollee = wps.Enrollee(pin=b"12345670")
        self.assertEqual(wps.converse(enrollee, probe), FULL_RUN)
        key = enrollee.credentials[0]["key"]
        self.assertEqual(len(key), 22)
        self.assertRegex(key.decode(), r"^[A-Za-z0-9+/]{22}$")
        # The access point took the same passphrase and is configured.
        own = probe.creds()
        self.assertEqual(len(own), 1)
        self.assertEqual((own[0]["ssid"], own[0]["auth"], own[0]["encr"], own[0]["key"]),
                         (b"FreshNet".hex(), "0x0022", "0x000c", key.hex()))
        beacon, _ = probe.elements()
        self.assertEqual(wps.Attributes(beacon[6:]).number(wps.WPS_STATE), 2)

    def test_psk_for_an_enrollee_without_display(self):
        psk = bytes(range(32))
        for methods, key in [(wps.CONFIG_KEYPAD | wps.CONFIG_PUSHBUTTON, psk.hex().encode()),
                             (wps.CONFIG_DISPLAY | wps.CONFIG_KEYPAD, PASSPHRASE)]:
            with self.subTest(methods=methods):
                probe = self.probe("registrar", "--ap", "--ssid", "HomeNet", "--key",
                                   PASSPHRASE.decode(), "--psk", psk.hex(), "--pin", "12345670")
                enrollee = wps.Enrollee(pin=b"12345670", config_methods=methods)
                self.assertEqual(wps.converse(enrollee, probe), FULL_RUN)
                self.assertEqual(enrollee.credentials[0]["key"], key)


class BadMessages(Probe):
    """Refused messages give failure or WSC_NACK; the probe goes on answering."""

    def test_enrollee(self):
        probe = self.probe("enrollee", "--pin", "12345670")
        registrar = wps.Registrar(pin=b"12345670", credentials=[
            wps.credential(b"HomeNet", wps.AUTH_WPA2PSK, wps.ENCR_AES, PASSPHRASE)])
        op_code, m1 = probe.first()
        _, (op_code, m2) = registrar.handle(op_code, m1)
        refused = [
            ("not hex", None),
            ("unparsable", b"\x10\x4a\x00\x05\x10"),
            ("another enrollee nonce", wps.replace_attribute(m2, wps.ENROLLEE_NONCE, bytes(16))),
            ("unknown type", wps.replace_attribute(m2, wps.MESSAGE_TYPE, b"\x20")),
            ("WSC_ACK in the middle", None),
        ]
        for name, message in refused:
            with self.subTest(name):
                if name == "not hex":
                    self.assertEqual(probe.command("4 zz", "error "), "error hex")
                elif name == "WSC_ACK in the middle":
                    self.assertEqual(probe.handle(wps.OP_ACK, m2), (2, None))
                else:
                    self.assertEqual(probe.handle(wps.OP_MSG, message), (2, None))
        # The genuine M2 still goes through, and the run completes.
        self.assertEqual(wps.relay(probe, registrar, op_code, m2), FULL_RUN[1:])
        self.assertEqual(len(probe.creds()), 1)

        # A forged Authenticator is refused with WSC_NACK; a new run starts afresh.
        probe = self.probe("enrollee", "--pin", "12345670")
        registrar = wps.Registrar(pin=b"12345670")
        op_code, m1 = probe.first()
        _, (op_code, m2) = registrar.handle(op_code, m1)
        forged = m2[:-1] + bytes([m2[-1] ^ 1])
        result, reply = probe.handle(op_code, forged)
        self.assertEqual((result, reply[0]), (1, wps.OP_NACK))
        probe.process.command("restart")
        registrar = wps.Registrar(pin=b"12345670", credentials=[
            wps.credential(b"HomeNet", wps.AUTH_WPA2PSK, wps.ENCR_AES, PASSPHRASE)])
        self.assertEqual(wps.converse(probe, registrar), FULL_RUN)

    def test_registrar(self):
        probe = self.probe("registrar", "--ap", "--ssid", "HomeNet", "--key",
                           PASSPHRASE.decode(), "--pin", "12345670")
        enrollee = wps.Enrollee(pin=b"12345670")
        op_code, m1 = enrollee.first()
        for name, message in [
                ("without OS Version", wps.replace_attribute(m1, wps.OS_VERSION, None)),
                ("without a public key", wps.replace_attribute(m1, wps.PUBLIC_KEY, None)),
                ("public key of 193 bytes",
                 wps.replace_attribute(m1, wps.PUBLIC_KEY, b"\x01" * 193)),
                ("truncated", m1[:-3])]:
            with self.subTest(name):
                self.assertEqual(probe.handle(op_code, message), (2, None))
        self.assertEqual(probe.handle(wps.OP_ACK, m1), (2, None))
        result, (op_code, m2) = probe.handle(op_code, m1)
        self.assertEqual(result, 1)
        _, (op_code, m3) = enrollee.handle(op_code, m2)
        self.assertEqual(probe.handle(wps.OP_MSG, m1), (2, None), "M1 out of its state")
        self.assertEqual(probe.handle(op_code, wps.replace_attribute(
            m3, wps.REGISTRAR_NONCE, bytes(16))), (2, None))
        self.assertEqual(wps.relay(probe, enrollee, op_code, m3), FULL_RUN[2:])


if __name__ == "__main__":
    unittest.main()

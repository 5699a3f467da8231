"""The WPS keys of wpa-probe against the model of tests/e2e/wps_model.py, for the same inputs.

The KDF, the session keys from a Diffie-Hellman secret (with the left padding to 192
bytes), the device password halves, the commitment hashes and Encrypted Settings with
their refusals; and the UUID an enrollee derives from its MAC address, read from its M1.
Runs with Debian's python3.
"""
import os
import random
import subprocess
import unittest
import uuid

import wps_model as wps

WPA_PROBE = os.environ.get("WPA_PROBE")


def ask(lines):
    process = subprocess.run([WPA_PROBE], input="".join(line + "\n" for line in lines),
                             capture_output=True, text=True, timeout=60, check=True)
    return process.stdout.splitlines()


class Keys(unittest.TestCase):
    def setUp(self):
        if not WPA_PROBE:
            self.skipTest("WPA_PROBE names the program")
        self.random = random.Random(51)

    def bytes(self, n):
        return self.random.randbytes(n)

    def test_against_the_model(self):
        questions, expected = [], []

        def case(question, answer):
            questions.append(question)
            expected.append(answer)

        label = wps.KDF_LABEL
        for _ in range(6):
            key = self.bytes(32)
            for bits in (640, 256, 264, 8):
                case(f"wsckdf {key.hex()} {label.hex()} {bits}", wps.kdf(key, label, bits).hex())
            # Secrets of full length and shorter, as a Diffie-Hellman result without its
            # leading zeros comes.
            for length in (192, 191, 150, 1):
                secret = self.bytes(length)
                nonce_e, mac, nonce_r = self.bytes(16), self.bytes(6), self.bytes(16)
                address = ":".join(f"{b:02x}" for b in mac)
                keys = wps.session_keys(secret, nonce_e, mac, nonce_r)
                case(f"wscsession {secret.hex()} {nonce_e.hex()} {address} {nonce_r.hex()}",
                     " ".join(k.hex() for k in keys))
            authkey = self.bytes(32)
            for password in (b"12345670", b"1234", b"00000000", b"1234567", b"x"):
                psk1, psk2 = wps.password_halves(authkey, password)
                case(f"wscpsk {authkey.hex()} {password.hex()}", f"{psk1.hex()} {psk2.hex()}")
            snonce, psk = self.bytes(16), self.bytes(16)
            pk_e, pk_r = self.bytes(192), self.bytes(191)
            case(f"wschash {authkey.hex()} {snonce.hex()} {psk.hex()} {pk_e.hex()} {pk_r.hex()}",
                 wps.commitment(authkey, snonce, psk, pk_e, pk_r).hex())
            keywrapkey, iv = self.bytes(16), self.bytes(16)
            for length in (0, 5, 16, 31, 200):
                plain = self.bytes(length)
                value = wps.encrypt_settings(keywrapkey, iv, plain)
                case(f"wscencrypt {keywrapkey.hex()} {iv.hex()} {plain.hex() or '-'}",
                     value.hex())
                case(f"wscdecrypt {keywrapkey.hex()} {value.hex()}", plain.hex() or "-")
        self.assertEqual(ask(questions), expected)

    def test_encrypted_settings_refusals(self):
        keywrapkey, iv = self.bytes(16), self.bytes(16)
        valid = wps.encrypt_settings(keywrapkey, iv, b"x" * 16)
        # A value whose only block decrypts to a pad byte above the data: the model's
        # cipher without its own padding block.
        whole = wps.encrypt_settings(keywrapkey, iv, bytes([17]) * 16)[:32]
        self.assertEqual(ask([
            f"wscdecrypt {keywrapkey.hex()} {valid.hex()}",
            f"wscdecrypt {keywrapkey.hex()} {valid[:16].hex()}",   # 16 bytes
            f"wscdecrypt {keywrapkey.hex()} {valid[:40].hex()}",   # 40 bytes
            f"wscdecrypt {keywrapkey.hex()} {whole.hex()}",        # padding byte 17
        ]), [(b"x" * 16).hex(), "FAIL", "FAIL", "FAIL"])

    def test_enrollee_uuid_from_its_mac(self):
        for mac in ("02:00:00:00:51:01", "00:1b:2c:3d:4e:5f"):
            probe = wps.ProbeWsc(WPA_PROBE, "enrollee", "--pin", "12345670", "--mac", mac)
            self.addCleanup(probe.stop)
            op_code, m1 = probe.first()
            attributes = wps.Attributes(m1)
            expected = wps.uuid_from_mac(bytes.fromhex(mac.replace(":", "")))
            self.assertEqual(attributes.get(wps.UUID_E), expected, mac)
            self.assertEqual(attributes.get(wps.MAC_ADDRESS).hex(), mac.replace(":", ""))
            self.assertEqual(uuid.UUID(bytes=expected).version, 5)
            self.assertEqual(uuid.UUID(bytes=expected).variant, uuid.RFC_4122)


if __name__ == "__main__":
    unittest.main()

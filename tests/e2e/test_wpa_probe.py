"""The Wi-Fi crypto and the WPA key machine, driven from outside through wpa-probe.

The crypto operations answer as Python's hashlib and hmac and python3-cryptography do on
random inputs. wpa-probe station, on the device end of a veth pair, completes WPA2-PSK and
WPA handshakes with a scripted authenticator (wpa_authenticator.py) on the other end: the
keys it installs are the authenticator's, and tshark reads the capture as EAPOL-Key messages
1 to 4. Runs with Debian's python3; the namespaces are the test's own.
"""
import hashlib
import hmac
import json
import os
import random
import re
import signal
import subprocess
import tempfile
import time
import unittest

from cryptography.hazmat.primitives.keywrap import aes_key_unwrap, aes_key_wrap
from fixture_process import FixtureProcess
from testnet import TestNet
from wpa_authenticator import RSN_IE, WPA_IE, prf, rc4

WPA_PROBE = os.environ.get("WPA_PROBE")
HERE = os.path.dirname(os.path.abspath(__file__))
SSID = "printsrv-wlan"
PASSPHRASE = "correct horse battery"


def ask(lines):
    process = subprocess.run([WPA_PROBE], input="".join(line + "\n" for line in lines),
                             capture_output=True, text=True, timeout=60, check=True)
    return process.stdout.splitlines()


def p_hash(digest, secret, seed, length):
    out, a = b"", seed
    while len(out) < length:
        a = hmac.new(secret, a, digest).digest()
        out += hmac.new(secret, a + seed, digest).digest()
    return out[:length]


class Commands(unittest.TestCase):
    def setUp(self):
        if not WPA_PROBE:
            self.skipTest("WPA_PROBE names the program")
        self.random = random.Random(36)

    def bytes(self, low, high):
        return self.random.randbytes(self.random.randint(low, high))

    def test_against_python(self):
        questions, expected = [], []

        def case(question, answer):
            questions.append(question)
            expected.append(answer)

        for _ in range(8):
            data, key = self.bytes(0, 200), self.bytes(1, 100)
            for name in ("md5", "sha1", "sha256"):
                case(f"digest {name} {data.hex() or '-'}", hashlib.new(name, data).hexdigest())
                case(f"hmac {name} {key.hex()} {data.hex() or '-'}",
                     hmac.new(key, data, name).hexdigest())
            passphrase = bytes(self.random.choice(b"abcdefgh ") for _ in range(12))
            salt = self.bytes(1, 32)
            case(f"pbkdf2 {passphrase.hex()} {salt.hex()} 64 32",
                 hashlib.pbkdf2_hmac("sha1", passphrase, salt, 64, 32).hex())
            label = b"Pairwise key expansion"
            case(f"sha1prf {key.hex()} {label.hex()} {data.hex() or '-'} 48",
                 prf(key, label, data, 48).hex())
            secret, seed = self.bytes(48, 48), self.bytes(1, 64)
            case(f"tls12prf {secret.hex()} {b'master secret'.hex()} {seed.hex()} 48",
                 p_hash("sha256", secret, b"master secret" + seed, 48).hex())
            md5 = p_hash("md5", secret[:24], b"key expansion" + seed, 72)
            sha1 = p_hash("sha1", secret[24:], b"key expansion" + seed, 72)
            case(f"tlsprf {secret.hex()} {b'key expansion'.hex()} {seed.hex()} 72",
                 bytes(a ^ b for a, b in zip(md5, sha1)).hex())
            kek, plain = self.bytes(16, 16), self.bytes(16, 16) + self.bytes(0, 2) * 8
            wrapped = aes_key_wrap(kek, plain)
            case(f"wrap {kek.hex()} {plain.hex()}", wrapped.hex())
            case(f"unwrap {kek.hex()} {wrapped.hex()}", aes_key_unwrap(kek, wrapped).hex())
            tampered = bytearray(wrapped)
            tampered[-1] ^= 1
            case(f"unwrap {kek.hex()} {bytes(tampered).hex()}", "FAIL")
            rc4_key = self.random.randbytes(self.random.choice([5, 7, 8, 10, 16, 20, 24, 32]))
            case(f"rc4 {rc4_key.hex()} 256 {data.hex() or '-'}", rc4(rc4_key, data, 256).hex())
        self.assertEqual(ask(questions), expected)

    def test_key_hierarchy(self):
        pmk = self.random.randbytes(32)
        aa, spa = bytes.fromhex("020000000001"), bytes.fromhex("020000000002")
        anonce, snonce = self.random.randbytes(32), self.random.randbytes(32)
        ptk = prf(pmk, b"Pairwise key expansion", min(aa, spa) + max(aa, spa) +
                  min(anonce, snonce) + max(anonce, snonce), 64)
        frame = self.random.randbytes(121)
        kck = ptk[:16]
        answers = ask([
            f"ptk {pmk.hex()} 02:00:00:00:00:01 02:00:00:00:00:02 {anonce.hex()} {snonce.hex()} "
            "2 8",
            f"ptk {pmk.hex()} 02:00:00:00:00:02 02:00:00:00:00:01 {snonce.hex()} {anonce.hex()} "
            "2 16",
            f"pmkid {pmk.hex()} 02:00:00:00:00:01 02:00:00:00:00:02",
            f"mic 1 {kck.hex()} {frame.hex()}",
            f"mic 2 {kck.hex()} {frame.hex()}",
            f"mic 3 {kck.hex()} {frame.hex()}",
            "des 00000000000000 8000000000000000",
            "digest md4 616263",
            "ptk 00 02:00:00:00:00:01",
        ])
        self.assertEqual(answers, [
            f"{ptk[:16].hex()} {ptk[16:32].hex()} {ptk[32:64].hex()}",
            f"{ptk[:16].hex()} {ptk[16:32].hex()} {ptk[32:48].hex()}",
            hmac.new(pmk, b"PMK Name" + aa + spa, hashlib.sha1).hexdigest()[:32],
            hmac.new(kck, frame, hashlib.md5).hexdigest(),
            hmac.new(kck, frame, hashlib.sha1).hexdigest()[:32],
            "FAIL",
            "95f8a5e5dd31d900",  # NIST SP 800-17, DES key 0101010101010101
            "a448017aaf21d8525fc10ae87aa6729d",  # RFC 1320
            "FAIL",
        ])


    def test_eap_key_functions(self):
        """EAP-FAST's T-PRF and PAC master secret, PEAP's PRF+ in both versions."""
        def t_prf(key, label, seed, length):
            out, block, n = b"", b"", 1
            while len(out) < length:
                block = hmac.new(key, block + label + b"\0" + seed + length.to_bytes(2, "big") +
                                 bytes([n]), hashlib.sha1).digest()
                out, n = out + block, n + 1
            return out[:length]

        def peap_prf_plus(version, key, label, seed, length):
            out, block, n = b"", b"", 1
            while len(out) < length:
                extra = bytes([n, 0, 0]) if version == 0 else bytes([length, n])
                block = hmac.new(key, block + label + seed + extra, hashlib.sha1).digest()
                out, n = out + block, n + 1
            return out[:length]

        # RFC 4851 appendix B.1: from the PAC-Key and the hello randoms to the master secret.
        pac_key = bytes.fromhex("0B97390F37517809811EFD9C6E65942B632CE953893808BA360B037CD185E414")
        server_random = bytes.fromhex(
            "3FFB11C46CBFA57A5440DAE822D311D3F76DE41DD933E5937097EBA9B366F42A")
        client_random = bytes.fromhex(
            "000000026A66432A8D14432CEC582D2FC79C3364BA04AD3A5254D6A579AD1E00")
        master_secret = ("4A1A512C0160BC023CCFBC833F03BC6488C1312F0BA9A27716A8D8E8BDC9D229"
                         "384B7A85BE164D2733D5247987B1C5A2").lower()
        label = b"PAC to master secret label hash"
        questions = [
            f"pacmaster {pac_key.hex()} {server_random.hex()} {client_random.hex()}",
            f"tprf {pac_key.hex()} {label.hex()} {(server_random + client_random).hex()} 48",
            f"pacmaster {pac_key.hex()[:-2]} {server_random.hex()} {client_random.hex()}",
            f"peapprf 2 {pac_key.hex()} {label.hex()} - 20",
            f"peapprf 1 {pac_key.hex()} {label.hex()} - 256",
        ]
        expected = [master_secret, master_secret, "FAIL", "FAIL", "FAIL"]
        # L = 60 takes three rounds: version 1 puts the length byte into each of them.
        cases = [(version, self.bytes(1, 64), label, self.bytes(0, 40), length)
                 for version in (0, 1) for length in (0, 1, 20, 21, 60, 255)]
        cases += [(0, self.bytes(40, 40), b"Inner Methods Compound Keys", self.bytes(32, 32), 60),
                  (1, self.bytes(40, 40), b"Session Key Generating Function", b"\0", 128)]
        for version, key, text, seed, length in cases:
            questions.append(
                f"peapprf {version} {key.hex()} {text.hex()} {seed.hex() or '-'} {length}")
            expected.append(peap_prf_plus(version, key, text, seed, length).hex())
        for length in (1, 20, 48, 64, 300):
            key, seed = self.bytes(1, 64), self.bytes(0, 80)
            questions.append(f"tprf {key.hex()} {b'Session Key Generating Function'.hex()} "
                             f"{seed.hex() or '-'} {length}")
            expected.append(t_prf(key, b"Session Key Generating Function", seed, length).hex())
        self.assertEqual(ask(questions), expected)
        self.assertNotEqual(peap_prf_plus(0, pac_key, label, b"", 60),
                            peap_prf_plus(1, pac_key, label, b"", 60))


def mac_of(namespace, interface):
    output = subprocess.run(["ip", "-n", namespace, "link", "show", interface],
                            capture_output=True, text=True, check=True).stdout
    return re.search(r"link/ether ([0-9a-f:]{17})", output).group(1)


class Station(unittest.TestCase):
    def setUp(self):
        if not WPA_PROBE:
            self.skipTest("WPA_PROBE names the program")
        self.net = TestNet()
        self.net.up()
        self.addCleanup(self.net.down)
        self.station_mac = mac_of(self.net.device, "eth0")
        self.ap_mac = mac_of(self.net.lan, "lan0")
        self.directory = tempfile.mkdtemp(prefix="wpa-probe-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.directory])

    def capture(self):
        """tshark on the authenticator's end, capturing EAPOL into the file it returns."""
        path = os.path.join(self.directory, "eapol.pcap")
        tshark = FixtureProcess(self.net.lan_command(
            ["tshark", "-i", "lan0", "-f", "ether proto 0x888e", "-w", path]),
            environment=None, timeout=30, matches=lambda line, text: text in line)
        self.addCleanup(self.stop, tshark, signal.SIGINT)
        tshark.wait_for("Capture started")
        return path

    def stop(self, fixture, signal_number=signal.SIGTERM):
        """Ends the program with the signal; its exit status with its output."""
        if fixture.process.poll() is None:
            fixture.process.send_signal(signal_number)
        try:
            status = fixture.exit_status(10)
        except subprocess.TimeoutExpired:
            fixture.process.kill()
            status = fixture.exit_status()
        for stream in (fixture.process.stdin, fixture.process.stdout):
            stream.close()
        return status

    def handshake(self, station_options, wpa):
        station = FixtureProcess(self.net.device_command(
            [WPA_PROBE, "station", "eth0", "--bssid", self.ap_mac, "--ssid", SSID,
             "--passphrase", PASSPHRASE, *station_options]), environment=None)
        self.addCleanup(self.stop, station)
        authenticator = self.net.lan_run(
            ["/usr/bin/python3", os.path.join(HERE, "wpa_authenticator.py"), "lan0",
             self.station_mac, SSID, PASSPHRASE, *(["--wpa"] if wpa else [])],
            capture_output=True, text=True, timeout=60)
        self.assertEqual(authenticator.returncode, 0, authenticator.stderr)
        result = json.loads(authenticator.stdout)
        self.assertNotIn("error", result)
        self.assertTrue(all(result["checks"].values()), result["checks"])
        station.wait_for("state 9")
        self.assertEqual(self.stop(station), 0)
        installs = [line for line in station.seen if line.startswith("install ")]
        self.assertFalse([line for line in station.seen if line.startswith("deauth")])
        return result, installs, station.seen

    def test_wpa2_psk_ccmp(self):
        path = self.capture()
        result, installs, lines = self.handshake(["--ap-ie", RSN_IE.hex()], wpa=False)
        self.assertEqual(installs, [
            f"install alg=3 addr={self.ap_mac} idx=0 tx=1 seq=000000000000 key={result['tk']}",
            f"install alg=3 addr=ff:ff:ff:ff:ff:ff idx={result['gtk_index']} tx=0 "
            f"seq={result['rsc']} key={result['gtk']}",
        ])
        self.assertIn("state 7", lines)
        self.assertIn("state 8", lines)
        self.assertIn(f"event 3 WPA: Key negotiation completed with {self.ap_mac} "
                      "[PTK=CCMP GTK=CCMP]", lines)

        # The capture reaches the file a little later than the frames the wire: wait until it
        # holds every message 1/4 the authenticator sent and the handshake's message 4/4.
        sent = result["message_1_sent"]
        deadline = time.monotonic() + 30
        while True:
            messages = self.eapol_messages(path)
            numbers = [number for _, number in messages]
            if numbers.count("1") >= sent and "4" in numbers:
                break
            if time.monotonic() > deadline:
                self.fail(f"tshark reads {messages}, message 1/4 sent {sent} times")
            time.sleep(0.2)
        # Every frame is an EAPOL-Key frame. Message 1/4 went out as often as the
        # authenticator sent it (again while no message 2/4 had come), each copy answered at
        # most once by a message 2/4, which may pass message 3/4 on the wire; messages 3/4 and
        # 4/4 went once each, after every message 1/4, and the handshake ends with 4/4.
        self.assertTrue(all(kind == "3" for kind, _ in messages), messages)
        self.assertEqual(numbers.count("1"), sent, messages)
        self.assertTrue(1 <= numbers.count("2") <= sent, messages)
        self.assertEqual((numbers.count("3"), numbers.count("4")), (1, 1), messages)
        self.assertEqual(numbers[-1], "4", messages)
        last_message_1 = len(numbers) - 1 - numbers[::-1].index("1")
        self.assertLess(last_message_1, numbers.index("3"), messages)
        self.assertEqual(set(numbers), {"1", "2", "3", "4"}, messages)

    @staticmethod
    def eapol_messages(path):
        """(EAPOL packet type, EAPOL-Key message number) of each frame that tshark reads."""
        fields = subprocess.run(
            ["tshark", "-r", path, "-Y", "eapol", "-T", "fields", "-e", "eapol.type",
             "-e", "wlan_rsna_eapol.keydes.msgnr"], capture_output=True, text=True)
        return [line.split("\t") for line in fields.stdout.splitlines()]

    def test_wpa_tkip_with_the_group_handshake(self):
        result, installs, lines = self.handshake(
            ["--proto", "WPA", "--pairwise", "TKIP", "--group", "TKIP", "--ap-ie", WPA_IE.hex()],
            wpa=True)
        self.assertEqual(installs, [
            f"install alg=2 addr={self.ap_mac} idx=0 tx=1 seq=000000000000 key={result['tk']}",
            f"install alg=2 addr=ff:ff:ff:ff:ff:ff idx={result['gtk_index']} tx=0 "
            f"seq={result['rsc']} key={result['gtk']}",
        ])
        self.assertIn(f"event 3 WPA: Key negotiation completed with {self.ap_mac} "
                      "[PTK=TKIP GTK=TKIP]", lines)

    def test_wrong_passphrase_fails_the_mic(self):
        station = FixtureProcess(self.net.device_command(
            [WPA_PROBE, "station", "eth0", "--bssid", self.ap_mac, "--ssid", SSID,
             "--passphrase", "not the passphrase"]), environment=None)
        self.addCleanup(self.stop, station)
        authenticator = self.net.lan_run(
            ["/usr/bin/python3", os.path.join(HERE, "wpa_authenticator.py"), "lan0",
             self.station_mac, SSID, PASSPHRASE], capture_output=True, text=True, timeout=60)
        result = json.loads(authenticator.stdout)
        self.assertFalse(result["checks"]["2/4 mic"])
        station.wait_for("event 4 WPA: Invalid EAPOL-Key MIC when using TPTK - ignoring TPTK")
        self.assertEqual(self.stop(station), 0)
        self.assertFalse([line for line in station.seen if line.startswith("install ")])


if __name__ == "__main__":
    unittest.main()

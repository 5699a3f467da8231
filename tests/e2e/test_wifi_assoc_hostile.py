"""Joining a WPA2-PSK access point on hostile air: printsrvd-air among stronger access points
of the same SSID whose RSN elements are broken, an access point whose Association Responses
carry a broken RSN element and whose Authentication and Association answers are preceded by
a stranger's, and EAPOL garbage, replays and frames from another address on lan0 before the
association (which the air does not carry) and after the handshake (air_ap_hostile.py). The
device joins the sound access point only, keeps its keys, and prints. After a
Deauthentication the access point answers the station's first Reassociation late, past the
radio's wait, and begins a handshake for it that the station's next association ends. The
board is the hardware project with the Wi-Fi LED, whose patterns follow the connection; a
reconnect restarts the mDNS responder. The tests run in the order of their numbers."""
import os
import re
import struct
import subprocess
import tempfile
import unittest

from daemon import wait_until
from lan_eapol import EapolCapture
from netup_support import Capture
from simprinter import SIMPRINTER, SimPrinter
from testnet import DEVICE_ADDRESS
from wifi_air import PRINTSRVD_AIR, SIMAIR, AirDevice
from wifi_led import LED, led_log
from wifi_scan_support import EVENT_WAIT, AccessPoints, ScanDevice, StationCase

PSK = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"
SETTINGS = [("wifi_mode", "1"), ("wifi_name", "Print Net"), ("wifi_encrypt", "6"),
            ("wifi_psk", PSK)]
STATION = "wlan0"
OFFICE = "02:00:00:00:32:00"
STRANGER = "02:00:00:00:3f:00"
# RSN element bodies that no station can take: two pairwise suites announced and one given;
# version 2; an AKM count far past the element's end.
BROKEN_RSN = {
    "02:00:00:00:31:01": "0100000fac040200000fac04",
    "02:00:00:00:31:02": "0200000fac040100000fac040100000fac02",
    "02:00:00:00:31:03": "0100000fac040100000fac04ffff000fac02",
}
DECOY_FREQS = (2412, 2462, 2412)
DECOYS = [{"name": f"decoy{i}", "bssid": bssid, "freq": freq, "ssid": "Print Net",
           "security": "wpa2-psk", "levels": {STATION: -30},
           "assoc": {"psk": PSK, "hostile": {"rsn": body}}}
          for i, ((bssid, body), freq) in enumerate(zip(BROKEN_RSN.items(), DECOY_FREQS))]
# The sound access point, off the air until the decoys were seen.
OFFICE_AP = {"name": "office", "bssid": OFFICE, "freq": 2437, "ssid": "Print Net",
             "security": "wpa2-psk", "levels": {STATION: -50}, "silent": True,
             "assoc": {"psk": PSK, "hostile": {"stranger": STRANGER, "assoc_rsn": "01"}}}
AUTHENTICATION = 11
LED_PROJECT = 304
REPLAY_DROP = "WPA: EAPOL-Key Replay Counter did not increase - dropping packet"


def eapol_key(key_info, replay, descriptor=2, key_data=b"", declared=None):
    """An EAPOL-Key frame (version 2) with a zero nonce, IV, RSC and MIC."""
    body = struct.pack(">BHHQ", descriptor, key_info, 16, replay) + bytes(32 + 16 + 8 + 8 + 16)
    body += struct.pack(">H", len(key_data) if declared is None else declared) + key_data
    return struct.pack(">BBH", 2, 3, len(body)) + body


# Frames no station may act on: cut short, a length past the frame, an unknown descriptor,
# descriptor version 7, key data that overflows, a message 3/4 whose MIC is zeros, and the
# EAPOL-Start and Logoff a station never takes from an access point.
GARBAGE = [
    bytes([2]),
    bytes.fromhex("02030fff") + bytes(10),
    eapol_key(0x008a, 1 << 40, descriptor=77),
    eapol_key(0x0087, 1 << 40),
    eapol_key(0x008a, 1 << 40, key_data=bytes(8), declared=4000),
    eapol_key(0x13ca, 1 << 40, key_data=bytes(24)),
    bytes.fromhex("02010000"),
    bytes.fromhex("02020000"),
]


def air_authentications(device, source):
    """The destinations of the Authentication frames the source sent on sim/air.pcap."""
    result = subprocess.run(["tshark", "-r", device.board.path("/sim/air.pcap"), "-Y",
                             f"wlan.fc.type_subtype == {AUTHENTICATION} && wlan.sa == {source}",
                             "-T", "fields", "-e", "wlan.da"],
                            capture_output=True, text=True, timeout=120)
    return result.stdout.split()


@unittest.skipUnless(PRINTSRVD_AIR and SIMAIR and SIMPRINTER,
                     "PRINTSRVD_AIR, SIMAIR and SIMPRINTER name the programs")
class HostileJoinTest(StationCase):

    @classmethod
    def setUpClass(cls):
        def printer(device):
            cls.printer = SimPrinter(device.board)
            device.parts.append(cls.printer.stop)

        cls.device = AirDevice(SETTINGS, "pswh", hw_project=LED_PROJECT, prepare=printer)
        cls.addClassCleanup(cls.device.close)
        cls.mac = cls.device.mac_of(STATION)
        cls.station = ScanDevice(cls.device, level=2)
        cls.start = cls.station.monitor.mark()
        cls.capture = EapolCapture(cls.device)
        cls.aps = AccessPoints(cls.device, DECOYS + [OFFICE_AP])

    def eapol(self, frame, source=None):
        self.aps.command(f"eapol office {self.mac} {frame.hex()}" + (f" {source}" if source
                                                                      else ""))

    def assert_joined_office(self):
        status = self.request("STATUS")
        for line in (f"bssid={OFFICE}", "wpa_state=COMPLETED", "key_mgmt=WPA2-PSK",
                     "pairwise_cipher=CCMP"):
            self.assertIn(line + "\n", status)
        self.assertEqual(self.wait_for_keys(), "pairwise match group match")
        self.assertEqual(self.device.air_command(f"peer {STATION}"), OFFICE)

    def test_1_joins_the_sound_access_point_past_broken_ones_and_a_stranger(self):
        monitor = self.station.monitor
        # The decoys are heard, louder than the office will be, and none is tried.
        wait_until(lambda: all(f"bssid={bssid}\n" in self.request(f"BSS {bssid}")
                               for bssid in BROKEN_RSN), EVENT_WAIT, "the decoys in the table")
        seen = monitor.wait_for("CTRL-EVENT-SCAN-RESULTS", after=monitor.mark())
        # EAPOL before any association, from the office's address: the air carries none of
        # it (how the supplicant holds such a frame is wifi/supplicant/conn/eapol_rx_test's).
        self.assertEqual(self.device.gate(), "closed")
        for frame in GARBAGE + [eapol_key(0x008a, 1)]:
            self.eapol(frame)
        self.aps.command("start office")
        monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {OFFICE} completed", after=seen)
        self.assert_joined_office()
        wait_until(lambda: led_log(self.device.board)[-1:] == [LED["connected"]], EVENT_WAIT,
                   "the LED's connected pattern")
        events = monitor.events[self.start:]
        self.assertEqual(len([e for e in events if "CTRL-EVENT-CONNECTED" in e]), 1, events)
        for bssid in BROKEN_RSN:
            self.assertFalse([e for e in events if bssid in e and "Trying to" in e], events)
            self.assertNotIn(bssid, air_authentications(self.device, self.mac))
        # The stranger answered on the air; its refusal never reached the supplicant.
        self.assertIn(self.mac, air_authentications(self.device, STRANGER))
        self.assertFalse([e for e in events if "CTRL-EVENT-AUTH-REJECT" in e], events)
        self.assertFalse([e for e in events if STRANGER in e], events)

    def test_2_eapol_garbage_and_replays_after_the_handshake_change_nothing(self):
        monitor = self.station.monitor
        self.assertEqual(self.wait_for_keys(), "pairwise match group match")
        # The office's messages 1/4 and 3/4 (a nonce of its own), not the frames sent for it.
        handshake = [frame for source, _, frame in self.capture.frames()
                     if source == OFFICE and len(frame) >= 99 and frame[1] == 3 and
                     frame[4] == 2 and any(frame[17:49])]
        self.assertGreaterEqual(len(handshake), 2, self.capture.frames())
        own_before = len([f for f in self.capture.frames() if f[0] == self.mac])
        leds = led_log(self.device.board)
        start = monitor.mark()
        for frame in GARBAGE:
            self.eapol(frame)
        # A message 1/4 with a fresh replay counter from another address.
        self.eapol(eapol_key(0x008a, 1 << 50), STRANGER)
        # The office's own last message 1/4 and 3/4 again, each under a replay counter
        # already used.
        message_1 = [f for f in handshake if not struct.unpack(">H", f[5:7])[0] & 0x0100][-1]
        message_3 = [f for f in handshake if struct.unpack(">H", f[5:7])[0] & 0x0100][-1]
        for frame in (message_1, message_3):
            self.eapol(frame)
        first = monitor.wait_for(REPLAY_DROP, after=start)
        monitor.wait_for(REPLAY_DROP, after=first + 1)

        events = monitor.events[start:]
        for text in ("CTRL-EVENT-DISCONNECTED", "CTRL-EVENT-CONNECTED", "Associated with",
                     "WPA: Key negotiation completed"):
            self.assertFalse([e for e in events if text in e], events)
        self.assert_joined_office()
        # The station answered none of them.
        own_after = len([f for f in self.capture.frames() if f[0] == self.mac])
        self.assertEqual(own_after, own_before, self.capture.frames())
        self.assertEqual(led_log(self.device.board), leds)

    def test_3_prints_after_the_hostile_frames(self):
        scratch = tempfile.mkdtemp(prefix="pswh", dir="/tmp")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", scratch]))
        data = os.urandom(256 * 1024)
        with open(os.path.join(scratch, "raw.bin"), "wb") as f:
            f.write(data)
        net = self.device.net
        wait_until(lambda: net.lan_connects(DEVICE_ADDRESS, 9100),
                   EVENT_WAIT, "the raw port")
        sent = net.lan_run(["sh", "-c", f"nc -N -w 30 {DEVICE_ADDRESS} 9100 < raw.bin"],
                           cwd=scratch, capture_output=True, timeout=120)
        self.assertEqual(sent.returncode, 0, sent.stderr)
        self.printer.wait_log("job-end p1 1 ", EVENT_WAIT)
        self.assertEqual(self.printer.capture(1), data)
        self.assertIn("wpa_state=COMPLETED\n", self.request("STATUS"))
        # The wireless status page shows the office as the air carries it (the client polls
        # the signal after the connection).
        def page():
            return net.lan_run(["curl", "-s", "-m", "20",
                                f"http://{DEVICE_ADDRESS}/status/wavelan_en.html"],
                               capture_output=True, timeout=60).stdout.decode(errors="replace")
        shown = []
        wait_until(lambda: shown.append(page()) or
                   re.search(r"<TD>Level / Noise</TD><TD>\(-50 / -\d+\)</TD>", shown[-1]),
                   EVENT_WAIT, "the office's signal on the status page")
        self.assertIn("Print Net", shown[-1])

    def test_4_a_deauthentication_turns_the_led_off_until_the_reconnect(self):
        # The reconnect is a link change (EV_LINK): the mDNS responder starts again and
        # probes its names anew, which it does only when it starts or meets a conflict.
        # The office answers the first association after the deauthentication late: the
        # station has given up on it and associates again, and the handshake the late answer
        # began sends nothing more. One reconnect all the same, one LED pattern each way.
        mdns = Capture(self.device.net, "udp", "port", "5353", "and", "src", "host",
                       DEVICE_ADDRESS)
        self.addCleanup(mdns.stop)

        def probes():
            return [line for line in mdns.lines() if "(QM)?" in line or "(QU)?" in line]
        monitor = self.station.monitor
        start = monitor.mark()
        before = len(led_log(self.device.board))
        probed = len(probes())
        self.aps.command("late office 1")
        self.aps.command(f"deauth office {self.mac} 7")
        gone = monitor.wait_for(f"CTRL-EVENT-DISCONNECTED bssid={OFFICE} reason=7", after=start)
        tried = monitor.wait_for(f"Trying to associate with {OFFICE}", after=gone)
        again = monitor.wait_for(f"Trying to associate with {OFFICE}", after=tried + 1)
        monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {OFFICE} completed", after=again)
        wait_until(lambda: len(led_log(self.device.board)) >= before + 2, EVENT_WAIT, "two LED patterns")
        self.assert_joined_office()
        wait_until(lambda: len(probes()) > probed, EVENT_WAIT, "the responder's new probes")
        # Read once the keys matched and the responder probed: nothing came after them.
        events = monitor.events[start:]
        for text in ("CTRL-EVENT-DISCONNECTED", "CTRL-EVENT-CONNECTED"):
            self.assertEqual(len([e for e in events if text in e]), 1, events)
        self.assertEqual(led_log(self.device.board)[before:], [LED["off"], LED["connected"]],
                         events)


if __name__ == "__main__":
    unittest.main()

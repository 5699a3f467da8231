"""The station under attack: printsrvd itself over simair's nl80211 kernel (simair --netns)
joins a scripted WPA2-PSK access point (air_ap.py with air_ap_assoc.py) while a stranger sends
a forged EAPOL-Key message 1/4 in the access point's name right after each real one
(air_ap_hostile.py's forged_message_1: a random ANonce, no MIC, the same replay counter) and
once more after the join; it leaves and joins again with 0, 8 and 20 forged messages 1/4 after
each real one; then the global control socket is asked to add interfaces whose build fails (no
such interface, a port that is no radio, no configuration file, no such driver, a virtual
interface on a missing bridge), and the WPS commands are given PINs of forms WPS does not
define. The device joins and stays COMPLETED with the keys the access point gave, each join
completing the access point's first message 3/4 whatever came before, every failed build leaves
the daemon answering, the wired port as it was and no interface behind, and the device prints
through the air at the end. The tests run in the order of their numbers."""
import os
import struct
import subprocess
import time
import unittest

from daemon import wait_until
from lan_eapol import EapolCapture
from simprinter import SIMPRINTER, SimPrinter
from test_nl80211_station import PSK, SETTINGS, STATION
from wifi_air import GLOBAL_SOCKET, SIMAIR, AirDevice
from wifi_print import print_from_lan
from wifi_scan_support import EVENT_WAIT, AccessPoints, ScanDevice, StationCase

AP = "02:00:00:00:5a:00"
OFFICE = {"name": "office", "bssid": AP, "freq": 2437, "ssid": "Print Net",
          "security": "wpa2-psk", "levels": {STATION: -40}, "silent": True,
          "assoc": {"psk": PSK, "hostile": {"forged_message_1": True}}}
CONNECTED = f"CTRL-EVENT-CONNECTED - Connection to {AP} completed"
PAIRWISE, ACK = 0x0008, 0x0080
INVALID_MIC = "WPA: Invalid EAPOL-Key MIC"


def forged_message_1(replay):
    """Message 1/4 of WPA2 (CCMP, descriptor version 2) with a random-looking ANonce and no
    MIC, under the replay counter."""
    body = struct.pack(">BHHQ", 2, 2 | PAIRWISE | ACK, 16, replay)
    body += bytes(range(0x40, 0x60)) + bytes(16 + 8 + 8 + 16) + struct.pack(">H", 0)
    return struct.pack(">BBH", 2, 3, len(body)) + body


@unittest.skipUnless(SIMAIR and SIMPRINTER, "SIMAIR and SIMPRINTER name the programs")
class StationUnderAttackTest(StationCase):

    @classmethod
    def setUpClass(cls):
        def printer(device):
            cls.printer = SimPrinter(device.board)
            device.parts.append(cls.printer.stop)

        cls.device = AirDevice(SETTINGS, "psat", nl80211=True, prepare=printer)
        cls.addClassCleanup(cls.device.close)
        cls.mac = cls.device.mac_of(STATION)
        cls.capture = EapolCapture(cls.device)
        cls.station = ScanDevice(cls.device, level=2)
        cls.aps = AccessPoints(cls.device, [OFFICE])

    def global_request(self, text):
        return self.station.client.request(GLOBAL_SOCKET, text)

    def assert_completed_with_the_keys(self):
        self.assertIn("wpa_state=COMPLETED\n", self.request("STATUS"))
        self.assertEqual(self.wait_for_keys(), "pairwise match group match")

    def key_frames(self):
        """The EAPOL-Key frames on lan0 so far: (source, message number, replay counter)."""
        if not os.path.exists(self.capture.path):
            return []
        result = subprocess.run(["tshark", "-r", self.capture.path, "-Y", "eapol.type == 3",
                                 "-T", "fields", "-e", "eth.src", "-e",
                                 "wlan_rsna_eapol.keydes.msgnr", "-e",
                                 "eapol.keydes.replay_counter"],
                                capture_output=True, text=True, timeout=120)
        return [(source, int(number or 0), int(replay or 0)) for source, number, replay in
                (line.split("\t") for line in result.stdout.splitlines())]

    def answers_to_message_1(self):
        """How many messages 2/4 the station sent: its answers to messages 1/4, forged or not."""
        return len([frame for frame in self.key_frames() if frame[:2] == (self.mac, 2)])

    def test_1_joins_although_a_forged_message_1_follows_each_real_one(self):
        monitor = self.station.monitor
        start = monitor.mark()
        self.aps.command("start office")
        connected = monitor.wait_for(CONNECTED, after=start)
        self.assert_completed_with_the_keys()
        # The stranger's frames came, and the station answered them too (it cannot tell
        # them apart), yet the first handshake completed: no attempt was lost. The capture
        # takes the frames up to a second after the join.
        wait_until(lambda: self.answers_to_message_1() >= 2, EVENT_WAIT,
                   "the station's answers to both messages 1/4 in the capture")
        self.assertGreaterEqual(self.answers_to_message_1(), 2, self.key_frames())
        events = monitor.events[start:connected]
        self.assertFalse([e for e in events if "CTRL-EVENT-DISCONNECTED" in e], events)
        self.assertFalse([e for e in events if INVALID_MIC in e], events)

    def test_2_a_forged_message_1_after_the_join_changes_nothing(self):
        monitor = self.station.monitor
        start = monitor.mark()
        answered = self.answers_to_message_1()
        last = max(replay for source, _, replay in self.key_frames() if source == AP)
        self.aps.command(f"eapol office {self.mac} {forged_message_1(last + 1).hex()}")
        wait_until(lambda: self.answers_to_message_1() > answered, EVENT_WAIT,
                   "the station's answer to the forged message 1/4")
        # The state says what is true: the keys in use are the access point's.
        self.assert_completed_with_the_keys()
        self.assertIn("wpa_state=COMPLETED\n", self.request("STATUS"))
        events = monitor.events[start:]
        for text in ("CTRL-EVENT-DISCONNECTED", "CTRL-EVENT-CONNECTED", "4WAY_HANDSHAKE"):
            self.assertFalse([e for e in events if text in e], events)
        # A group rekey of the access point still completes with the keys in use.
        mark = monitor.mark()
        self.aps.command(f"rekey office {self.mac}")
        monitor.wait_for(f"WPA: Group rekeying completed with {AP}", after=mark)
        self.assert_completed_with_the_keys()

    def rejoin(self, forged):
        """The station leaves and joins again while the stranger sends `forged` messages 1/4
        after each real one: the seconds from RECONNECT to the connection. The join takes one
        handshake, the one of the access point's first message 3/4; the forged messages went
        out, and the station answered one of them at least (it cannot tell them apart)."""
        monitor = self.station.monitor
        self.aps.command(f"forge office {forged}")
        start = monitor.mark()
        self.assertEqual(self.request("DISCONNECT"), "OK\n")
        monitor.wait_for("CTRL-EVENT-DISCONNECTED", after=start)
        before = len(self.key_frames())
        start = monitor.mark()
        began = time.monotonic()
        self.assertEqual(self.request("RECONNECT"), "OK\n")
        connected = monitor.wait_for(CONNECTED, after=start)
        seconds = time.monotonic() - began
        self.assert_completed_with_the_keys()
        events = monitor.events[start:connected]
        self.assertFalse([e for e in events if INVALID_MIC in e or "CTRL-EVENT-DISCONNECTED" in e],
                         events)

        def since():
            return self.key_frames()[before:]
        wait_until(lambda: len([f for f in since() if f[:2] == (self.mac, 4)]) >= 1, EVENT_WAIT,
                   "the station's message 4/4 in the capture")
        frames = since()
        self.assertEqual(len([f for f in frames if f[:2] == (AP, 3)]), 1, frames)
        self.assertGreaterEqual(len([f for f in frames if f[:2] == (AP, 1)]), forged + 1, frames)
        self.assertGreaterEqual(len([f for f in frames if f[:2] == (self.mac, 2)]),
                                min(forged, 1) + 1, frames)
        return seconds

    def test_3_any_number_of_forged_messages_1_leave_a_join_one_handshake(self):
        self.addCleanup(self.aps.command, "forge office 1")
        for forged in (0, 8, 20):
            with self.subTest(forged=forged):
                self.rejoin(forged)

    def test_4_interfaces_whose_build_fails_leave_the_daemon_answering(self):
        def link(name):
            result = self.device.net.device_run(["ip", "-o", "link", "show", name],
                                                capture_output=True, text=True, timeout=20)
            return result.stdout.split("\\")[0] if result.returncode == 0 else None

        def wired(state):
            self.device.net.device_run(["ip", "link", "set", "eth0", state], check=True,
                                       timeout=20)

        cases = [
            "INTERFACE_ADD wlan9",
            # A port that exists but is no radio (the wired one, taken down for this): the
            # open fails at its checks, and the close leaves the port as it was.
            "INTERFACE_ADD eth0",
            "INTERFACE_ADD wlan9\t/tmp/none.conf",
            "INTERFACE_ADD wlan9\t\tair",
            # A virtual interface the driver makes, whose build fails after its driver opened
            # (its bridge does not exist): torn down and deleted again.
            "INTERFACE_ADD wlan8\t\tnl80211\t\t\tbrnone9\tcreate",
        ]
        wired("down")
        self.addCleanup(wired, "up")
        wired_before = link("eth0")
        self.assertNotRegex(wired_before, r"[<,]UP[,>]")
        for request in cases:
            with self.subTest(request=request):
                self.assertEqual(self.global_request(request), "FAIL\n")
                self.assertEqual(self.global_request("PING"), "PONG\n")
                self.device.check_healthy(self)
        self.assertEqual(self.global_request("INTERFACES"), "wlan0\n")
        self.assertEqual(link("eth0"), wired_before)
        self.assertIsNone(link("wlan8"), "the virtual interface is gone")
        self.assert_completed_with_the_keys()

    def test_5_pins_of_forms_wps_does_not_define_are_refused(self):
        for pin in ("1", "123", "12345", "1234567", "123456701", "1234a670", "7" * 100):
            with self.subTest(pin=pin[:12]):
                self.assertEqual(self.request(f"WPS_PIN any {pin}"), "FAIL\n")
                self.assertEqual(self.request(f"WPS_REG {AP} {pin}"), "FAIL\n")
        # Nothing started: the connection stays.
        self.assert_completed_with_the_keys()

    def test_6_prints_after_the_attacks(self):
        print_from_lan(self, self.device.net, self.printer, 256 * 1024)
        self.assertIn("wpa_state=COMPLETED\n", self.request("STATUS"))


if __name__ == "__main__":
    unittest.main()

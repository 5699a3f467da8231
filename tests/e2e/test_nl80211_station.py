"""Joining an access point over nl80211 end to end: printsrvd itself, whose supplicant opens
wlan0 with the nl80211 back-end, on the Wi-Fi test network with simair's nl80211 kernel in
the device namespace (simair --netns), and a scripted WPA2-PSK access point (air_ap.py with
air_ap_assoc.py) in the LAN namespace. The kernel's messages are read back from
sim/nl80211.pcap, the air's frames from sim/air.pcap and the 4-way handshake from lan0, all
with tshark. The tests of a class run in the order of their numbers."""
import os
import re
import signal
import subprocess
import tempfile
import unittest

from daemon import PRINTSRVD, wait_until
from fixture_process import FixtureProcess
from wifi_air import SIMAIR, AirDevice
from wifi_scan_support import EVENT_WAIT, AccessPoints, ScanDevice, StationCase

PSK = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"
SETTINGS = [("wifi_mode", "1"), ("wifi_name", "Print Net"), ("wifi_encrypt", "6"),
            ("wifi_psk", PSK)]
STATION = "wlan0"
AP = "02:00:00:00:52:00"
OFFICE = {"name": "office", "bssid": AP, "freq": 2437, "ssid": "Print Net",
          "security": "wpa2-psk", "levels": {STATION: -40}, "assoc": {"psk": PSK}}
# Management frame subtypes as tshark's wlan.fc.type_subtype gives them.
ASSOC_REQUEST, AUTHENTICATION = 0, 11
MESSAGE_1_SENT = re.compile(r"handshake (\S+) message 1/4 sent (\d+)")


def tshark_fields(path, display_filter, *fields):
    """The fields of the packets of a capture that pass the filter, one list per packet."""
    command = ["tshark", "-r", path, "-Y", display_filter, "-T", "fields"]
    for field in fields:
        command += ["-e", field]
    result = subprocess.run(command, capture_output=True, text=True, timeout=120)
    return [line.split("\t") for line in result.stdout.splitlines()]


def sent_commands(path):
    """The nl80211 commands the daemon sent the kernel, in order, with the MAC attribute of
    each (empty when it has none)."""
    # The daemon's messages are requests; the kernel's answers and events are not.
    return [(int(command), mac) for command, mac, *_ in
            (row + [""] for row in tshark_fields(path, "nl80211 && netlink.hdr_flags.request == 1",
                                                 "nl80211.cmd", "nl80211.mac"))
            if command]


# The commands of linux/nl80211.h the tests look for.
TRIGGER_SCAN, GET_SCAN, AUTHENTICATE, ASSOCIATE, NEW_KEY = 33, 32, 37, 38, 11


@unittest.skipUnless(PRINTSRVD and SIMAIR, "PRINTSRVD and SIMAIR name the programs")
class JoinOverNl80211Test(StationCase):

    @classmethod
    def setUpClass(cls):
        def eapol_capture(device):
            cls.scratch = tempfile.mkdtemp(prefix="psnl", dir="/tmp")
            cls.eapol = os.path.join(cls.scratch, "eapol.pcap")
            capture = FixtureProcess(device.net.lan_command(
                ["tshark", "-i", "lan0", "-f", "ether proto 0x888e", "-w", cls.eapol]),
                environment=None, timeout=60, matches=lambda line, text: text in line)
            capture.wait_for("Capture started")
            cls.capture = capture

            def stop():
                if capture.process.poll() is None:
                    capture.process.send_signal(signal.SIGINT)
                try:
                    capture.process.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    capture.process.kill()
                    capture.process.wait()
                subprocess.run(["rm", "-rf", cls.scratch])
            device.parts.append(stop)

        cls.device = AirDevice(SETTINGS, "psnl", nl80211=True, prepare=eapol_capture)
        cls.addClassCleanup(cls.device.close)
        cls.mac = cls.device.mac_of(STATION)
        cls.station = ScanDevice(cls.device, level=2)
        cls.start = cls.station.monitor.mark()
        cls.aps = AccessPoints(cls.device, [OFFICE])

    def test_1_joins_the_wpa2_psk_access_point_with_the_same_keys(self):
        monitor = self.station.monitor
        monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {AP} completed", after=self.start)
        completed = monitor.wait_for("WPA: Key negotiation completed", after=self.start)
        self.assertIn("[PTK=CCMP GTK=CCMP]", monitor.events[completed])
        status = self.request("STATUS")
        for line in (f"bssid={AP}", "freq=2437", "ssid=Print Net", "wpa_state=COMPLETED",
                     "key_mgmt=WPA2-PSK", "pairwise_cipher=CCMP", "group_cipher=CCMP"):
            self.assertIn(line + "\n", status)
        self.assertEqual(self.wait_for_keys(), "pairwise match group match")
        self.assertEqual(self.device.air_command(f"peer {STATION}"), AP)
        # The air's results mark the entry of the access point the radio is with.
        results = self.device.air_command(f"results {STATION}").splitlines()
        self.assertEqual([line.split()[1] for line in results if line.endswith(" associated")],
                         [AP], results)

    def test_2_the_kernel_heard_scan_authentication_association_and_keys_in_order(self):
        commands = sent_commands(self.device.board.path("/sim/nl80211.pcap"))
        order = [TRIGGER_SCAN, GET_SCAN, AUTHENTICATE, ASSOCIATE, NEW_KEY]
        at = 0
        for command, mac in commands:
            if at < len(order) and command == order[at]:
                if command in (AUTHENTICATE, ASSOCIATE):
                    self.assertEqual(mac, AP, commands)
                at += 1
        self.assertEqual(at, len(order), commands)

    def test_3_the_air_carried_authentication_and_an_rsn_association_request(self):
        frames = tshark_fields(self.device.board.path("/sim/air.pcap"),
                               f"wlan.fc.type == 0 && wlan.sa == {self.mac} && wlan.da == {AP}",
                               "wlan.fc.type_subtype", "wlan.rsn.akms.type",
                               "wlan.rsn.pcs.type")
        subtypes = [int(row[0], 0) for row in frames]
        self.assertIn(AUTHENTICATION, subtypes, frames)
        self.assertIn(ASSOC_REQUEST, subtypes[subtypes.index(AUTHENTICATION):], frames)
        request = frames[subtypes.index(ASSOC_REQUEST)]
        # RSN with PSK (AKM 2) and CCMP (cipher 4).
        self.assertEqual(request[1:], ["2", "4"], frames)

    def test_4_lan0_carried_eapol_key_messages_one_to_four(self):
        def messages():
            return [row[0] for row in tshark_fields(self.eapol, "eapol",
                                                    "wlan_rsna_eapol.keydes.msgnr")]
        # tshark writes the capture as it goes: wait for message 4/4 to be in the file.
        wait_until(lambda: "4" in messages(), EVENT_WAIT, "message 4/4 in the capture")
        numbers = messages()
        # Message 1/4 may go out again while no 2/4 came; 3/4 follows the last 1/4.
        self.assertEqual(set(numbers), {"1", "2", "3", "4"}, numbers)
        last_one = len(numbers) - 1 - numbers[::-1].index("1")
        self.assertLess(last_one, numbers.index("3"), numbers)
        self.assertLess(numbers.index("3"), numbers.index("4"), numbers)
        # The air shut out none of them: the access point began once the air had carried its
        # Association Response, which opens the path for EAPOL.
        sent = self.ap_lines(MESSAGE_1_SENT, 1)[-1].group(2)
        self.assertEqual(numbers.count("1"), int(sent), numbers)

    def test_5_the_lan_reaches_the_device(self):
        page = self.device.web_page()
        self.assertTrue(page.stdout.startswith(b"HTTP/1.0 200 OK\r\n"), page)

    def test_5b_signal_poll_reads_the_level_the_air_gives(self):
        self.assertIn("RSSI=-40\n", self.request("SIGNAL_POLL"))
        self.aps.command(f"level office {STATION} -67")
        self.assertIn("RSSI=-67\n", self.request("SIGNAL_POLL"))
        self.aps.command(f"level office {STATION} -40")

    def test_6_a_deauthentication_by_the_access_point_disconnects_and_joins_again(self):
        monitor = self.station.monitor
        start = monitor.mark()
        self.aps.command(f"deauth office {self.mac} 7")
        gone = monitor.wait_for(f"CTRL-EVENT-DISCONNECTED bssid={AP} reason=7", after=start)
        # The access point ended it: the event says nothing of a local end.
        self.assertNotIn("locally_generated=1", monitor.events[gone])
        monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {AP} completed", after=gone)
        self.assertEqual(self.wait_for_keys(), "pairwise match group match")
        self.assertIn("wpa_state=COMPLETED\n", self.request("STATUS"))

    def test_7_a_disconnect_by_the_device_raises_one_event(self):
        monitor = self.station.monitor
        start = monitor.mark()
        self.assertEqual(self.request("DISCONNECT"), "OK\n")
        gone = monitor.wait_for(f"CTRL-EVENT-DISCONNECTED bssid={AP}", after=start)
        self.assertIn("locally_generated=1", monitor.events[gone])
        self.assertEqual(self.device.air_command(f"peer {STATION}"), "none")
        start = monitor.mark()
        self.assertEqual(self.request("RECONNECT"), "OK\n")
        back = monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {AP} completed",
                                after=start)
        # The kernel's echo of the device's own deauthentication raised no second event.
        self.assertEqual([e for e in monitor.events[gone:back] if "CTRL-EVENT-DISCONNECTED" in e],
                         [monitor.events[gone]])
        self.assertEqual(self.wait_for_keys(), "pairwise match group match")


if __name__ == "__main__":
    unittest.main()

"""Joining an access point end to end: printsrvd-air on the simulated air with scripted
WPA2-PSK access points (air_ap.py with air_ap_assoc.py: open authentication, association and
the 4-way handshake of wpa_authenticator.py under the access point's address). The keys both
sides gave their drivers are compared by the air. The joined device takes its address from
dnsmasq on lan0 and prints to the simulated printer; a device with another pass phrase never
gets its keys. The tests of a class run in the order of their numbers."""
import os
import re
import subprocess
import tempfile
import time
import unittest

from daemon import wait_until
from lan_eapol import EapolCapture, handshake_order
from lan_servers import Dnsmasq
from simprinter import SIMPRINTER, SimPrinter
from testnet import DEVICE_MAC
from wifi_air import PRINTSRVD_AIR, SIMAIR, AirDevice
from wifi_scan_support import EVENT_WAIT, AccessPoints, ScanDevice, StationCase

PSK = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"
OTHER_PSK = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100"
SETTINGS = [("wifi_mode", "1"), ("wifi_name", "Print Net"), ("wifi_encrypt", "6"),
            ("wifi_psk", PSK)]
STATION = "wlan0"
AP = "02:00:00:00:21:00"
ANNEX = "02:00:00:00:21:01"
OFFICE = {"name": "office", "bssid": AP, "freq": 2437, "ssid": "Print Net",
          "security": "wpa2-psk", "levels": {STATION: -40}, "assoc": {"psk": PSK}}
# The second access point of the network, heard more weakly. It is switched on once the
# device has joined the first, so that a first scan that misses the first one (a busy
# machine) cannot send the device to it.
ANNEX_AP = {"name": "annex", "bssid": ANNEX, "freq": 2412, "ssid": "Print Net",
            "security": "wpa2-psk", "levels": {STATION: -60}, "assoc": {"psk": PSK},
            "silent": True}
LEASE = re.compile(r"DHCPACK\(lan0\) (192\.0\.2\.\d+) ([0-9a-f:]{17})")
# Management frame subtypes as tshark's wlan.fc.type_subtype gives them.
PROBE_REQUEST, REASSOC_REQUEST, AUTHENTICATION, DEAUTHENTICATION = 4, 2, 11, 12
ASSOC_REQUEST = 0


def probe_freqs(device, station, after):
    """The frequencies of the station's Probe Requests on sim/air.pcap after frame number
    `after`, and the number of the last frame."""
    result = subprocess.run(["tshark", "-r", device.board.path("/sim/air.pcap"), "-T", "fields",
                             "-e", "frame.number", "-e", "wlan.fc.type_subtype", "-e", "wlan.sa",
                             "-e", "radiotap.channel.freq"],
                            capture_output=True, text=True, timeout=120)
    freqs, last = set(), after
    for line in result.stdout.splitlines():
        number, subtype, source, freq = (line.split("\t") + [""] * 4)[:4]
        last = max(last, int(number))
        if int(number) > after and subtype and int(subtype, 0) == PROBE_REQUEST and \
                source == station:
            freqs.add(int(freq))
    return freqs, last


def air_frames(device):
    """The management frames on sim/air.pcap in order: (subtype, source, destination, reason,
    current AP)."""
    result = subprocess.run(["tshark", "-r", device.board.path("/sim/air.pcap"), "-Y",
                             "wlan.fc.type == 0", "-T", "fields", "-e", "wlan.fc.type_subtype",
                             "-e", "wlan.sa", "-e", "wlan.da", "-e", "wlan.fixed.reason_code",
                             "-e", "wlan.fixed.current_ap"],
                            capture_output=True, text=True, timeout=120)
    frames = []
    for line in result.stdout.splitlines():
        subtype, source, destination, reason, current = (line.split("\t") + [""] * 5)[:5]
        frames.append((int(subtype, 0), source, destination,
                       int(reason, 0) if reason else None, current))
    return frames


@unittest.skipUnless(PRINTSRVD_AIR and SIMAIR and SIMPRINTER,
                     "PRINTSRVD_AIR, SIMAIR and SIMPRINTER name the programs")
class JoinTest(StationCase):

    @classmethod
    def setUpClass(cls):
        def lan_and_printer(device):
            cls.printer = SimPrinter(device.board)
            device.parts.append(cls.printer.stop)
            cls.dnsmasq = Dnsmasq(device.net, "--dhcp-range=192.0.2.100,192.0.2.150,255.255.255.0")
            device.parts.append(cls.dnsmasq.stop)

        cls.device = AirDevice(SETTINGS + [("ip_dhcp", "on")], "pswn", device_address=False,
                               prepare=lan_and_printer)
        cls.addClassCleanup(cls.device.close)
        cls.mac = cls.device.mac_of(STATION)
        cls.station = ScanDevice(cls.device, level=2)
        cls.start = cls.station.monitor.mark()
        cls.eapol = EapolCapture(cls.device)
        cls.aps = AccessPoints(cls.device, [OFFICE, ANNEX_AP])

    def test_1_joins_the_wpa2_psk_access_point_with_the_same_keys(self):
        monitor = self.station.monitor
        monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {AP} completed", after=self.start)
        completed = monitor.wait_for("WPA: Key negotiation completed", after=self.start)
        self.assertIn("[PTK=CCMP GTK=CCMP]", monitor.events[completed])
        status = self.request("STATUS")
        for line in (f"bssid={AP}", "ssid=Print Net", "wpa_state=COMPLETED", "key_mgmt=WPA2-PSK",
                     "pairwise_cipher=CCMP", "group_cipher=CCMP"):
            self.assertIn(line + "\n", status)
        self.assertEqual(self.wait_for_keys(), "pairwise match group match")
        self.assertEqual(self.device.air_command(f"peer {STATION}"), AP)

        # On the air: the Association Request offers RSN with PSK and CCMP (suite types 2
        # and 4), as the access point's Beacon does.
        fields = subprocess.run(
            ["tshark", "-r", self.device.board.path("/sim/air.pcap"), "-Y",
             f"wlan.fc.type_subtype == {ASSOC_REQUEST} && wlan.sa == {self.mac}", "-T", "fields",
             "-e", "wlan.da", "-e", "wlan.rsn.akms.type", "-e", "wlan.rsn.pcs.type", "-e",
             "wlan.rsn.gcs.type"], capture_output=True, text=True, timeout=120).stdout
        requests = [line.split("\t") for line in fields.splitlines()]
        self.assertTrue(requests, fields)
        self.assertEqual(requests[0], [AP, "2", "4", "4"], fields)

        # On lan0: the handshake's messages 1 to 4 in order, 1 and 3 from the access point's
        # address, 2 and 4 from the station's; repeats are counted, not refused. tcpdump
        # writes the capture as it goes: the test waits for the four to be in the file.
        wait_until(lambda: None not in handshake_order(self.eapol.key_messages())[0],
                   EVENT_WAIT, "messages 1 to 4 in the capture")
        messages = self.eapol.key_messages()
        first, repeats = handshake_order(messages)
        self.assertNotIn(None, first, messages)
        self.assertEqual(first, sorted(first), (messages, repeats))
        for number, (source, destination) in ((1, (AP, self.mac)), (2, (self.mac, AP)),
                                              (3, (AP, self.mac)), (4, (self.mac, AP))):
            self.assertEqual(messages[first[number - 1]][1:], (source, destination), number)
        # A PSK network has no EAP: the station never sent an EAPOL-Start (type 1).
        own = [frame for source, _, frame in self.eapol.frames() if source == self.mac]
        self.assertTrue(own)
        self.assertFalse([frame for frame in own if frame[1:2] == b"\x01"], own)

    def test_2_disconnect_then_reconnect_runs_the_handshake_again(self):
        monitor = self.station.monitor
        start = monitor.mark()
        self.assertEqual(self.request("DISCONNECT"), "OK\n")
        monitor.wait_for(f"CTRL-EVENT-DISCONNECTED bssid={AP}", after=start)
        self.assertIn("wpa_state=DISCONNECTED\n", self.request("STATUS"))
        self.assertEqual(self.device.air_command(f"peer {STATION}"), "none")
        start = monitor.mark()
        self.assertEqual(self.request("RECONNECT"), "OK\n")
        monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {AP} completed", after=start)
        self.assertIn("wpa_state=COMPLETED\n", self.request("STATUS"))
        self.assertEqual(self.wait_for_keys(), "pairwise match group match")

    def test_3_leased_address_answers_the_lan_and_prints(self):
        # The print server asks in its own name (the product's address), whichever interface
        # carries it; the test network's wlan0 is a veth with an address of its own.
        found = []

        def leased():
            found[:] = [m for m in LEASE.finditer(self.dnsmasq.log()) if m.group(2) == DEVICE_MAC]
            return bool(found)
        wait_until(leased, EVENT_WAIT, "dnsmasq's lease")
        address = found[-1].group(1)
        net = self.device.net
        wait_until(lambda: f"inet {address}/24" in net.device_run(
            ["ip", "-4", "-o", "addr", "show", "dev", STATION], capture_output=True, text=True,
            timeout=20).stdout, EVENT_WAIT, "the leased address on wlan0")

        def lan(command, **options):
            return net.lan_run(command, capture_output=True, timeout=120, **options)
        wait_until(lambda: lan(["ping", "-c", "1", "-W", "2", address]).returncode == 0,
                   EVENT_WAIT, "an answer to ping")
        page = lan(["curl", "-sS", "-D-", "-o", "/dev/null", "--max-time", "60",
                    f"http://{address}/"])
        self.assertTrue(page.stdout.startswith(b"HTTP/1.0 200 OK\r\n"), page)

        self.printer.wait_log("get-port-status p1", EVENT_WAIT)
        wait_until(lambda: net.lan_connects(address, 515),
                   EVENT_WAIT, "the print services")
        scratch = tempfile.mkdtemp(prefix="pswj", dir="/tmp")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", scratch]))
        for number, name in ((1, "lpr.bin"), (2, "raw.bin")):
            data = os.urandom(512 * 1024)
            with open(os.path.join(scratch, name), "wb") as f:
                f.write(data)
            if name == "lpr.bin":
                sent = lan(["rlpr", "-N", "-H", address, "-P", "lp1", name], cwd=scratch)
            else:
                sent = lan(["sh", "-c", f"nc -N -w 30 {address} 9100 < {name}"], cwd=scratch)
            self.assertEqual(sent.returncode, 0, sent.stderr)
            self.printer.wait_log(f"job-end p1 {number} ", EVENT_WAIT)
            self.assertEqual(self.printer.capture(number), data, name)

    def test_4_gtk_rekey_keeps_the_keys_matching(self):
        monitor = self.station.monitor
        self.assertEqual(self.wait_for_keys(), "pairwise match group match")
        start = monitor.mark()
        # Returns once the station's message 2/2 came and the access point gave its new key.
        self.aps.command(f"rekey office {self.mac}")
        rekeyed = monitor.wait_for(f"WPA: Group rekeying completed with {AP}", after=start)
        self.assertIn("[GTK=CCMP]", monitor.events[rekeyed])
        self.assertEqual(self.keys(), "pairwise match group match")
        self.assertIn("wpa_state=COMPLETED\n", self.request("STATUS"))

    def test_5_roam_to_the_other_access_point_of_the_network(self):
        monitor = self.station.monitor
        self.aps.command("start annex")
        # A scan of its own, so that the second access point's entry is fresh.
        self.station.scan_and_wait()
        self.assertIn(f"bssid={ANNEX}\n", self.request(f"BSS {ANNEX}"))
        start = monitor.mark()
        self.assertEqual(self.request(f"ROAM {ANNEX}"), "OK\n")
        monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {ANNEX} completed", after=start)
        status = self.request("STATUS")
        for line in (f"bssid={ANNEX}", "freq=2412", "wpa_state=COMPLETED", "key_mgmt=WPA2-PSK",
                     "pairwise_cipher=CCMP"):
            self.assertIn(line + "\n", status)
        self.assertEqual(self.device.air_command(f"peer {STATION}"), ANNEX)
        self.assertEqual(self.wait_for_keys(), "pairwise match group match")
        # One reassociation, which names the access point it leaves.
        frames = air_frames(self.device)
        own = [f for f in frames if self.mac in f[1:3] and f[0] not in (PROBE_REQUEST, 5)]
        reassoc = [f[4] for f in frames if f[:3] == (REASSOC_REQUEST, self.mac, ANNEX)]
        self.assertEqual(reassoc, [AP], (own, monitor.events[start:]))

    def test_6_deauthentication_for_reason_7_reconnects_without_a_probe(self):
        monitor = self.station.monitor
        start = monitor.mark()
        self.aps.command(f"deauth annex {self.mac} 7")
        gone = monitor.wait_for(f"CTRL-EVENT-DISCONNECTED bssid={ANNEX} reason=7", after=start)
        back = monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {ANNEX} completed",
                                after=gone)
        self.assertEqual(self.wait_for_keys(), "pairwise match group match")
        self.assertFalse([e for e in monitor.events[gone:back] if "CTRL-EVENT-SCAN-STARTED" in e])

        frames = air_frames(self.device)
        deauths = [i for i, frame in enumerate(frames)
                   if frame[:4] == (DEAUTHENTICATION, ANNEX, self.mac, 7)]
        self.assertEqual(len(deauths), 1, frames)
        # The station's own frames from the deauthentication on: straight to Authentication
        # and (Re)Association with the access point it knows.
        after = [frame[0] for frame in frames[deauths[0] + 1:] if frame[1] == self.mac]
        associating = [i for i, subtype in enumerate(after)
                       if subtype in (ASSOC_REQUEST, REASSOC_REQUEST)]
        self.assertTrue(associating, after)
        self.assertEqual(after[0], AUTHENTICATION, after)
        self.assertNotIn(PROBE_REQUEST, after[:associating[0]], after)

    def test_7_the_scan_after_the_reconnect_visits_the_other_access_points_channel(self):
        # The deauthentication counted as a failure of the annex: the next scan goes to the
        # other access point's channel only, and the office, seen there newer than the annex,
        # is worth the roam. The scan after that covers every channel again.
        monitor = self.station.monitor
        self.assertIn(f"bssid={ANNEX}\n", self.request("STATUS"))
        _, mark = probe_freqs(self.device, self.mac, 0)
        start = monitor.mark()
        scans = []
        for _ in range(5):
            self.station.scan_and_wait()
            freqs, last = probe_freqs(self.device, self.mac, mark)
            scans.append(freqs)
            mark = last
            if [e for e in monitor.events[start:]
                    if f"CTRL-EVENT-CONNECTED - Connection to {AP} completed" in e]:
                break
            # A scan that missed the office on a busy machine: the next covers every channel.
        self.assertEqual(scans[0], {2437}, scans)
        monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {AP} completed", after=start)
        self.assertEqual(self.wait_for_keys(), "pairwise match group match")

        start = monitor.mark()
        self.station.scan_and_wait()
        freqs, _ = probe_freqs(self.device, self.mac, mark)
        self.assertIn(2412, freqs)
        self.assertIn(2437, freqs)
        # From the office the annex, 20 dB weaker, is not worth a roam.
        self.assertFalse([e for e in monitor.events[start:] if "Request association" in e],
                         monitor.events[start:])
        self.assertIn(f"bssid={AP}\n", self.request("STATUS"))


@unittest.skipUnless(PRINTSRVD_AIR and SIMAIR, "PRINTSRVD_AIR and SIMAIR name the programs")
class WrongKeyTest(StationCase):
    """The access point's pass phrase is not the device's: message 2/4 fails its check and the
    access point deauthenticates the station, which disables the network for a while."""

    @classmethod
    def setUpClass(cls):
        cls.device = AirDevice(SETTINGS, "pswk")
        cls.addClassCleanup(cls.device.close)
        cls.station = ScanDevice(cls.device, level=2)
        cls.start = cls.station.monitor.mark()
        cls.aps = AccessPoints(cls.device, [dict(OFFICE, assoc={"psk": OTHER_PSK})])

    def test_wrong_pass_phrase_fails_the_handshake_and_disables_the_network(self):
        monitor = self.station.monitor
        seen_keys = set()

        def disables():
            return [i for i, e in enumerate(monitor.events) if i >= self.start and
                    "CTRL-EVENT-SSID-TEMP-DISABLED id=0 ssid=\"Print Net\" " in e]
        # Two rounds: the network comes back after its first disable and fails again. The
        # keys are read all the while. A monitor may miss an event on a busy machine (its
        # socket holds only a few), so the second disable is the second one seen, whatever
        # its count.
        deadline = time.monotonic() + 3 * EVENT_WAIT
        while len(disables()) < 2:
            self.assertLess(time.monotonic(), deadline, monitor.events[self.start:])
            monitor.read(0.2)
            seen_keys.add(self.keys())
        self.assertFalse([keys for keys in seen_keys if "match" in keys.split()], seen_keys)

        first, second = disables()[:2]
        counts = [int(re.search(r"auth_failures=(\d+) ", monitor.events[i]).group(1))
                  for i in (first, second)]
        self.assertLess(counts[0], counts[1], [monitor.events[first], monitor.events[second]])
        self.assertIn("reason=WRONG_KEY", monitor.events[first])
        self.assertIn("reason=WRONG_KEY", monitor.events[second])
        failed = monitor.wait_for("WPA: 4-Way Handshake failed - pre-shared key may be incorrect",
                                  after=self.start)
        disconnected = monitor.wait_for(f"CTRL-EVENT-DISCONNECTED bssid={AP}", after=self.start)
        self.assertLess(disconnected, second)
        self.assertLess(failed, second)
        self.assertFalse([e for e in monitor.events[self.start:] if "CTRL-EVENT-CONNECTED" in e])
        self.assertNotIn("wpa_state=COMPLETED\n", self.request("STATUS"))


if __name__ == "__main__":
    unittest.main()

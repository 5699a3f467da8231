"""The device as an access point on the air: printsrvd over nl80211, whose kernel is simair's
(`simair --netns`), in the Wi-Fi test network. A control-socket client makes a network of
mode 2; scripted stations (air_sta.py, scapy, in the LAN namespace) probe, authenticate and
associate on radios of their own; tshark reads the access point's Beacons in sim/air.pcap.
AP_SCAN 2 starts the access point without a scan round. The tests of a class run in the
order of their numbers."""
import json
import os
import select
import statistics
import subprocess
import time
import unittest

from air_capture import air_frames, is_beacon_from
from daemon import terminate, wait_until
from wifi_air import IFACE_SOCKET, AirBench, board_over_static, print_server_connections
from wifi_scan_support import EVENT_WAIT, Monitor

PRINTSRVD = os.environ.get("PRINTSRVD")
SIMAIR = os.environ.get("SIMAIR")
AIR_STA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "air_sta.py")
SETTINGS = [("wifi_mode", "1"), ("wifi_name", "Print Net"), ("wifi_encrypt", "0")]
SSID = "printsrv-ap"
SUBTYPE_AUTH, SUBTYPE_DEAUTH, SUBTYPE_DISASSOC = 11, 12, 10


class ApDevice(AirBench):
    """printsrvd on simair's nl80211 kernel in a Wi-Fi test network, with a monitor and a
    request client; close() removes every part. caps are given to simair before the daemon
    starts (the back-end reads them when the interface opens); prepare(device), when given,
    starts what must be there before the daemon (the printer) and adds its end to parts."""

    def __init__(self, prefix, caps=None, prepare=None):
        self.parts = []
        try:
            self.start_air(board_over_static(SETTINGS), prefix, nl80211=True, caps=caps)
            if prepare:
                prepare(self)
            self.start_printsrvd(PRINTSRVD)
            self.monitor = Monitor(self, level=2)
            self.requests = self.client()
            # The print server configures its station network, then closes its connection.
            wait_until(lambda: self.request("LIST_NETWORKS").startswith(
                "network id / ssid / bssid / flags\n0\t"), 60, "the print server's network")
            wait_until(lambda: len(print_server_connections(self.board)) == 1, 60,
                       "the end of the print server's configuration")
            self.mac = self.mac_of("wlan0")
        except BaseException:
            self.close()
            raise

    def request(self, text):
        return self.requests.request(IFACE_SOCKET, text)

    def start_network(self, fields):
        """A network of mode 2 from the fields (SET_NETWORK name value), selected; its id and
        the index of the first event after the selection."""
        network = self.request("ADD_NETWORK").strip()
        assert network.isdigit(), network
        for name, value in [("mode", "2")] + fields:
            assert self.request(f"SET_NETWORK {network} {name} {value}") == "OK\n", (name, value)
        assert self.request("AP_SCAN 2") == "OK\n"
        start = self.monitor.mark()
        assert self.request(f"SELECT_NETWORK {network}") == "OK\n"
        return network, start


class Stations:
    """air_sta.py in the LAN namespace; each call sends one line and returns its JSON."""

    def __init__(self, device, program=AIR_STA):
        """program: air_sta.py, or a script that serves the same command loop (air_p2p.py)."""
        self.errors = open(device.board.path(f"/stations.{time.monotonic_ns()}.err"), "w")
        self.process = device.net.lan_popen(["/usr/bin/python3", program, device.board.root],
                                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                            stderr=self.errors, text=True)
        device.parts.append(self.close)
        assert self.line(60) == "ready"

    def line(self, timeout):
        ready, _, _ = select.select([self.process.stdout], [], [], timeout)
        return self.process.stdout.readline().strip() if ready else ""

    def __call__(self, *words, timeout=120):
        self.process.stdin.write(" ".join(str(word) for word in words) + "\n")
        self.process.stdin.flush()
        line = self.line(timeout)
        assert line, f"air_sta.py did not answer {words}"
        answer = json.loads(line)
        assert "error" not in answer or words[0] == "handshake", (words, answer)
        return answer

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                terminate(self.process)
        self.errors.close()


def beacons(device, *fields):
    """The Beacons in sim/air.pcap from the device: time, then the fields asked for."""
    result = subprocess.run(
        ["tshark", "-r", device.board.path("/sim/air.pcap"), "-Y",
         f"wlan.fc.type_subtype == 8 && wlan.sa == {device.mac}", "-T", "fields",
         "-e", "frame.time_relative", *(item for field in fields for item in ("-e", field))],
        capture_output=True, text=True, timeout=120)
    return [line.split("\t") for line in result.stdout.splitlines()]


def beacon_count(device, since=0.0):
    """The number of Beacons from the device in sim/air.pcap recorded at or after since
    (seconds since the epoch), read without a dissector: cheap enough for a wait to ask
    often, where a wait on beacons() ran tshark over the whole capture on every try."""
    return sum(1 for at, frame in air_frames(device.board.path("/sim/air.pcap"))
               if is_beacon_from(frame, device.mac) and at >= since)


def hex_ssid(text):
    return text.encode().hex()


@unittest.skipUnless(PRINTSRVD and SIMAIR, "PRINTSRVD and SIMAIR name the programs")
class OpenAccessPoint(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.device = ApDevice("psap")
        cls.addClassCleanup(cls.device.close)
        cls.stations = Stations(cls.device)
        cls.network, start = cls.device.start_network(
            [("ssid", f'"{SSID}"'), ("key_mgmt", "NONE"), ("frequency", "2437"),
             ("ap_max_inactivity", "3")])
        cls.device.monitor.wait_for("AP-ENABLED ", after=start)

    def tearDown(self):
        self.device.check_healthy(self)

    def station(self, name, number, freq=2437):
        mac = f"02:00:00:00:5a:{number:02x}"
        self.assertEqual(self.stations("radio", name, mac, freq), {"ok": True})
        return mac

    def join(self, name, mac):
        self.assertEqual(self.stations("auth", name, self.device.mac),
                         {"subtype": SUBTYPE_AUTH, "status": 0})
        answer = self.stations("assoc", name, self.device.mac, hex_ssid(SSID))
        self.assertEqual((answer["subtype"], answer["status"]), (1, 0), answer)
        self.assertGreaterEqual(answer["aid"], 1)
        return answer["aid"]

    def test_1_beacons_on_the_channel_at_their_interval(self):
        monitor = self.device.monitor
        monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {self.device.mac} completed")
        self.assertIn("mode=AP\n", self.device.request("STATUS"))
        wait_until(lambda: beacon_count(self.device) >= 20, EVENT_WAIT, "twenty Beacons")
        rows = beacons(self.device, "wlan.ssid", "wlan.fixed.beacon", "wlan.ds.current_channel",
                       "wlan.supported_rates", "wlan.tim.dtim_period", "radiotap.channel.freq",
                       "wlan.erp_info", "_ws.malformed")
        times = [float(row[0]) for row in rows]
        for row in rows:
            self.assertEqual(row[1:7], [hex_ssid(SSID), "100", "6", row[4], "2", "2437"], row)
            self.assertTrue(row[4], "rates")
            self.assertTrue(row[7], "ERP")
            self.assertEqual(row[8:], [""] * (len(row) - 8), "malformed")
        # 100 TU apart, as a loaded machine lets it be.
        gap = statistics.median(b - a for a, b in zip(times, times[1:]))
        self.assertGreater(gap, 0.08)
        self.assertLess(gap, 0.3)

    def test_2_probe_requests_by_ssid(self):
        self.station("prober", 1)
        own = {"bssid": self.device.mac, "ssid": hex_ssid(SSID)}
        ssid_list = "54" + f"{len(SSID) + 2:02x}" + "00" + f"{len(SSID):02x}" + hex_ssid(SSID)
        cases = [("*", "-", [own]), (hex_ssid(SSID), "-", [own]),
                 (hex_ssid("elsewhere"), ssid_list, [own]),
                 (hex_ssid("elsewhere"), "-", []), (hex_ssid("DIRECT-xy"), "-", [])]
        for ssid, extra, wanted in cases:
            with self.subTest(ssid=bytes.fromhex(ssid if ssid != "*" else "").decode(),
                              extra=extra):
                self.assertEqual(self.stations("probe", "prober", ssid, extra)["answers"], wanted)

    def test_3_open_authentication_and_association(self):
        monitor = self.device.monitor
        first, second = self.station("sta1", 2), self.station("sta2", 3)
        start = monitor.mark()
        aids = {self.join("sta1", first), self.join("sta2", second)}
        self.assertEqual(len(aids), 2)
        for mac in (first, second):
            monitor.wait_for(f"AP-STA-CONNECTED {mac}", after=start)
        reply = self.device.request(f"STA {first}")
        self.assertTrue(reply.startswith(first + "\n"), reply)
        self.assertIn("flags=[AUTH][ASSOC][AUTHORIZED]", reply)
        # STA-FIRST and STA-NEXT walk every station once.
        walked = []
        reply = self.device.request("STA-FIRST")
        while reply and reply != "FAIL\n":
            walked.append(reply.split("\n", 1)[0])
            reply = self.device.request(f"STA-NEXT {walked[-1]}")
        self.assertLessEqual({first, second}, set(walked))
        self.assertEqual(len(walked), len(set(walked)))
        listed = self.device.air_command("stations wlan0")
        for mac in (first, second):
            self.assertRegex(listed, rf"{mac} \d+ auth,assoc,authorized")

    def test_4_refused_associations(self):
        mac = self.station("stranger", 4)
        # Without authentication: a Deauthentication for a class 2 frame.
        self.assertEqual(self.stations("assoc", "stranger", self.device.mac, hex_ssid(SSID)),
                         {"subtype": SUBTYPE_DEAUTH, "reason": 6})
        self.assertEqual(self.stations("auth", "stranger", self.device.mac),
                         {"subtype": SUBTYPE_AUTH, "status": 0})
        answer = self.stations("assoc", "stranger", self.device.mac, hex_ssid("another"))
        self.assertEqual((answer["subtype"], answer["status"]), (1, 1), answer)
        self.assertEqual(self.device.request(f"STA {mac}").split("\n")[0], mac)
        self.assertNotIn("[ASSOC]", self.device.request(f"STA {mac}"))

    def test_5_leaving_and_sent_away(self):
        monitor = self.device.monitor
        leaver, sent = self.station("leaver", 5), self.station("sent", 6)
        start = monitor.mark()
        self.join("leaver", leaver)
        self.join("sent", sent)
        monitor.wait_for(f"AP-STA-CONNECTED {sent}", after=start)
        start = monitor.mark()
        self.stations("deauth", "leaver", self.device.mac, 3)
        monitor.wait_for(f"AP-STA-DISCONNECTED {leaver}", after=start)
        self.assertEqual(self.device.request(f"DEAUTHENTICATE {sent}"), "OK\n")
        self.assertEqual(self.stations("expect", "sent", SUBTYPE_DEAUTH, 30),
                         {"subtype": SUBTYPE_DEAUTH, "source": self.device.mac, "reason": 2})
        monitor.wait_for(f"AP-STA-DISCONNECTED {sent}", after=start)
        self.assertNotIn(leaver, self.device.air_command("stations wlan0"))

    def test_6_a_station_that_leaves_the_air_is_polled_and_removed(self):
        monitor = self.device.monitor
        mac = self.station("wanderer", 7)
        start = monitor.mark()
        self.join("wanderer", mac)
        monitor.wait_for(f"AP-STA-CONNECTED {mac}", after=start)
        self.assertEqual(self.stations("freq", "wanderer", 2412), {"ok": True})
        monitor.wait_for(f"AP-STA-DISCONNECTED {mac}", after=start)
        # The Deauthentication follows the Disassociation, then the station goes.
        wait_until(lambda: mac not in self.device.air_command("stations wlan0"), EVENT_WAIT,
                   "the station's removal from the kernel")

    def test_7_bad_frames_leave_the_access_point_answering(self):
        mac = self.station("hostile", 8)
        bssid = self.device.mac.replace(":", "")
        own = mac.replace(":", "")
        header = {subtype: f"{subtype << 4:02x}000000" + bssid + own + bssid + "0000"
                  for subtype in (0, 4, 11, 13)}
        ssid = "00" + f"{len(SSID):02x}" + hex_ssid(SSID)
        frames = [header[11][:20], header[0][:40], header[4] + "0020" + "01",
                  header[11] + "0000", header[0] + "01040a00" + ssid + "01ff" + "82" * 255 +
                  "322d" + "0c" * 45, header[4] + "01ff" + "82" * 255 + "3210" + "0c" * 16,
                  header[0] + "01040a00" + ssid + "dd30"]
        # WMM ADDTS requests whose TSPEC takes every length up to past its own.
        for length in range(0, 70, 3):
            body = "0050f2020501" + "00" * length
            frames.append(header[13] + "110001" + "00" + "dd" + f"{len(body) // 2:02x}" + body)
        self.stations("auth", "hostile", self.device.mac)
        for frame in frames:
            self.stations("tx", "hostile", frame)
        answers = self.stations("probe", "hostile", "*", "-")["answers"]
        self.assertIn({"bssid": self.device.mac, "ssid": hex_ssid(SSID)}, answers)

    def test_8_a_hidden_ssid_is_zeroed_in_the_beacons_and_answered_by_name(self):
        monitor = self.device.monitor
        hidden = "hidden-ap"
        _, start = self.device.start_network(
            [("ssid", f'"{hidden}"'), ("key_mgmt", "NONE"), ("frequency", "2437"),
             ("ignore_broadcast_ssid", "2")])
        monitor.wait_for("AP-ENABLED ", after=monitor.wait_for("AP-DISABLED ", after=start))
        zeroed = "00" * len(hidden)
        wait_until(lambda: [row for row in beacons(self.device, "wlan.ssid") if row[1] == zeroed],
                   EVENT_WAIT, "Beacons with the SSID zeroed")
        self.station("seeker", 9)
        self.assertEqual(self.stations("probe", "seeker", hex_ssid(hidden), "-")["answers"],
                         [{"bssid": self.device.mac, "ssid": hex_ssid(hidden)}])
        self.assertEqual(self.stations("probe", "seeker", "*", "-")["answers"], [])


@unittest.skipUnless(PRINTSRVD and SIMAIR, "PRINTSRVD and SIMAIR name the programs")
class RadarChannel(unittest.TestCase):
    """A radio that detects radar (`caps wlan0 radar` before the daemon starts) in Germany:
    an access point on 5260 MHz waits for the channel availability check, and radar there
    moves it to another channel."""

    @classmethod
    def setUpClass(cls):
        cls.device = ApDevice("psdf", caps="radar")
        cls.addClassCleanup(cls.device.close)

    def tearDown(self):
        self.device.check_healthy(self)

    def test_check_then_radar_moves_the_access_point(self):
        device, monitor = self.device, self.device.monitor
        _, start = device.start_network([("ssid", f'"{SSID}"'), ("key_mgmt", "NONE"),
                                         ("frequency", "2437")])
        monitor.wait_for("AP-ENABLED ", after=start)
        self.assertEqual(device.request("SET country DE"), "OK\n")
        _, start = device.start_network([("ssid", '"radar-ap"'), ("key_mgmt", "NONE"),
                                         ("frequency", "5260")])
        disabled = monitor.wait_for("AP-DISABLED ", after=start)
        monitor.wait_for(f"CTRL-EVENT-DISCONNECTED bssid={device.mac} reason=3 "
                         "locally_generated=1", after=start)
        check = monitor.wait_for("DFS-CAC-START", after=disabled)
        self.assertIn("freq=5260", monitor.events[check])
        monitor.wait_for("DFS-CAC-COMPLETED", after=check)
        enabled = monitor.wait_for("AP-ENABLED ", after=check)
        self.assertIn("freq=5260\n", device.request("STATUS"))
        wait_until(lambda: [row for row in beacons(device, "radiotap.channel.freq", "wlan.ssid")
                            if row[1:] == ["5260", hex_ssid("radar-ap")]],
                   EVENT_WAIT, "Beacons on 5260 MHz")

        self.assertEqual(device.air_command("radar wlan0 5260"), "OK")
        monitor.wait_for("DFS-RADAR-DETECTED", after=enabled)
        moved = monitor.wait_for("DFS-NEW-CHANNEL", after=enabled)
        freq = int(monitor.events[moved].split("freq=")[1].split()[0])
        self.assertNotEqual(freq, 5260)
        # Beacons go on, from the new channel.
        wait_until(lambda: [row for row in beacons(device, "radiotap.channel.freq", "wlan.ssid")
                            if row[1:] == [str(freq), hex_ssid("radar-ap")]],
                   EVENT_WAIT, f"Beacons on {freq} MHz")


if __name__ == "__main__":
    unittest.main()

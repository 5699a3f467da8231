"""The nl80211 back-end's access point and frames against simair's kernel, without the
daemon: drv-probe opens wlan0 in the Wi-Fi test network's device namespace and calls the
back-end's slots; scripted stations (air_sta.py) are its peers on the air, tshark reads
sim/air.pcap and sim/nl80211.pcap."""
import os
import select
import subprocess
import time
import unittest

from daemon import Board, terminate
from test_wifi_ap import Stations
from wifi_air import AirBench
from wifi_scan_support import EVENT_WAIT

DRV_PROBE = os.environ.get("DRV_PROBE")
SIMAIR = os.environ.get("SIMAIR")
STATION = "02:00:00:00:5c:01"
ABSENT = "02:00:00:00:5c:99"
# A WPS element whose registrar is selected.
WPS = "dd13" "0050f204" "104a000110" "1044000102" "1041000101"


class Probe:
    """drv-probe --driver nl80211 wlan0 in the device namespace: commands and their answers,
    and the event lines it printed."""

    def __init__(self, device):
        self.process = device.net.device_popen(
            [DRV_PROBE, "--driver", "nl80211", "wlan0"], stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, bufsize=0,
            env=dict(os.environ, PRINTSRV_ROOT=device.board.root))
        device.parts.append(self.close)
        self.lines = []
        self.pending = b""
        self.expect("ready")

    def read(self, timeout):
        """Reads what drv-probe wrote (unbuffered, so that select sees every line); None
        when nothing came within the time."""
        ready, _, _ = select.select([self.process.stdout], [], [], timeout)
        if not ready:
            return None
        chunk = os.read(self.process.stdout.fileno(), 65536)
        if not chunk:
            raise AssertionError(f"drv-probe ended: {self.lines[-20:]}")
        self.pending += chunk
        *complete, self.pending = self.pending.split(b"\n")
        self.lines.extend(line.decode(errors="replace") for line in complete)
        return chunk

    def expect(self, start, timeout=EVENT_WAIT, after=0):
        """The first line from `after` on that starts with the text."""
        deadline = time.monotonic() + timeout
        index = after
        while True:
            while index < len(self.lines):
                if self.lines[index].startswith(start):
                    return self.lines[index]
                index += 1
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no {start!r} from drv-probe: {self.lines[after:][-30:]}")
            self.read(left)

    def __call__(self, text):
        """A command: its answer (the first line that is not an event)."""
        start = len(self.lines)
        self.process.stdin.write(text.encode() + b"\n")
        deadline = time.monotonic() + EVENT_WAIT
        index = start
        while time.monotonic() < deadline:
            while index < len(self.lines):
                line = self.lines[index]
                index += 1
                if not line.startswith(("event ", "msg ")):
                    return line
            self.read(deadline - time.monotonic())
        raise AssertionError(f"drv-probe did not answer {text!r}")

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                terminate(self.process)
        self.process.stdout.close()


class ProbeDevice(AirBench):
    """drv-probe on wlan0 of simair's nl80211 kernel, with scripted stations on the air."""

    def __init__(self, caps=None):
        self.parts = []
        try:
            self.start_air(Board(), "psdp", nl80211=True, caps=caps)
            self.wlan_up()
            self.probe = Probe(self)
            self.stations = Stations(self)
        except BaseException:
            self.close()
            raise

    def mac(self):
        return self.mac_of("wlan0")


def tshark(path, display, *fields):
    result = subprocess.run(["tshark", "-r", path, "-Y", display, "-T", "fields",
                             *(item for field in fields for item in ("-e", field))],
                            capture_output=True, text=True, timeout=120)
    return [line.split("\t") for line in result.stdout.splitlines()]


@unittest.skipUnless(DRV_PROBE and SIMAIR, "DRV_PROBE and SIMAIR name the programs")
class ProbeAccessPoint(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.device = ProbeDevice()
        cls.addClassCleanup(cls.device.close)
        cls.probe = cls.device.probe
        cls.bssid = cls.device.mac()
        assert cls.probe("ap probe-ap 2412") == "ok", cls.probe.lines

    def beacons(self, *fields):
        return tshark(self.device.board.path("/sim/air.pcap"),
                      f"wlan.fc.type_subtype == 8 && wlan.sa == {self.bssid}", *fields)

    def test_beacons_and_the_drivers_wps_elements(self):
        def seen(rows):
            deadline = time.monotonic() + EVENT_WAIT
            while time.monotonic() < deadline:
                found = rows()
                if found:
                    return found
                time.sleep(0.2)
            return []
        rows = seen(lambda: self.beacons("wlan.ssid", "wlan.fixed.beacon",
                                         "wlan.tim.dtim_period", "radiotap.channel.freq"))
        self.assertEqual(rows[0], ["probe-ap".encode().hex(), "100", "2", "2412"])
        self.assertEqual(self.probe(f"wps-ies {WPS}"), "ok")
        self.assertTrue(seen(lambda: [row for row in self.beacons("wps.selected_registrar")
                                      if row == ["0x01"]]))

    def test_remain_on_channel_moves_the_radio(self):
        probe, pcap = self.probe, self.device.board.path("/sim/air.pcap")

        def on(freq, display):
            """Waits for frames of the access point on the frequency in the air's capture."""
            deadline = time.monotonic() + EVENT_WAIT
            while time.monotonic() < deadline:
                rows = tshark(pcap, f"wlan.sa == {self.bssid} && radiotap.channel.freq == {freq}"
                              f" && {display}", "frame.number")
                if rows:
                    return rows
                time.sleep(0.2)
            return []
        # A period that runs out: both events, and the Beacons meanwhile on the other channel.
        start = len(probe.lines)
        self.assertEqual(probe("roc 2437 400"), "ok")
        probe.expect("event REMAIN_ON_CHANNEL freq=2437 duration=400", after=start)
        probe.expect("event CANCEL_REMAIN_ON_CHANNEL freq=2437", after=start)
        self.assertTrue(on(2437, "wlan.fc.type_subtype == 8"))
        # A cancelled one ends at once; a second cancel finds no period.
        start = len(probe.lines)
        self.assertEqual(probe("roc 2462 5000"), "ok")
        probe.expect("event REMAIN_ON_CHANNEL freq=2462 duration=5000", after=start)
        self.assertEqual(probe("roc 2437 100"), "fail -1")  # one period at a time
        self.assertEqual(probe("cancel-roc"), "ok")
        probe.expect("event CANCEL_REMAIN_ON_CHANNEL freq=2462", after=start)
        self.assertEqual(probe("cancel-roc"), "fail -1")
        # An Action frame for another channel goes out there, and the radio comes back.
        start = len(probe.lines)
        self.assertEqual(probe(f"frame 2472 0 {ABSENT} 7f0050f20a"), "ok")
        self.assertIn(" ack=0 ", probe.expect(f"event TX_STATUS dst={ABSENT}", after=start))
        self.assertTrue(on(2472, f"wlan.fc.type_subtype == 13 && wlan.da == {ABSENT}"))
        sent = int(tshark(pcap, f"wlan.fc.type_subtype == 13 && wlan.da == {ABSENT}",
                          "frame.number")[-1][0])
        after = on(2412, f"wlan.fc.type_subtype == 8 && frame.number > {sent}")
        self.assertTrue(after)
        self.assertFalse(tshark(pcap, f"wlan.sa == {self.bssid} && frame.number > {sent} && "
                                f"frame.number < {after[0][0]} && radiotap.channel.freq != 2412",
                                "frame.number"))
        # With a wait the radio stays there until the wait is cancelled, well before its end.
        self.assertEqual(probe(f"frame 2472 5000 {ABSENT} 7f0050f20b"), "ok")
        self.assertEqual(probe("cancel-wait"), "ok")
        sent, sent_at = tshark(pcap, f"wlan.fc.type_subtype == 13 && wlan.da == {ABSENT}",
                               "frame.number", "frame.time_epoch")[-1]
        after = on(2412, f"wlan.fc.type_subtype == 8 && frame.number > {sent}")
        self.assertTrue(after)
        back_at = tshark(pcap, f"frame.number == {after[0][0]}", "frame.time_epoch")[0][0]
        self.assertLess(float(back_at) - float(sent_at), 4.5)

    def test_stations_frames_and_their_status(self):
        probe, stations = self.probe, self.device.stations
        self.assertEqual(stations("radio", "peer", STATION, 2412), {"ok": True})
        start = len(probe.lines)
        self.assertEqual(stations("auth", "peer", self.bssid), {"timeout": True})
        line = probe.expect("event RX_MGMT", after=start)
        self.assertIn(" frame=b0", line)
        self.assertEqual(probe(f"sta-add {STATION} 1"), "ok")
        self.assertRegex(self.device.air_command("stations wlan0"),
                         rf"{STATION} 1 auth,assoc,authorized")
        # An Action frame with a wait: its status with the air's acknowledgement.
        for destination, ack in ((STATION, "1"), (ABSENT, "0")):
            start = len(probe.lines)
            self.assertEqual(probe(f"frame 2412 100 {destination} 7f0050f209"), "ok")
            line = probe.expect(f"event TX_STATUS dst={destination}", after=start)
            self.assertIn(f" ack={ack} ", line)
        own = self.bssid.replace(":", "")
        deauth = "c0000000" + STATION.replace(":", "") + own + own + "0000" + "0700"
        self.assertEqual(probe(f"mgmt {deauth}"), "ok")
        self.assertEqual(stations("expect", "peer", 12, 30),
                         {"subtype": 12, "source": self.bssid, "reason": 7})
        self.assertEqual(probe(f"sta-del {STATION}"), "ok")
        self.assertEqual(self.device.air_command("stations wlan0"), "none")
        commands = {row[0] for row in tshark(self.device.board.path("/sim/nl80211.pcap"),
                                             "nl80211", "nl80211.cmd")}
        self.assertLessEqual({"15", "19", "59"}, commands)  # START_AP, NEW_STATION, FRAME


@unittest.skipUnless(DRV_PROBE and SIMAIR, "DRV_PROBE and SIMAIR name the programs")
class ProbeDeviceSme(unittest.TestCase):
    """A radio that answers authentication and association itself (`caps wlan0 apsme`)."""

    def test_the_kernel_associates_and_reports_the_station(self):
        device = ProbeDevice(caps="apsme")
        self.addCleanup(device.close)
        probe, stations, bssid = device.probe, device.stations, device.mac()
        self.assertEqual(probe("ap own-sme 2437"), "ok")
        self.assertEqual(stations("radio", "peer", STATION, 2437), {"ok": True})
        self.assertEqual(stations("probe", "peer", "*", "-")["answers"],
                         [{"bssid": bssid, "ssid": "own-sme".encode().hex()}])
        self.assertEqual(stations("auth", "peer", bssid), {"subtype": 11, "status": 0})
        start = len(probe.lines)
        answer = stations("assoc", "peer", bssid, "own-sme".encode().hex())
        self.assertEqual((answer["subtype"], answer["status"], answer["aid"]), (1, 0, 1))
        line = probe.expect(f"event ASSOC addr={STATION}", after=start)
        self.assertIn("req_ies=0007" + "own-sme".encode().hex(), line)
        start = len(probe.lines)
        stations("deauth", "peer", bssid, 3)
        probe.expect(f"event DISASSOC addr={STATION}", after=start)
        self.assertEqual(device.air_command("stations wlan0"), "none")


@unittest.skipUnless(DRV_PROBE and SIMAIR, "DRV_PROBE and SIMAIR name the programs")
class ProbeMonitor(unittest.TestCase):
    """A radio without client probes and socket transmit status (`caps wlan0 monitor`): the
    back-end runs the access point's frames through a monitor interface."""

    def test_frames_and_their_status_through_the_monitor(self):
        device = ProbeDevice(caps="monitor")
        self.addCleanup(device.close)
        probe, stations, bssid = device.probe, device.stations, device.mac()
        self.assertEqual(probe("ap monitored 2412"), "ok")

        def monitor_exists():
            return device.net.device_run(["ip", "link", "show", "mon.wlan0"],
                                         capture_output=True, timeout=20).returncode == 0
        self.assertTrue(monitor_exists())
        self.assertEqual(stations("radio", "peer", STATION, 2412), {"ok": True})
        start = len(probe.lines)
        stations("auth", "peer", bssid)
        self.assertIn(" frame=b0", probe.expect("event RX_MGMT", after=start))
        for destination, ack in ((STATION, "1"), (ABSENT, "0")):
            start = len(probe.lines)
            own = bssid.replace(":", "")
            deauth = "c0000000" + destination.replace(":", "") + own + own + "0000" + "0700"
            self.assertEqual(probe(f"mgmt {deauth}"), "ok")
            line = probe.expect(f"event TX_STATUS dst={destination}", after=start)
            self.assertIn(f" ack={ack} ", line)
        self.assertEqual(stations("expect", "peer", 12, 30),
                         {"subtype": 12, "source": bssid, "reason": 7})
        # The monitor goes with the back-end's last reference.
        probe.close()
        deadline = time.monotonic() + EVENT_WAIT
        while monitor_exists() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertFalse(monitor_exists())


    def test_the_monitor_filter_passes_eapol_and_drops_other_data_from_the_ds(self):
        # The back-end's socket filter on the monitor's real packet socket: a data frame the
        # filter passes comes up as RX_FROM_UNKNOWN (no other path reports it with a
        # monitor). The frames reach the monitor in the order sent, so the EAPOL frame after
        # the one the filter drops shows that it was dropped, and a From-DS EAPOL frame of the
        # same sender after both shows that its frames do get through.
        device = ProbeDevice(caps="monitor")
        self.addCleanup(device.close)
        probe, bssid = device.probe, device.mac()
        self.assertEqual(probe("ap filtered 2412"), "ok")
        other = "02:00:00:00:5c:77"
        for name, mac in (("eapol-sta", STATION), ("far-ap", other)):
            self.assertEqual(device.air_command(f"radio {name} {mac} 2412"), "OK")

        def data(fc1, transmitter, llc):
            own, sender = bssid.replace(":", ""), transmitter.replace(":", "")
            return "08" + fc1 + "0000" + own + sender + own + "0000" + llc
        eapol = "aaaa03000000888e" + "01010000"
        ip = "aaaa030000000800" + "450000140000000040110000c0000201c0000202"
        start = len(probe.lines)
        for radio, frame in (("far-ap", data("02", other, ip)),
                             ("eapol-sta", data("01", STATION, eapol)),
                             ("far-ap", data("02", other, eapol))):
            self.assertEqual(device.air_command(f"tx {radio} {frame}"), "acked")
        first = probe.expect(f"event RX_FROM_UNKNOWN addr={STATION}", after=start)
        probe.expect(f"event RX_FROM_UNKNOWN addr={other}", after=probe.lines.index(first))
        senders = [line.split(" addr=")[1].split()[0] for line in probe.lines[start:]
                   if line.startswith("event RX_FROM_UNKNOWN ")]
        self.assertEqual(senders[:2], [STATION, other], probe.lines[start:])


if __name__ == "__main__":
    unittest.main()

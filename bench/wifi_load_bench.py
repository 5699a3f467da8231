"""The Wi-Fi benchmark's load part: WPA2-Enterprise joins against freeradius, the Wi-Fi
thread's CPU on a crowded air and while idle, and the daemon's own memory with Wi-Fi off,
on, connected and with a full BSS table. printsrvd (the product build) runs over simair's
nl80211 kernel; scripted access points (tests/e2e/air_ap.py) are its peers.

    /usr/bin/python3 bench/wifi_load_bench.py [BUILD] [RUNS]

BUILD is the build directory (build-release), RUNS the runs of each figure (5).
figures(build, runs) gives the figures to bench/wifi_bench.py.

The floor of a join is the time its peers take: each gap between two frames of the join
(or between the request and the first frame) that ends in a frame of the access point (or,
through it, of freeradius) is the peer's, read from the air's recording (sim/air.pcap, the
management frames) and a capture on lan0 (EAPOL); a frame the peer sends again unanswered
is the station's wait, not the peer's. What is left is the device's own time.

A crowd's first scan sends a BSS-ADDED event per new entry, faster than any monitor reads
them: the daemon detaches a monitor that fell behind ten times in a row. The table is filled
first (watched by its size), and the scan measured is one of a crowd the table knows.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import statistics
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
os.environ.setdefault("PRINTSRV_SOURCE", os.path.join(HERE, ".."))

from wifi_figures import (Figure, daemon_pid, own_memory_kb, print_table,  # noqa: E402
                          thread_cpu_ms, wifi_thread)

PSK = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"
HOME_SSID = "Print Net"
HOME_AP = "02:00:00:00:75:00"
PSK_SETTINGS = [("wifi_mode", "1"), ("wifi_name", HOME_SSID), ("wifi_encrypt", "6"),
                ("wifi_psk", PSK)]
STATION = "wlan0"
# The crowds a scan hears: (access points, clones of each) on channels of 2.4 GHz that take
# Probe Requests; each clone answers a Probe Request with a BSSID of its own.
CROWD_100 = [(freq, 25) for freq in (2412, 2427, 2442, 2457)]
CROWD_1000 = [(2412 + 5 * n, 100) for n in range(10)]
IDLE_SECONDS = 5
TABLE_BOUND = 2000
EVENT_QUEUE = 4096
# At its default bound of 200 the table keeps fewer of a crowd of 1,000 than the bound: the
# entries of the scan before go as the bound is reached.
BOUNDED_FILL = 150
# Polls of the table (0.5 s apart) without growth after which it is taken as filled.
STALL_POLLS = 12
# Where an event begins in what socat read: its level, as "<3>".
EVENT_START = re.compile(r"(?=<\d+>)")
KB_MB = 1024
MGMT_AUTH, MGMT_ASSOC_REQ, MGMT_ASSOC_RESP = 11, 0, 1
MGMT_REASSOC_REQ, MGMT_REASSOC_RESP = 2, 3
JOIN_SUBTYPES = {MGMT_AUTH, MGMT_ASSOC_REQ, MGMT_ASSOC_RESP, MGMT_REASSOC_REQ,
                 MGMT_REASSOC_RESP}


def use_build(build):
    """Runs the programs of the build directory: set before the test modules are imported
    (they read the names once), and on them when they already are."""
    if not os.path.isdir(build):
        build = os.path.join(HERE, "..", build)  # named from the source tree's top
    build = os.path.abspath(build)
    programs = {"PRINTSRVD": os.path.join(build, "printsrvd", "printsrvd"),
                "SIMAIR": os.path.join(build, "board", "simair"),
                "SIMPRINTER": os.path.join(build, "board", "simprinter")}
    for name, path in programs.items():
        if not os.path.exists(path):
            raise SystemExit(f"{path}: not built (build {build} first)")
        os.environ[name] = path
    for module in ("daemon", "wifi_air", "wifi_roads", "simprinter"):
        if module in sys.modules:
            for name, path in programs.items():
                if hasattr(sys.modules[module], name):
                    setattr(sys.modules[module], name, path)


# The frames of a join, as (time, from the device, what the frame is).

def air_frames(path, mac):
    """The authentication and (re)association frames to or from the MAC in simair's
    recording (pcap, radiotap link type)."""
    want = bytes.fromhex(mac.replace(":", ""))
    frames = []
    with open(path, "rb") as f:
        data = f.read()
    position = 24
    while position + 16 <= len(data):
        seconds, micros, length, _ = struct.unpack_from("<IIII", data, position)
        body = data[position + 16:position + 16 + length]
        position += 16 + length
        if len(body) < length or len(body) < 4:
            break
        radiotap = struct.unpack_from("<H", body, 2)[0]
        frame = body[radiotap:]
        if len(frame) < 16 or (frame[0] >> 2) & 3 != 0:
            continue
        subtype = frame[0] >> 4
        if subtype not in JOIN_SUBTYPES or want not in (frame[4:10], frame[10:16]):
            continue
        frames.append((seconds + micros / 1e6, frame[10:16] == want, frame.hex()))
    return frames


EAPOL_LINE = re.compile(r"^(\d+\.\d+) ([0-9a-f:]{17}) > ([0-9a-f:]{17}), .*?: (.*)$")


def eapol_frames(lines, mac):
    frames = []
    for line in lines:
        m = EAPOL_LINE.match(line)
        if m and mac in (m.group(2), m.group(3)):
            frames.append((float(m.group(1)), m.group(2) == mac, m.group(4)))
    return frames


def peer_ms(frames, start, end):
    """The peers' share of the span from start to end: the gaps that end in a peer's frame,
    unless that frame repeats the peer's previous one unanswered (a resend: the station's
    wait)."""
    total = 0.0
    previous_time, previous = start, None
    for when, from_device, what in sorted(f for f in frames if start <= f[0] <= end):
        if not from_device and not (previous and not previous[0] and previous[1] == what):
            total += when - previous_time
        previous_time, previous = when, (from_device, what)
    return total * 1000


class JoinClock:
    """What times a join: the device's monitor (events with their arrival time) and the
    captures that give the join's floor."""

    def __init__(self, device, monitor, capture, mac):
        self.device = device
        self.monitor = monitor
        self.capture = capture
        self.mac = mac
        self.client = device.client()

    def request(self, text):
        return self.client.request("/var/wifi/wlan0", text)

    def disconnect(self):
        from daemon import wait_until
        assert self.request("DISCONNECT") == "OK\n"
        wait_until(lambda: "wpa_state=DISCONNECTED\n" in self.request("STATUS"), 60,
                   "the disconnected state")

    def join(self, network, bssid, eap=None):
        """SELECT_NETWORK from the disconnected state to the completed connection: its time
        in ms, and its span (time.time()) for floor(). With eap True the join ran EAP to its
        success, with False it ran none."""
        start = self.monitor.mark()
        begun = time.time()
        assert self.request(f"SELECT_NETWORK {network}") == "OK\n"
        index = self.monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {bssid} completed",
                                      after=start)
        ended = self.monitor.times[index]
        events = self.monitor.events[start:index]
        if eap is not None:
            ran = [e for e in events if "CTRL-EVENT-EAP-STARTED" in e or
                   "CTRL-EVENT-EAP-SUCCESS" in e]
            assert len(ran) == (2 if eap else 0), events
        return (ended - begun) * 1000, (begun, ended)

    def floors(self, joins):
        """The joins as (ms, floor in ms), once the capture ended (its file then holds every
        frame it saw; the device's end removes it). It ends the capture: a clock gives its
        floors once."""
        from daemon import terminate, wait_until
        last = max(span[0] for _, span in joins)
        # Every join has its four EAPOL-Key messages at least: the last one's are in the file
        # once tcpdump wrote them.
        wait_until(lambda: len([f for f in eapol_frames(self.capture.lines(), self.mac)
                                if f[0] >= last]) >= 4, 60, "the last join's EAPOL frames")
        terminate(self.capture.process)
        frames = (air_frames(self.device.board.path("/sim/air.pcap"), self.mac) +
                  eapol_frames(self.capture.lines(), self.mac))
        return [(ms, peer_ms(frames, *span)) for ms, span in joins]


def timed_monitor(device):
    """A monitor (wifi_scan_support.Monitor's waits) that keeps each event's arrival time
    (time.time(), the clock of the captures) in `times`, by index. socat attaches it and
    reads the events: the daemon detaches a monitor that falls more than a few datagrams
    behind ten times in a row, which a crowded scan's burst of BSS events does to a reader
    in Python; socat (in the device's namespace, whose queue of datagrams per socket is
    raised from the ten a new namespace allows) keeps up."""
    from daemon import terminate
    from wifi_air import IFACE_SOCKET
    from wifi_scan_support import Monitor

    class TimedMonitor(Monitor):
        def __init__(self):
            self.events, self.times = [], {}
            self.changed = threading.Condition()
            device.net.device_run(["sysctl", "-qw", f"net.unix.max_dgram_qlen={EVENT_QUEUE}"],
                                  check=True, timeout=20)
            path = device.board.path(f"/tmp/monitor-{os.getpid()}-{time.monotonic_ns()}")
            self.process = device.net.device_popen(
                ["socat", "-", f"UNIX-SENDTO:{device.board.path(IFACE_SOCKET)},bind={path}"],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            device.parts.append(self.close)
            self.reader = threading.Thread(target=self.keep_reading, daemon=True)
            self.reader.start()
            self.process.stdin.write(b"ATTACH")
            self.process.stdin.flush()
            self.wait_for("OK")

        def keep_reading(self):
            while True:
                data = os.read(self.process.stdout.fileno(), 1 << 16)
                if not data:
                    return
                now = time.time()
                with self.changed:
                    for event in EVENT_START.split(data.decode(errors="replace")):
                        if event:
                            self.events.append(event)
                            self.times[len(self.events) - 1] = now
                    self.changed.notify_all()

        def close(self):
            terminate(self.process)

    return TimedMonitor()


def join_clock(device):
    from netup_support import Capture
    # Each frame as it comes: libpcap's buffering would keep the last ones from the file.
    capture = Capture(device.net, "--immediate-mode", "-e", "ether", "proto", "0x888e")
    device.parts.append(capture.stop)
    return JoinClock(device, timed_monitor(device), capture, device.mac_of(STATION))


def scanner(device, clock):
    """A wifi_scan_support.ScanDevice of the interface's control socket on the clock's
    monitor and client (its own monitor, read in Python, would fall behind a crowded scan)."""
    from wifi_air import IFACE_SOCKET
    from wifi_scan_support import ScanDevice
    station = ScanDevice.__new__(ScanDevice)
    station.device, station.where = device, IFACE_SOCKET
    station.monitor, station.client = clock.monitor, clock.client
    return station


# Enterprise.

def enterprise_runs(method, runs):
    """A device joining with the method's settings: the full joins (the PMKSA flushed
    first) and the rejoins from the cached PMKSA, in ms, each with its floor."""
    from test_nl80211_enterprise import COMMON, METHODS, PASSWORD, USER, enterprise_access_point
    from wifi_air import AirDevice
    from wifi_roads import lan_mac, radius_and_certificates
    from wifi_scan_support import AccessPoints

    with tempfile.TemporaryDirectory() as directory:
        device = AirDevice(COMMON + METHODS[method][0], f"pbe{method.lower()}", nl80211=True,
                           prepare=radius_and_certificates(directory, {USER: PASSWORD}))
        try:
            clock = join_clock(device)
            bssid = lan_mac(device.net)
            AccessPoints(device, enterprise_access_point(bssid))
            clock.monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {bssid} completed",
                                   120)
            full, cached = [], []
            for _ in range(runs):
                assert clock.request("PMKSA_FLUSH") == "OK\n"
                clock.disconnect()
                full.append(clock.join(0, bssid, eap=True))
                clock.disconnect()
                cached.append(clock.join(0, bssid, eap=False))
            # One reading of the capture for both: it ends once the last join's frames are
            # in, and a frame tcpdump had not written by then is never written.
            both = clock.floors(full + cached)
            return both[:len(full)], both[len(full):]
        finally:
            device.close()


# The station on a crowded air, and its memory.

def crowd_entries():
    """The network's access point, then the crowds (silent until started)."""
    entries = [{"name": "home", "bssid": HOME_AP, "freq": 2437, "ssid": HOME_SSID,
                "security": "wpa2-psk", "levels": {STATION: -40}, "assoc": {"psk": PSK}}]
    for size, crowd in ((100, CROWD_100), (1000, CROWD_1000)):
        for n, (freq, count) in enumerate(crowd):
            entries.append({"name": f"c{size}x{n}", "bssid": f"02:{size // 100:02x}:00:{n:02x}:00:00",
                            "freq": freq, "ssid": f"Crowd {size} {n}", "clones": count - 1,
                            "beacons": False, "silent": True, "levels": {STATION: -70}})
    return entries


def table_size(clock):
    """The entries of the daemon's BSS table, counted by their ids a reply at a time (one
    reply holds a few hundred)."""
    count, start = 0, 0
    while True:
        ids = [int(line[3:]) for line in clock.request(f"BSS RANGE={start}- MASK=0x1").splitlines()
               if line.startswith("id=")]
        if not ids:
            return count
        count += len(ids)
        start = ids[-1] + 1


def fill_table(device, station, clock, expected, settle=True):
    """Scans until the table holds the expected number of BSSes (or grows no more), then (settle) a scan more
    once a running one ended. The burst of BSS-ADDED events of a new crowd detaches a monitor (see
    timed_monitor): the scans here are watched by the table, and the clock gets a new
    monitor after them, which the scans of a known crowd (no BSS-ADDED) keep."""
    sizes = []
    while True:
        sizes.append(table_size(clock))
        # A table that grew no more over a scan's time holds what the scans deliver.
        if sizes[-1] >= expected or (len(sizes) > STALL_POLLS and sizes[-1] == sizes[-STALL_POLLS]):
            break
        clock.request("SCAN")  # FAIL-BUSY while one runs
        time.sleep(0.5)
    if settle:
        clock.monitor = station.monitor = timed_monitor(device)
        station.scan_and_wait()


def switch_crowd(station, crowd, size, word):
    for n in range(len(crowd)):
        station.aps.command(f"{word} c{size}x{n}")


def scan_cpu(device, station, clock, pid, tid, expected):
    """The Wi-Fi thread's CPU for a scan that hears the crowd the table already holds, and
    the number of BSSes in the table then."""
    fill_table(device, station, clock, expected)
    before = thread_cpu_ms(pid, tid)
    station.scan_and_wait()
    return thread_cpu_ms(pid, tid) - before, table_size(clock)


def station_run(results):
    """One daemon of the station's road: its memory on, connected and with the crowds
    heard, its CPU idle and per scan, and its PSK join."""
    from wifi_air import AirDevice
    from wifi_scan_support import AccessPoints

    device = AirDevice(PSK_SETTINGS, "pbld", nl80211=True)
    try:
        pid = daemon_pid(device.daemon.process.pid)
        tid = wifi_thread(pid)
        clock = join_clock(device)
        station = scanner(device, clock)
        station.scan_and_wait()
        results["on"].append(own_memory_kb(pid))

        station.aps = AccessPoints(device, crowd_entries())
        start = clock.monitor.mark()
        clock.request("SCAN")  # the join follows (a scan of its own may run: FAIL-BUSY)
        clock.monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {HOME_AP} completed", 120,
                               start)
        results["connected"].append(own_memory_kb(pid))
        clock.disconnect()
        psk_join = clock.join(0, HOME_AP)

        clock.monitor.mark()
        before, begun = thread_cpu_ms(pid, tid), time.monotonic()
        time.sleep(IDLE_SECONDS)
        spent = thread_cpu_ms(pid, tid) - before
        results["idle"].append(100 * spent / ((time.monotonic() - begun) * 1000))

        switch_crowd(station, CROWD_100, 100, "start")
        results["scan 100"].append(scan_cpu(device, station, clock, pid, tid, 101))
        switch_crowd(station, CROWD_100, 100, "stop")
        # A scan of the stopped crowd, then the flush: nothing of it comes back.
        station.forget_the_air()
        switch_crowd(station, CROWD_1000, 1000, "start")
        # The table at its default bound (which changes with every scan of a larger crowd:
        # no scan settles it), then raised to take every BSS heard.
        fill_table(device, station, clock, BOUNDED_FILL, settle=False)
        results["bounded"].append(own_memory_kb(pid))
        assert clock.request(f"SET bss_max_count {TABLE_BOUND}") == "OK\n"
        results["scan 1000"].append(scan_cpu(device, station, clock, pid, tid, 1001))
        results["1000"].append(own_memory_kb(pid))
        results["psk join"] += clock.floors([psk_join])
        device.check_healthy(unittest.TestCase())  # its asserts, outside a test
    finally:
        device.close()


def wifi_off_memory():
    """The daemon's own memory on a wired board without a Wi-Fi interface, once it serves."""
    from netup_support import start_daemon
    from side_by_side import wait_for_port
    from testnet import TestNet, unique_name
    from wifi_air import board_over_static

    board = board_over_static(PSK_SETTINGS)
    net = TestNet(unique_name("pbof"))
    try:
        net.up()
        daemon = start_daemon(net, board)
        try:
            wait_for_port(net, 80, 60)
            return own_memory_kb(daemon_pid(daemon.process.pid))
        finally:
            daemon.stop()
    finally:
        net.down()
        board.remove()


def figures(build="build-release", runs=5):
    use_build(build)
    results = {key: [] for key in ("off", "on", "connected", "psk join", "idle", "scan 100",
                                   "bounded", "scan 1000", "1000")}
    for _ in range(runs):
        results["off"].append(wifi_off_memory())
        station_run(results)
    peap_full, peap_cached = enterprise_runs("PEAP", runs)
    tls_full, tls_cached = enterprise_runs("TLS", runs)
    return make_figures(results, peap_full, peap_cached, tls_full, tls_cached)


def join_figure(name, pairs, goal="", met=None, note=""):
    """A join's runs beside the median of their floors."""
    return Figure(name, "ms", [pair[0] for pair in pairs],
                  statistics.median(pair[1] for pair in pairs), goal, met, note)


def make_figures(results, peap_full, peap_cached, tls_full, tls_cached):
    floor_note = ("floor: the peers' time (the access point's, freeradius's, the air's), the "
                  "gaps of sim/air.pcap and of lan0's EAPOL that end in a frame of theirs")
    psk = join_figure("PSK warm join (reference)", results["psk join"],
                      "<= 1.5x floor and < 50 ms",
                      note="SELECT_NETWORK to CONNECTED from DISCONNECTED, the BSS in the table "
                           "(the reference of the rejoins); " + floor_note)
    psk.met = psk.ratio is not None and psk.ratio <= 1.5 and psk.median < 50
    psk_median = psk.median
    out = [psk]
    for method, full, cached in (("PEAP-MSCHAPv2", peap_full, peap_cached),
                                 ("EAP-TLS", tls_full, tls_cached)):
        out.append(join_figure(f"{method} join", full,
                               note="PMKSA_FLUSH, DISCONNECT, SELECT_NETWORK to CONNECTED; the "
                                    "floor as the PSK join's"))
        figure = join_figure(f"{method} rejoin, PMKSA cached", cached,
                             f"<= 1.5x PSK warm join ({1.5 * psk_median:.3g} ms)",
                             note="DISCONNECT, SELECT_NETWORK to CONNECTED: the Association "
                                  "Request names the PMKID, no EAP")
        figure.met = figure.median <= 1.5 * psk_median
        out.append(figure)

    cpu_note = "the Wi-Fi thread's CPU time (schedstat, in ns)"
    out.append(Figure("CPU, scan of 100 BSSes", "ms", [run[0] for run in results["scan 100"]],
                      note=f"{cpu_note} for a full scan of a crowd the table holds; BSSes in "
                           f"the table: {sorted(run[1] for run in results['scan 100'])}"))
    scan = Figure("CPU, scan of 1,000 BSSes", "ms", [run[0] for run in results["scan 1000"]],
                  goal="< 20 ms",
                  note=f"as the scan of 100, bss_max_count {TABLE_BOUND}; BSSes in the table: "
                       f"{sorted(run[1] for run in results['scan 1000'])}")
    scan.met = scan.median < 20
    out.append(scan)
    idle = Figure("CPU, connected and idle", "% of a core", results["idle"], goal="< 0.5 %",
                  note=f"{cpu_note} over {IDLE_SECONDS} s, joined to a WPA2-PSK network")
    idle.met = idle.median < 0.5
    out.append(idle)

    out.append(Figure("memory, Wi-Fi off", "KB", results["off"],
                      note="own memory (private pages) of the daemon on a wired board without "
                           "wlan0 (no Wi-Fi thread)"))
    out.append(Figure("memory, Wi-Fi on", "KB", results["on"],
                      note="the Wi-Fi thread started, after a scan of an empty air"))
    out.append(Figure("memory, connected", "KB", results["connected"]))
    out.append(Figure("memory, 1,000 BSSes heard, default bound", "KB", results["bounded"],
                      note="bss_max_count 200: the table stays at its bound"))
    out.append(Figure("memory, 1,000 BSSes in the table", "KB", results["1000"],
                      note=f"bss_max_count {TABLE_BOUND}"))
    added = Figure("memory the Wi-Fi thread adds", "KB",
                   [on - off for on, off in zip(results["on"], results["off"])],
                   goal="< 1.5 MB", note="Wi-Fi on less Wi-Fi off, run by run")
    added.met = added.median < 1.5 * KB_MB
    out.append(added)
    table = Figure("memory of 1,000 BSSes", "KB",
                   [full - connected for full, connected in zip(results["1000"],
                                                                results["connected"])],
                   goal="< 2 MB", note="1,000 in the table less connected, run by run")
    table.met = table.median < 2 * KB_MB
    out.append(table)
    return out


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build-release"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    print_table(figures(build, runs))


if __name__ == "__main__":
    main()

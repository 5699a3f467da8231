"""The station's Wi-Fi figures: printsrvd over simair's nl80211 kernel (the product binary)
joining a scripted WPA2-PSK access point (tests/e2e/air_ap.py), each figure beside the floor
the air sets:

- the cold start, daemon start to an address from dnsmasq, split into its parts by the
  times of the kernel's messages (sim/nl80211.pcap) and of the DHCP exchange on lan0;
- a warm join, SELECT_NETWORK with the BSS in the table to CTRL-EVENT-CONNECTED, and the
  CPU the Wi-Fi thread spends on it;
- a full scan of every channel the radio has, and its CPU with few BSSes heard;
- the recovery from a deauthentication, and a roam to a stronger access point of the
  network.

The floors come from simair: its dwell per channel (SCAN_DWELL_MS of scan_face.h), the
channels its radio reports (the wiphy dump in sim/nl80211.pcap) and its delivery time,
measured here as the time from a radio's `tx` to the `rx` line of the radio it reached.

    /usr/bin/python3 bench/wifi_station_bench.py [BUILD] [RUNS]
"""
import os
import re
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
os.environ.setdefault("PRINTSRV_SOURCE", SOURCE)

from daemon import wait_until  # noqa: E402
from test_nl80211_station import tshark_fields  # noqa: E402
from wifi_figures import Figure, daemon_pid, print_table, thread_cpu_ms, wifi_thread  # noqa: E402

PSK = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"
SSID = "Print Net"
SETTINGS = [("wifi_mode", "1"), ("wifi_name", SSID), ("wifi_encrypt", "6"), ("wifi_psk", PSK),
            ("ip_dhcp", "on")]
STATION = "wlan0"
OFFICE_MAC = "02:00:00:00:75:00"
ANNEX_MAC = "02:00:00:00:75:01"
OFFICE = {"name": "office", "bssid": OFFICE_MAC, "freq": 2437, "ssid": SSID,
          "security": "wpa2-psk", "levels": {STATION: -40}, "assoc": {"psk": PSK}}
# The second access point of the network, switched on once the device has joined the first.
ANNEX = {"name": "annex", "bssid": ANNEX_MAC, "freq": 2412, "ssid": SSID,
         "security": "wpa2-psk", "levels": {STATION: -60}, "assoc": {"psk": PSK},
         "silent": True}
DHCP_RANGE = "--dhcp-range=192.0.2.100,192.0.2.150,255.255.255.0"
# The frames of a join: Authentication and (Re)Association, each a request and its answer,
# and the four EAPOL-Key messages.
JOIN_FRAMES = 8
DEAUTH_REASON = 7
DELIVERY_SAMPLES = 200

# nl80211 commands (linux/nl80211.h) the timeline names.
NL80211 = {11: "NEW_KEY", 18: "SET_STATION", 32: "GET_SCAN", 33: "TRIGGER_SCAN",
           34: "NEW_SCAN_RESULTS", 37: "AUTHENTICATE", 38: "ASSOCIATE", 39: "DEAUTHENTICATE",
           46: "CONNECT", 3: "GET_INTERFACE", 1: "GET_WIPHY"}


# What waits in each part of the cold start (the figure's note).
COLD_NOTES = {
    "daemon start to its first nl80211 request":
        "the bring-up waits 400 ticks (4 s) for the wired PHY to settle before it reads the "
        "wired link and chooses Wi-Fi",
    "interface up (to the first scan's trigger)":
        "the print server's Wi-Fi task waits for the supplicant's control socket (a tick at "
        "a time), attaches and sends the configuration that enables the network, and with it "
        "the first scan",
    "first scan": "simair's scan of all channels: its channels x its dwell",
    "DHCP: keyed to the next DISCOVER":
        "DHCP starts once wlan0 runs, which the test network's veth does from the start: the "
        "DISCOVERs before the join are lost on the air, the next comes at the client's "
        "back-off",
    "DHCP: DISCOVER to OFFER":
        "dnsmasq pings the address for up to 3 s before it offers it",
}


def use_air_build(build):
    """Runs printsrvd, simair and the simulated printer of the build directory: the
    environment for what starts later, and the modules that read it at import."""
    from side_by_side import use_build
    build = os.path.abspath(build)
    use_build(build)
    simair = os.path.join(build, "board", "simair")
    for path in (os.environ["PRINTSRVD"], simair, os.environ["SIMPRINTER"]):
        if not os.access(path, os.X_OK):
            raise SystemExit(f"{path} is missing: build {build} first")
    os.environ["SIMAIR"] = simair
    import wifi_air
    wifi_air.PRINTSRVD = os.environ["PRINTSRVD"]
    wifi_air.SIMAIR = simair


def scan_dwell_ms():
    """simair's dwell per channel, from the one place that sets it."""
    with open(os.path.join(SOURCE, "board", "simair", "scan_face.h")) as header:
        return int(re.search(r"SCAN_DWELL_MS = (\d+);", header.read()).group(1))


def nl80211_timeline(pcap, since=0.0):
    """The kernel's messages after a time: (time, command name, request?) in order."""
    rows = tshark_fields(pcap, f"nl80211 && frame.time_epoch >= {since:.6f}",
                         "frame.time_epoch", "nl80211.cmd", "netlink.hdr_flags.request")
    timeline = []
    for time_text, command, request, *_ in (row + ["", ""] for row in rows):
        if command:
            number = int(command.split(",")[0])
            timeline.append((float(time_text), NL80211.get(number, str(number)),
                             request.split(",")[0] in ("1", "True")))
    return timeline


def radio_channels():
    """The frequencies of simair's radio (its 2.4 and 5 GHz bands, those it may not send on
    included: a scan listens there), from the one place that lists them."""
    with open(os.path.join(SOURCE, "board", "simair", "fake_wiphy.cpp")) as source:
        text = source.read()
    freqs = []
    for band in ("BAND_2GHZ", "BAND_5GHZ"):
        table = re.search(band + r"\[\] = \{(.*?)\};", text, re.S).group(1)
        freqs += [int(freq) for freq in re.findall(r"\{(\d{4}),", table)]
    return freqs


def delivery_ms(board_root):
    """simair's delivery time: from a radio's `tx` of a frame to the `rx` line of the radio
    it is for, the median of many frames between two radios of the bench."""
    from air_ap import AirLink, mac_bytes  # scapy: Debian's python3
    sender, receiver = AirLink(board_root, "benchtx"), AirLink(board_root, "benchrx")
    to, source = "02:00:00:00:75:f1", "02:00:00:00:75:f0"
    try:
        assert sender.command(f"radio benchtx {source} 2484") == "OK"
        assert receiver.command(f"radio benchrx {to} 2484") == "OK"
        assert receiver.command("listen benchrx") == "OK"
        # An Action frame of the vendor category, which no face of the air takes.
        frame = (bytes([0xD0, 0, 0, 0]) + mac_bytes(to) + mac_bytes(source) + mac_bytes(source) +
                 bytes(2) + bytes([127, 0x02, 0x00, 0x00])).hex()
        samples = []
        for _ in range(DELIVERY_SAMPLES):
            start = time.monotonic()
            sender.send(f"tx benchtx {frame}")
            while True:
                line = receiver.receive(20)
                assert line is not None, "simair carried no frame"
                if line.startswith("rx "):
                    break
            samples.append((time.monotonic() - start) * 1000)
            sender.receive(20)  # the answer to tx
        assert sender.command("signal benchtx benchrx -100") == "OK"
        return statistics.median(samples)
    finally:
        sender.close()
        receiver.close()


class TimedEvents(list):
    """A monitor's list of events that also keeps the wall-clock time each one came
    (`times`, by index); the monitor's reader appends to it under its lock."""

    def __init__(self, events):
        super().__init__(events)
        self.times = {}

    def append(self, event):
        self.times[len(self)] = time.time()
        super().append(event)


class TimedMonitor:
    """A Monitor (wifi_scan_support) whose events from now on carry the time they came."""

    def __init__(self, monitor):
        self.monitor = monitor
        with monitor.changed:
            monitor.events = TimedEvents(monitor.events)
        self.times = monitor.events.times

    def wait_for(self, text, after, timeout=60):
        """The index and time of the first event from `after` on that holds the text."""
        index = self.monitor.wait_for(text, timeout, after)
        return index, self.times.get(index, time.time())

    def mark(self):
        return self.monitor.mark()


class StationBench:
    """One device on the air with dnsmasq on the LAN and the access points office and annex
    (switched off); close() removes every part."""

    def __init__(self):
        from lan_servers import Dnsmasq
        from netup_support import Capture
        from wifi_air import AirDevice
        from wifi_scan_support import AccessPoints

        def lan_and_access_points(device):
            device.dnsmasq = Dnsmasq(device.net, DHCP_RANGE)
            device.parts.append(device.dnsmasq.stop)
            device.dhcp = Capture(device.net, "udp", "port", "67")
            device.parts.append(device.dhcp.stop)
            device.aps = AccessPoints(device, [OFFICE, ANNEX])
            device.started = time.time()

        self.device = AirDevice(SETTINGS, "psbw", device_address=False, nl80211=True,
                                prepare=lan_and_access_points)
        self.pcap = self.device.board.path("/sim/nl80211.pcap")

    def close(self):
        self.device.close()

    def attach(self):
        from wifi_scan_support import ScanDevice
        # The station's one monitor, at the default level, beside the print server's (each
        # monitor costs the Wi-Fi thread a send per event), timed.
        self.station = ScanDevice(self.device)
        self.monitor = TimedMonitor(self.station.monitor)
        self.mac = self.device.mac_of(STATION)
        self.pid = daemon_pid(self.device.daemon.process.pid)
        self.thread = wifi_thread(self.pid)

    def request(self, text):
        return self.station.request(text)

    def cpu_ms(self):
        return thread_cpu_ms(self.pid, self.thread)

    def connected(self, after, bssid=None):
        text = "CTRL-EVENT-CONNECTED - Connection to " + (bssid or "")
        return self.monitor.wait_for(text, after)

    def dhcp_times(self, keyed, timeout=60):
        """The times of the device's first DISCOVER after it was keyed (those before cannot
        cross the air; tcpdump on lan0 sees them before the gate drops them), of the OFFER
        and of the ACK on lan0: tcpdump tells a request from a reply, and the ACK is the
        second reply."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            lines = [line for line in self.device.dhcp.lines() if float(line.split()[0]) >= keyed]
            requests = [float(line.split()[0]) for line in lines if "DHCP, Request" in line]
            replies = [float(line.split()[0]) for line in lines if "DHCP, Reply" in line]
            if requests and len(replies) >= 2:
                return requests[0], replies[0], replies[1]
            time.sleep(0.05)
        raise AssertionError(f"no DHCPACK: {self.device.dhcp.lines()}")


def show_timeline(pcap, start, end):
    """The kernel's messages between two times, on standard error (BENCH_DEBUG=1)."""
    for when, command, request in nl80211_timeline(pcap, start):
        if when <= end:
            print(f"  {(when - start) * 1000:9.1f} {'>' if request else '<'} {command}",
                  file=sys.stderr)
    print(f"  {(end - start) * 1000:9.1f} event", file=sys.stderr)


def first(timeline, name, request=True, after=0.0):
    for when, command, is_request in timeline:
        if command == name and is_request == request and when >= after:
            return when
    return None


def last_before(timeline, name, before, request=True):
    found = None
    for when, command, is_request in timeline:
        if command == name and is_request == request and when <= before:
            found = when
    return found


def cold_start(runs, debug=False):
    """Runs of the cold start, each on a device of its own: the parts of each run in ms; the
    last device stays for the warm figures."""
    parts = {}
    bench = None
    try:
        for _ in range(runs):
            if bench:
                bench.close()
            bench = StationBench()
            cold_parts(bench, parts, debug)
    except BaseException:
        if bench:
            bench.close()
        raise
    return parts, bench


def cold_parts(bench, parts, debug):
    """The parts of the cold start of the bench's device, added to `parts` by name."""
    device = bench.device
    wait_until(lambda: first(nl80211_timeline(bench.pcap, device.started), "SET_STATION"),
               60, "the authorized port")
    timeline = nl80211_timeline(bench.pcap, device.started)
    first_request = next(when for when, _, request in timeline if request)
    trigger = first(timeline, "TRIGGER_SCAN")
    scanned = first(timeline, "NEW_SCAN_RESULTS", request=False, after=trigger)
    joining = first(timeline, "AUTHENTICATE", after=scanned) or first(
        timeline, "CONNECT", after=scanned)
    associated = first(timeline, "CONNECT", request=False, after=joining)
    keyed = first(timeline, "SET_STATION", after=associated)
    discover, offered, acked = bench.dhcp_times(keyed)
    marks = [("daemon start to its first nl80211 request", device.started, first_request),
             ("interface up (to the first scan's trigger)", first_request, trigger),
             ("first scan", trigger, scanned),
             ("selection (scan results to Authentication)", scanned, joining),
             ("join: Authentication and Association", joining, associated),
             ("join: 4-way handshake to the authorized port", associated, keyed),
             ("DHCP: keyed to the next DISCOVER", keyed, discover),
             ("DHCP: DISCOVER to OFFER", discover, offered),
             ("DHCP: OFFER to ACK", offered, acked)]
    if debug:
        shown = None
        for when, command, request in timeline:
            if when <= acked and (command, request) != shown:
                print(f"  {(when - device.started) * 1000:9.1f} {'>' if request else '<'} "
                      f"{command}", file=sys.stderr)
            shown = (command, request)
        print(f"  DISCOVER {(discover - device.started) * 1000:9.1f} ACK "
              f"{(acked - device.started) * 1000:9.1f}", file=sys.stderr)
    for name, begin, end in marks:
        parts.setdefault(name, []).append((end - begin) * 1000)
    parts.setdefault("whole cold start (daemon start to DHCPACK)", []).append(
        (acked - device.started) * 1000)


def figures(build="build-release", runs=5, debug=False):
    use_air_build(build)
    dwell = scan_dwell_ms()
    result = []
    cold, bench = cold_start(runs, debug)
    try:
        bench.attach()
        bench.debug = debug
        delivery = delivery_ms(bench.device.board.root)
        join_floor = JOIN_FRAMES * delivery
        channels = radio_channels()
        whole = cold.pop("whole cold start (daemon start to DHCPACK)")
        for name, values in cold.items():
            result.append(Figure("cold start: " + name, "ms", values,
                                 note=COLD_NOTES.get(name, "")))
        result.append(Figure("cold start: whole", "ms", whole))

        joins, join_cpu = warm_joins(bench, runs)
        result.append(Figure("warm join", "ms", joins, join_floor,
                             "<= 1.5x floor and < 50 ms",
                             statistics.median(joins) <= 1.5 * join_floor and
                             statistics.median(joins) < 50,
                             f"floor: {JOIN_FRAMES} frames x simair's delivery time "
                             f"{delivery:.3f} ms"))
        result.append(Figure("warm join: Wi-Fi thread CPU", "ms", join_cpu, None, "< 2 ms",
                             statistics.median(join_cpu) < 2))

        scans, scan_cpu = full_scans(bench, runs)
        # A scan that names no frequencies visits simair's list of them, which is shorter
        # than the radio's bands: the floor is what the scan visits, the device's Probe
        # Requests show where (it probes on every channel it visits).
        visited = probed_channels(bench)
        scan_floor = len(visited) * dwell
        result.append(Figure("full scan", "ms", scans, scan_floor, "<= 1.1x floor",
                             statistics.median(scans) <= 1.1 * scan_floor,
                             f"floor: {len(visited)} channels visited x {dwell} ms dwell (the "
                             f"radio reports {len(channels)}, of which simair's scan of all "
                             f"channels visits these)"))
        result.append(Figure("full scan, 2 BSSes: Wi-Fi thread CPU", "ms", scan_cpu))

        recoveries = deauth_recoveries(bench, runs)
        result.append(Figure("deauthentication to COMPLETED", "ms", recoveries,
                             (JOIN_FRAMES + 1) * delivery, "",
                             None, "floor: the Deauthentication and a join's frames"))
        roams = stronger_roams(bench, runs)
        result.append(Figure("roam to a stronger AP", "ms", roams, join_floor, "", None,
                             "floor: a join's frames (Authentication, Reassociation, 4 EAPOL)"))
    finally:
        bench.close()
    return result


def disconnect(bench):
    after = bench.monitor.mark()
    assert bench.request("DISCONNECT") == "OK\n"
    bench.monitor.wait_for("CTRL-EVENT-DISCONNECTED", after)


def warm_joins(bench, runs):
    """SELECT_NETWORK with the access point fresh in the BSS table (a scan just ended) to
    CTRL-EVENT-CONNECTED, and the Wi-Fi thread's CPU in between."""
    times, cpu = [], []
    for _ in range(runs):
        disconnect(bench)
        # Results of a scan at most 5 seconds old let a selection connect without a scan.
        bench.station.scan_and_wait()
        after = bench.monitor.mark()
        used = bench.cpu_ms()
        start = time.time()
        assert bench.request("SELECT_NETWORK 0") == "OK\n"
        _, connected = bench.connected(after, OFFICE_MAC)
        cpu.append(bench.cpu_ms() - used)
        times.append((connected - start) * 1000)
        if bench.debug:
            show_timeline(bench.pcap, start, connected)
    return times, cpu


def full_scans(bench, runs):
    """SCAN to the CTRL-EVENT-SCAN-RESULTS of that scan, and the CPU of the thread."""
    times, cpu = [], []
    for _ in range(runs):
        used = bench.cpu_ms()
        start = time.time()
        seen = bench.monitor.monitor.events
        before = len(seen)
        events = bench.station.scan_and_wait()
        # The scan's results: the last of the events from its request on.
        index = next(i for i in range(before, len(seen)) if seen[i] is events[-1])
        cpu.append(bench.cpu_ms() - used)
        times.append((bench.monitor.times[index] - start) * 1000)
    return times, cpu


def probed_channels(bench):
    """The frequencies of the device's Probe Requests in sim/air.pcap (its passive channels,
    where it may not send, have none)."""
    rows = tshark_fields(bench.device.board.path("/sim/air.pcap"),
                         f"wlan.fc.type_subtype == 4 && wlan.sa == {bench.mac}",
                         "radiotap.channel.freq")
    return sorted({int(row[0]) for row in rows if row and row[0]})


def deauth_recoveries(bench, runs):
    times = []
    for _ in range(runs):
        after = bench.monitor.mark()
        start = time.time()
        bench.device.aps.command(f"deauth office {bench.mac} {DEAUTH_REASON}")
        _, connected = bench.connected(after, OFFICE_MAC)
        times.append((connected - start) * 1000)
    return times


def joined_bssid(bench):
    """The access point the device is with, once its join is complete (on a busy machine the
    scan before a roam may still have it joining one)."""
    status = {}

    def completed():
        status.clear()
        status.update(line.split("=", 1) for line in bench.request("STATUS").splitlines()
                      if "=" in line)
        return status.get("wpa_state") == "COMPLETED"
    wait_until(completed, 60, "a complete join")
    return status["bssid"]


def stronger_roams(bench, runs):
    """ROAM to the other access point of the network, heard 5 dB stronger than the one the
    device is with, to CTRL-EVENT-CONNECTED; the next run roams back."""
    macs = {"office": OFFICE_MAC, "annex": ANNEX_MAC}
    bench.device.aps.command("start annex")
    bench.device.aps.command(f"level annex {STATION} -45")
    bench.station.scan_and_wait()
    times = []
    for _ in range(runs):
        here = "office" if joined_bssid(bench) == OFFICE_MAC else "annex"
        there = "annex" if here == "office" else "office"
        bench.device.aps.command(f"level {there} {STATION} -35")
        bench.device.aps.command(f"level {here} {STATION} -40")
        after = bench.monitor.mark()
        start = time.time()
        assert bench.request(f"ROAM {macs[there]}") == "OK\n"
        _, connected = bench.connected(after, macs[there])
        times.append((connected - start) * 1000)
    return times


def main(arguments):
    build = arguments[0] if arguments else "build-release"
    runs = int(arguments[1]) if len(arguments) > 1 else 5
    print_table(figures(build, runs, debug=os.environ.get("BENCH_DEBUG") == "1"))


if __name__ == "__main__":
    main(sys.argv[1:])

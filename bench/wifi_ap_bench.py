"""The device as an access point and as a Wi-Fi Direct group owner, measured against the air:
printsrvd (the build's product binary) over simair's nl80211 kernel, a WPA2-PSK access point
(a network of mode 2) or the group it starts in wifi_mode 4, and 1, 8 and 32 scripted
stations (wifi_ap_stations.py) that authenticate, associate and run the
4-way handshake all at once, then leave. Per role and count: the time until the device
reported every station connected, the Wi-Fi thread's CPU per station, the daemon's own memory
per station while they are there and what is left after they left (on the first join of 32
and on the later ones, which reuse the heap the first grew); and the own memory with 32
stations.

    /usr/bin/python3 bench/wifi_ap_bench.py [BUILD] [RUNS]     (as root; BUILD build-release)

The floor of a join is its frames at the air's delivery time, measured first on the same air:
the median one-way time of a frame between two scripted radios. One station's join is eight
frames one after the other (Authentication and Association, each asked and answered, and the
four EAPOL-Key messages); the air carries one frame at a time, so N stations need at least
8 x N deliveries.
"""
import hashlib
import json
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from side_by_side import use_build  # noqa: E402
from wifi_figures import Figure, daemon_pid, own_memory_kb, print_table, thread_cpu_ms, \
    wifi_thread  # noqa: E402

STATIONS = os.path.join(HERE, "wifi_ap_stations.py")
COUNTS = (1, 8, 32)
# The stations run in one program: each program's EAPOL socket and monitor take every
# station's frames and events, so on this machine more programs cost more than they share.
STATIONS_PER_PROGRAM = 32
FRAMES_PER_JOIN = 8
DELIVERY_SAMPLES = 50
SSID = "printsrv-bench"
PASSPHRASE = "bench horse battery"
# RSN element: version 1, CCMP group and pairwise, PSK.
RSN = "30140100000fac040100000fac040100000fac020000"
KEYED_GOAL = 2.0          # the most stations keyed within this many times one station's time
MEMORY_PER_STATION_KB = 8
PAGE_KB = 4               # "flat": no more than one page (memory is counted in pages)
ANSWER_WAIT = 120
JOIN_TRIES = 3


def programs(build):
    """Points the end-to-end modules at the build's programs; imports them."""
    use_build(build)
    os.environ["SIMAIR"] = os.path.join(os.path.abspath(build), "board", "simair")
    import test_wifi_ap
    import test_wifi_p2p_go
    import wifi_air
    global IFACE_SOCKET
    IFACE_SOCKET = wifi_air.IFACE_SOCKET
    for module in (test_wifi_ap, test_wifi_p2p_go, wifi_air):
        module.SIMAIR = os.environ["SIMAIR"]
        module.PRINTSRVD = os.environ["PRINTSRVD"]
    return test_wifi_ap, test_wifi_p2p_go


def process_cpu_ms(pid):
    """The time a whole process (every thread) has run, in milliseconds."""
    with open(f"/proc/{pid}/schedstat") as schedstat:
        return int(schedstat.read().split()[0]) / 1e6


class Role:
    """A device in one role with its scripted stations: the network's SSID, BSSID, frequency
    and PMK, and the programs that run the stations (test_wifi_ap.Stations)."""

    def __init__(self, name, device, ssid, freq, passphrase, stations_class):
        self.name = name
        self.device = device
        self.ssid = ssid
        self.bssid = device.mac
        self.freq = freq
        self.pmk = hashlib.pbkdf2_hmac("sha1", passphrase.encode(), ssid.encode(), 4096,
                                       32).hex()
        self.programs = [stations_class(device, program=STATIONS)
                         for _ in range(-(-max(COUNTS) // STATIONS_PER_PROGRAM))]
        self.used = self.programs[:1]
        # The test harness's monitor takes no debug messages while the bench runs: fewer
        # datagrams for the device to send, and none to congest its socket.
        device.monitor.client.send(IFACE_SOCKET, "LEVEL 3")
        self.pid = daemon_pid(device.daemon.process.pid)
        self.thread = wifi_thread(self.pid)

    def radios(self, count):
        """count station radios, STATIONS_PER_PROGRAM to a program."""
        self.used = []
        for first in range(0, count, STATIONS_PER_PROGRAM):
            program = self.programs[len(self.used)]
            program("radios", min(STATIONS_PER_PROGRAM, count - first), self.freq, first)
            self.used.append(program)

    def at_once(self, *words):
        """The same command to every program in use, all sent before any answer is read."""
        for program in self.used:
            program.process.stdin.write(" ".join(str(word) for word in words) + "\n")
            program.process.stdin.flush()
        answers = []
        for program in self.used:
            line = program.line(ANSWER_WAIT)
            assert line, f"the stations did not answer {words[0]}"
            answers.append(json.loads(line))
        return answers

    def join(self):
        """The time (ms) until the device reported every station connected, and the scripted
        stations' CPU time (ms) over it. A join whose every station the device took but one
        of whose events it dropped (a congested control socket) is run again."""
        for _ in range(JOIN_TRIES):
            answers = self.at_once("join", self.bssid, self.ssid.encode().hex(), self.pmk, RSN)
            errors = [answer["error"] for answer in answers if "error" in answer]
            if not errors:
                break
            assert all("was not seen" in error for error in errors), errors
            self.leave()
        else:
            raise AssertionError(f"no join whose events all came in {JOIN_TRIES} tries")
        start = min(answer["start"] for answer in answers)
        end = max(max(answer["connected"]) for answer in answers)
        return (end - start) * 1000, sum(answer["cpu_ms"] for answer in answers)

    def leave(self):
        for answer in self.at_once("leave", self.bssid):
            assert "error" not in answer, answer

    def delivery(self):
        """The air's one-way delivery time (ms, median) between two scripted radios."""
        self.radios(2)
        return statistics.median(self.programs[0]("delivery", DELIVERY_SAMPLES)["ms"])


def access_point(test_wifi_ap):
    device = test_wifi_ap.ApDevice("psbap")
    try:
        _, start = device.start_network(
            [("ssid", f'"{SSID}"'), ("key_mgmt", "WPA-PSK"), ("proto", "RSN"),
             ("pairwise", "CCMP"), ("psk", f'"{PASSPHRASE}"'), ("frequency", "2437")])
        started = device.monitor.wait_for("AP-", after=start)
        assert "AP-ENABLED " in device.monitor.events[started], device.monitor.events[start:]
        return Role("access point", device, SSID, 2437, PASSPHRASE, test_wifi_ap.Stations)
    except BaseException:
        device.close()
        raise


def group_owner(test_wifi_ap, test_wifi_p2p_go):
    device = test_wifi_p2p_go.GroupOwnerDevice("psbgo")
    try:
        status = device.status()
        return Role("group owner", device, status["ssid"], int(status["freq"]),
                    device.request("P2P_GET_PASSPHRASE"), test_wifi_ap.Stations)
    except BaseException:
        device.close()
        raise


def measure(role, runs):
    """Per count, per run: the keyed time (ms), the Wi-Fi thread's, simair's and the scripted
    stations' CPU (ms per station), the memory (KB per station), the memory left after they
    left (KB), and the own memory with the stations there (KB); and of the first join of the
    most stations, the memory per station and what stayed after they left (KB)."""
    air = role.device.air.process.pid
    found = {}
    # The first join of the most stations: what they cost grows the heap, which keeps it once
    # they left (glibc holds freed memory for the next use), so that later joins reuse it.
    most = COUNTS[-1]
    role.radios(most)
    before = own_memory_kb(role.pid)
    role.join()
    first = {"memory": (own_memory_kb(role.pid) - before) / most}
    role.leave()
    first["kept"] = own_memory_kb(role.pid) - before
    for count in COUNTS:
        role.radios(count)
        runs_of = {name: [] for name in ("keyed", "cpu", "air_cpu", "stations_cpu", "memory",
                                         "left", "present")}
        for _ in range(runs):
            before_memory = own_memory_kb(role.pid)
            before_cpu = thread_cpu_ms(role.pid, role.thread)
            before_air = process_cpu_ms(air)
            keyed, stations_cpu = role.join()
            runs_of["keyed"].append(keyed)
            runs_of["cpu"].append((thread_cpu_ms(role.pid, role.thread) - before_cpu) / count)
            runs_of["air_cpu"].append((process_cpu_ms(air) - before_air) / count)
            runs_of["stations_cpu"].append(stations_cpu / count)
            with_them = own_memory_kb(role.pid)
            runs_of["present"].append(with_them)
            runs_of["memory"].append((with_them - before_memory) / count)
            role.leave()
            runs_of["left"].append(own_memory_kb(role.pid) - before_memory)
        found[count] = runs_of
    return found, first


def role_figures(role, runs):
    delivery = role.delivery()
    found, first = measure(role, runs)
    most = COUNTS[-1]
    one = statistics.median(found[1]["keyed"])
    figures = []
    for count in COUNTS:
        keyed = found[count]["keyed"]
        goal, met, note = "", None, ""
        if count == COUNTS[0]:
            note = (f"first Authentication to the last AP-STA-CONNECTED; floor {FRAMES_PER_JOIN} "
                    f"frames x stations x the air's delivery ({delivery:.3g} ms, median of "
                    f"{DELIVERY_SAMPLES} between two scripted radios)")
        if count == most:
            goal = f"<= {KEYED_GOAL:g}x one station's"
            met = statistics.median(keyed) <= KEYED_GOAL * one
            note = (f"{statistics.median(keyed) / one:.1f}x one station's, whose double "
                    f"leaves {KEYED_GOAL * one / count:.2f} ms per station; per station the "
                    f"Wi-Fi thread ran {statistics.median(found[count]['cpu']):.2f} ms, the air "
                    f"(simair) {statistics.median(found[count]['air_cpu']):.2f} ms and the "
                    f"scripted stations {statistics.median(found[count]['stations_cpu']):.2f} ms")
        figures.append(Figure(f"{role.name}: {count} station{'s' if count > 1 else ''} keyed",
                              "ms", keyed, FRAMES_PER_JOIN * count * delivery, goal, met, note))
    for count in COUNTS:
        figures.append(Figure(f"{role.name}: CPU per station, {count} at once", "ms",
                              found[count]["cpu"],
                              note="the Wi-Fi thread's time over the join, per station"
                              if count == most else ""))
    figures.append(Figure(f"{role.name}: memory per station, first {most}", "KB",
                          [first["memory"]], None, f"< {MEMORY_PER_STATION_KB} KB",
                          first["memory"] < MEMORY_PER_STATION_KB,
                          "own memory with the stations there less before they came, per "
                          "station, on the role's first join of as many"))
    figures.append(Figure(f"{role.name}: memory per station, later {most}", "KB",
                          found[most]["memory"], note="the same on the later joins: the heap "
                          "the first grew serves them"))
    figures.append(Figure(f"{role.name}: memory kept after the first {most} left", "KB",
                          [first["kept"]], note="freed, held by the heap for the next stations"))
    left = found[most]["left"]
    figures.append(Figure(f"{role.name}: memory after {most} left", "KB", left, None,
                          f"flat (<= {PAGE_KB} KB)", statistics.median(left) <= PAGE_KB,
                          "own memory after the stations left, less before they came, on the "
                          "later joins"))
    figures.append(Figure(f"{role.name}: own memory with {most} stations", "KB",
                          found[most]["present"]))
    return figures


def figures(build, runs):
    test_wifi_ap, test_wifi_p2p_go = programs(build)
    found = []
    for make in (lambda: access_point(test_wifi_ap),
                 lambda: group_owner(test_wifi_ap, test_wifi_p2p_go)):
        role = make()
        try:
            found += role_figures(role, runs)
        finally:
            role.device.close()
    return found


def main(arguments):
    build = arguments[0] if arguments else os.path.join(HERE, "..", "build-release")
    runs = int(arguments[1]) if len(arguments) > 1 else 5
    print_table(figures(build, runs))


if __name__ == "__main__":
    main(sys.argv[1:])

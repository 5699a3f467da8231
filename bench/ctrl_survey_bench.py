#!/usr/bin/python3
"""The print server's own use of the supplicant's control sockets beside clients that never
read: printsrvd over simair's nl80211 kernel (tests/e2e/wifi_air.py), joined to a scripted
WPA2-PSK access point.

- The survey after a clog: 60 processes in the device's namespace each send 40 STATUS and
  never read (tests/e2e/ctrl_clog.py); three new access points come up and a client asks for
  a scan. The figures: whether the scan request is answered and its results reach a reading
  monitor, the time from then until the print server's wireless page lists the three
  networks, and whether a fresh client and a fresh monitor are then served (the monitor gets
  the events of a scan).
- The storm: 8,000 idle UNIX sockets in the device's namespace and one client that never
  reads asking STATUS 1,000 times a second; the Wi-Fi thread's share of a core over ten
  seconds (--seconds), beside the same without the idle sockets and with a client that reads (what
  answering the requests costs).

    /usr/bin/python3 bench/ctrl_survey_bench.py PRINTSRVD SIMAIR [storm,survey] [--seconds 10]
"""
import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
E2E = os.path.join(SOURCE, "tests", "e2e")
sys.path.insert(0, E2E)
os.environ.setdefault("PRINTSRV_SOURCE", SOURCE)

PSK = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"
SETTINGS = [("wifi_mode", "1"), ("wifi_name", "Print Net"), ("wifi_encrypt", "6"),
            ("wifi_psk", PSK)]
STATION = "wlan0"
OFFICE = {"name": "office", "bssid": "02:00:00:00:5e:00", "freq": 2437, "ssid": "Print Net",
          "security": "wpa2-psk", "levels": {STATION: -40}, "assoc": {"psk": PSK}}
SURVEYED = [{"name": f"survey{n}", "bssid": f"02:00:00:00:5f:0{n}", "freq": freq,
             "ssid": f"Survey {n}", "levels": {STATION: -50 - n}}
            for n, freq in ((1, 2412), (2, 2462), (3, 5200))]
WAIT = 60

# In the device's namespace: IDLE idle sockets, then a client (connected, as control clients
# are) that asks STATUS, first 400 times at once, then 1,000 times a second for SECONDS once
# told, and reads the replies or never does.
STORM = r"""
import os, resource, socket, sys, time
root, idle, reads, seconds = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "reads", float(sys.argv[4])
resource.setrlimit(resource.RLIMIT_NOFILE, (idle + 100, idle + 100))
socks = []
for n in range(idle):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM); s.bind(f"{root}/tmp/idle-{n}")
    socks.append(s)
asker = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
asker.bind(f"{root}/tmp/asker-{os.getpid()}"); asker.setblocking(False)
target = root + "/var/wifi/wlan0"
asker.connect(target)  # as control clients do: the kernel then leaves its limit to the daemon
for _ in range(400):
    try: asker.sendto(b"STATUS", target)
    except BlockingIOError: time.sleep(0.001)
time.sleep(1)
print("ready", flush=True)
sys.stdin.readline()
start, sent = time.monotonic(), 0
while time.monotonic() - start < seconds:
    delay = start + sent / 1000 - time.monotonic()
    if delay > 0: time.sleep(delay)
    try: asker.sendto(b"STATUS", target); sent += 1
    except BlockingIOError: pass
    while reads:
        try: asker.recv(4096)
        except BlockingIOError: break
print(sent, flush=True)
sys.stdin.read()
os.unlink(f"{root}/tmp/asker-{os.getpid()}")
for n in range(idle): os.unlink(f"{root}/tmp/idle-{n}")
"""


def started(device, command, word):
    process = device.net.device_popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      text=True)
    assert process.stdout.readline().strip() == word
    return process


def ended(process):
    process.stdin.close()
    process.wait(60)
    process.stdout.close()


def timed_request(client, where, text, wait=10):
    """The reply and its time in milliseconds, or (None, None)."""
    start = time.monotonic()
    client.send(where, text)
    reply = client.receive(wait)
    return reply, None if reply is None else (time.monotonic() - start) * 1000


def survey(device, station):
    from testnet import DEVICE_ADDRESS
    from wifi_air import IFACE_SOCKET
    from wifi_scan_support import AccessPoints, ScanDevice
    clog = started(device, ["/usr/bin/python3", os.path.join(E2E, "ctrl_clog.py"),
                            device.board.root, "1", "40", "0", "60"], "clogging")
    try:
        AccessPoints(device, SURVEYED, name="surveyed")
        client = device.client()
        mark = station.monitor.mark()
        reply, took = timed_request(client, IFACE_SOCKET, "SCAN")
        print(f"survey: SCAN beside 60 clogging processes: {reply!r}"
              + (f" in {took:.2f} ms" if took is not None else " (no reply in 10 s)"))
        try:
            station.monitor.wait_for("CTRL-EVENT-SCAN-RESULTS", timeout=WAIT, after=mark)
            print("survey: a reading monitor got the scan's results")
        except AssertionError:
            print(f"survey: no scan results reached a reading monitor in {WAIT} s")
        start = time.monotonic()
        listed = False
        while time.monotonic() - start < WAIT:
            page = device.net.lan_run(
                ["curl", "-sS", "--max-time", "30",
                 f"http://{DEVICE_ADDRESS}/status/wavelan_en.html"],
                capture_output=True, text=True, timeout=60).stdout
            if all(f"<td>{entry['ssid']}<td>" in page for entry in SURVEYED):
                listed = True
                break
            time.sleep(0.5)
        print("survey: the wireless page lists the three new networks "
              + (f"{time.monotonic() - start:.1f} s after the scan's results" if listed
                 else f"not within {WAIT} s"))
        reply, took = timed_request(device.client(), IFACE_SOCKET, "STATUS")
        print("survey: a fresh client's STATUS "
              + (f"answered in {took:.2f} ms" if took is not None else "unanswered in 10 s"))
        try:
            fresh = ScanDevice(device)
            events = fresh.scan_and_wait(timeout=WAIT)
            print(f"survey: a fresh monitor attached and got {len(events)} events of a scan")
        except AssertionError as error:
            print(f"survey: a fresh monitor was not served: {str(error)[:120]}")
    finally:
        ended(clog)


def storm(device, pid, thread, seconds, idle, reads=False):
    from wifi_figures import thread_cpu_ms
    helper = started(device, ["/usr/bin/python3", "-c", STORM, device.board.root, str(idle),
                              "reads" if reads else "never", str(seconds)], "ready")
    try:
        start_cpu, start = thread_cpu_ms(pid, thread), time.monotonic()
        helper.stdin.write("go\n")
        helper.stdin.flush()
        sent = helper.stdout.readline().strip()
        share = (thread_cpu_ms(pid, thread) - start_cpu) / 1000 / (time.monotonic() - start)
        print(f"storm: {idle} idle sockets, a client asking STATUS and "
              f"{'reading' if reads else 'never reading'} ({sent} requests): the Wi-Fi thread "
              f"at {share:.3f} of a core", flush=True)
    finally:
        ended(helper)


def main(arguments):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("printsrvd")
    parser.add_argument("simair")
    parser.add_argument("parts", nargs="?", default="storm,survey")
    parser.add_argument("--seconds", type=float, default=10, help="of each storm")
    options = parser.parse_args(arguments)
    parts = options.parts.split(",")
    os.environ["PRINTSRVD"], os.environ["SIMAIR"] = map(os.path.abspath,
                                                        (options.printsrvd, options.simair))
    from wifi_air import AirDevice
    from wifi_figures import daemon_pid, wifi_thread
    from wifi_scan_support import AccessPoints, ScanDevice
    device = AirDevice(SETTINGS, "psbc", nl80211=True)
    try:
        station = ScanDevice(device)
        AccessPoints(device, [OFFICE])
        station.monitor.wait_for("CTRL-EVENT-CONNECTED", timeout=120)
        pid = daemon_pid(device.daemon.process.pid)
        thread = wifi_thread(pid)
        if "storm" in parts:
            for idle, reads in ((8000, False), (0, False), (8000, True)):
                storm(device, pid, thread, options.seconds, idle, reads)
        if "survey" in parts:
            survey(device, station)
    finally:
        device.close()


if __name__ == "__main__":
    main(sys.argv[1:])

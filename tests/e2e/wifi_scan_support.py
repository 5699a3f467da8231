"""Helpers of the scanning tests: printsrvd-air (wifi_air.AirDevice) with scripted access
points (air_ap.py) in the LAN namespace, and a monitor that keeps every event it reads.

Scans are asked for again while one runs (FAIL-BUSY): the supplicant scans on its own too,
and a test waits for the events of its own scan, never for a time."""
import json
import os
import re
import select
import subprocess
import threading
import time
import unittest

from daemon import terminate
from wifi_air import IFACE_SOCKET

AIR_AP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "air_ap.py")
EVENT_WAIT = 60
# An event datagram begins with its level, as "<3>".
EVENT_LEVEL = re.compile(r"<\d+>")


class AccessPoints:
    """air_ap.py in the LAN namespace, running the access points of the entries (AccessPoint
    keyword arguments); closed with the device."""

    def __init__(self, device, entries, name="aps"):
        self.device = device
        description = device.board.path(f"/tmp/{name}-{os.getpid()}.json")
        with open(description, "w") as output:
            json.dump(entries, output)
        self.output_path = device.board.path(f"/{name}.{time.monotonic_ns()}.out")
        self.errors = open(self.output_path, "w")
        self.process = device.net.lan_popen(
            ["/usr/bin/python3", AIR_AP, device.board.root, description], stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=self.errors, text=True)
        device.parts.append(self.close)
        self.expect("ready")

    def expect(self, word, timeout=60):
        ready, _, _ = select.select([self.process.stdout], [], [], timeout)
        line = self.process.stdout.readline().strip() if ready else ""
        if line != word:
            with open(self.output_path) as errors:
                raise AssertionError(f"air_ap.py: {line!r} instead of {word!r}: {errors.read()}")

    def command(self, line):
        """"level AP STATION DBM", "stop AP", "start AP", or a word an access point's other
        side adds (air_ap_assoc.py's "rekey" and "deauth"); returns once it was done."""
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        self.expect("done")

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                terminate(self.process)
        self.errors.close()


class Monitor:
    """An attached control client that keeps the events it reads, in order. A thread reads
    them as they come, and the client's socket is connected to the control socket, as the
    supplicant's own clients are: the kernel then takes the supplicant's events for it while
    the supplicant's send buffer has room (and the supplicant holds back what does not fit),
    where an unconnected socket refuses every datagram past the ten it holds. Eleven
    refusals in a row detach a monitor: a burst of events (a join at level 2 sends several
    dozen) while the reader waits for a busy machine's processor."""

    def __init__(self, device, level=None, where=IFACE_SOCKET):
        """Attached to the interface's socket, or to the socket named (the global one has no
        LEVEL, and its interface events begin with "IFNAME=<interface> ")."""
        self.client = device.client()
        self.client.socket.connect(device.board.path(where))
        self.where = where
        self.events = []
        assert self.client.request(where, "ATTACH") == "OK\n"
        if level is not None:
            assert self.attached_request(f"LEVEL {level}") == "OK\n"
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self.keep_reading, daemon=True)
        self.reader.start()

    def attached_request(self, text):
        """The reply to a request once attached: the events that come before it are kept."""
        self.client.send(self.where, text)
        while True:
            datagram = self.client.receive()
            assert datagram is not None, f"no reply to {text!r}"
            if not EVENT_LEVEL.match(datagram):
                return datagram
            self.events.append(datagram)

    def keep_reading(self):
        while True:
            try:
                event = self.client.receive(0.5)
            except (OSError, ValueError):
                return  # the client was closed with its device
            if event is not None:
                with self.changed:
                    self.events.append(event)
                    self.changed.notify_all()

    def read(self, timeout):
        """The next event to come within the time, or None."""
        with self.changed:
            count = len(self.events)
            self.changed.wait_for(lambda: len(self.events) > count, max(timeout, 0))
            return self.events[count] if len(self.events) > count else None

    def wait_for(self, text, timeout=EVENT_WAIT, after=0):
        """The index of the first event from `after` on that holds the text, waiting for
        more as needed."""
        deadline = time.monotonic() + timeout
        index = after
        with self.changed:
            while True:
                while index < len(self.events):
                    if text in self.events[index]:
                        return index
                    index += 1
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"no event {text!r}; saw {self.events[after:]}")
                self.changed.wait(left)

    def mark(self):
        """Lets what already comes arrive, and returns the index past it."""
        while self.read(0.05) is not None:
            pass
        with self.changed:
            return len(self.events)


def keys_of(device, radio, wanted="pairwise match group match"):
    """simair's comparison of the radio's keys with its peer's once it is what is wanted
    (a side reports its keys once it is done), else the last one within the wait."""
    deadline = time.monotonic() + EVENT_WAIT
    while True:
        keys = device.air_command(f"keys {radio}")
        if keys == wanted or time.monotonic() > deadline:
            return keys
        time.sleep(0.1)


class StationCase(unittest.TestCase):
    """A class on one device whose ScanDevice is `station` (set up in setUpClass): requests
    go to its interface, simair compares the keys of its radio wlan0 with its peer's, and
    the daemon is checked after each test."""

    def tearDown(self):
        self.device.check_healthy(self)

    def request(self, text):
        return self.station.request(text)

    def keys(self):
        return self.device.air_command("keys wlan0")

    def ap_lines(self, pattern, count):
        """The matches of the pattern (its first group a station) in the access points'
        standard error for this class's station (`mac`), once there are at least count."""
        found = []

        def enough():
            with open(self.aps.output_path) as log:
                found[:] = [m for m in pattern.finditer(log.read()) if m.group(1) == self.mac]
            return len(found) >= count
        deadline = time.monotonic() + EVENT_WAIT
        while not enough():
            if time.monotonic() > deadline:
                with open(self.aps.output_path) as log:
                    raise AssertionError(f"{pattern.pattern} x{count}: {log.read()}")
            time.sleep(0.1)
        return found

    def wait_for_keys(self, wanted="pairwise match group match"):
        """An access point reports its keys once its side is done: wait for that report."""
        return keys_of(self.device, "wlan0", wanted)


class ScanDevice:
    """A device with a monitor and a request client, of the interface's control socket at
    where."""

    def __init__(self, device, level=None, where=IFACE_SOCKET):
        self.device = device
        self.where = where
        self.monitor = Monitor(device, level, where)
        self.client = device.client()

    def request(self, text):
        return self.client.request(self.where, text)

    def scan(self, arguments="", timeout=EVENT_WAIT):
        """Asks for a scan until it is taken (another scan may run); the reply and the index
        of the first event after the request."""
        deadline = time.monotonic() + timeout
        while True:
            start = self.monitor.mark()
            reply = self.request(f"SCAN {arguments}".strip())
            if reply != "FAIL-BUSY\n":
                return reply, start
            assert time.monotonic() < deadline, "the supplicant stayed busy"
            self.monitor.wait_for("CTRL-EVENT-SCAN-RESULTS", after=start)

    def scan_and_wait(self, arguments="", timeout=EVENT_WAIT):
        """A scan of its own, to its results: the events from its request on. The driver may
        refuse the scan while one of its own still runs ("CTRL-EVENT-SCAN-FAILED ret=-16"):
        it is asked again until one starts."""
        deadline = time.monotonic() + timeout
        while True:
            reply, start = self.scan(arguments)
            assert reply in ("OK\n",) or reply.strip().isdigit(), reply
            index = start
            while True:
                index = self.monitor.wait_for("CTRL-EVENT-SCAN-", after=index)
                event = self.monitor.events[index]
                if "CTRL-EVENT-SCAN-STARTED" in event or "CTRL-EVENT-SCAN-FAILED" in event:
                    break
                index += 1
            if "CTRL-EVENT-SCAN-STARTED" in event:
                done = self.monitor.wait_for("CTRL-EVENT-SCAN-RESULTS", after=index)
                return self.monitor.events[start:done + 1]
            assert time.monotonic() < deadline, "no scan of its own started"
            self.monitor.read(1.0)  # the next event, or a second, before asking again

    def forget_the_air(self):
        """Empties the BSS table once a scan that was running has ended (a scan of its own
        comes after it): results heard before, say from an access point stopped since, cannot
        come back after the flush."""
        self.scan_and_wait()
        assert self.request("BSS_FLUSH 0") == "OK\n"

    def scan_results(self):
        """SCAN_RESULTS as {bssid: (freq, level, flags, ssid)}, and its lines."""
        reply = self.request("SCAN_RESULTS")
        lines = reply.splitlines()
        assert lines[0] == "bssid / frequency / signal level / flags / ssid", reply
        table = {}
        for line in lines[1:]:
            bssid, freq, level, flags, ssid = line.split("\t")
            table.setdefault(bssid, []).append((int(freq), int(level), flags, ssid))
        return table, lines[1:]


def bss_report(text):
    """A BSS reply's lines as a dictionary."""
    return dict(line.split("=", 1) for line in text.splitlines() if "=" in line)

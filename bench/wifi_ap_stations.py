"""Many scripted stations (tests/e2e/air_sta.py's radios) that join the device's access point
or group at once, for the access-point benchmark: one loop over every radio's socket, the
EAPOL socket on lan0 and a monitor on the device's control socket, so that no station waits
for another's turn (the bench runs a few of these programs side by side, as real stations
each have a processor of their own).

From the command line (Debian's /usr/bin/python3, in the test network's LAN namespace):

    wifi_ap_stations.py BOARD_ROOT

It prints "ready", then answers each line of standard input with one line of JSON:
    radios N FREQ [FIRST]         N station radios on the air, all on FREQ, numbered from
                                  FIRST (0) in their names and addresses ({"macs": [...]})
    delivery COUNT                a frame from the first radio to the second, COUNT times one
                                  after the other: {"ms": [one-way times]}
    join BSSID SSID PMK RSN       every radio authenticates, associates and runs the 4-way
                                  handshake (SSID, PMK and the RSN element in hex) at once:
                                  {"start": s, "connected": [s...], "cpu_ms": ms, "steps"}: the
                                  time of the start and of each station's "AP-STA-CONNECTED"
                                  event, this program's CPU time over the join, and each
                                  station's steps with their times; or {"error", "steps"}
    leave BSSID                   every radio sends a Deauthentication; {"disconnected": [s...]}
                                  once the device reported each one gone (by its event, or
                                  by its station table once the events stopped)
All times are of CLOCK_MONOTONIC, the caller's clock too.
"""
import json
import os
import select
import socket
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from air_ap import keep_pace  # noqa: E402
from air_sta import ANSWER_TRIES, ANSWER_WAIT, PairwiseHandshake, Station  # noqa: E402
from wpa_authenticator import ETH_P_EAPOL  # noqa: E402

IFACE_SOCKET = os.path.join("var", "wifi", "wlan0")
WAIT = 60.0
SUBTYPE_ASSOC_RESPONSE, SUBTYPE_AUTH, SUBTYPE_DEAUTH = 1, 11, 12
REASON_LEAVING = 3
EVENT_QUEUE = 1024
EVENT_SILENCE = 5.0


class ControlMonitor:
    """An attached client of the device's control socket: the events' texts as they come."""

    def __init__(self, board_root):
        # The events of many stations come at once: the socket holds them all (the queue's
        # length is the namespace's, the LAN's, which is the bench's own).
        with open("/proc/sys/net/unix/max_dgram_qlen", "w") as queue:
            queue.write(str(EVENT_QUEUE))
        self.where = os.path.join(board_root, IFACE_SOCKET)
        self.path = os.path.join(board_root, "tmp", f"ap-bench-monitor-{os.getpid()}")
        if os.path.exists(self.path):
            os.unlink(self.path)
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(self.path)
        self.requests = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.requests.bind(self.path + "-requests")
        self.requests.settimeout(WAIT)

    def attach(self):
        """Attached while a command runs: events that nobody reads would fill the device's
        socket between commands."""
        self.socket.settimeout(WAIT)
        self.socket.sendto(b"ATTACH", self.where)
        reply = b"<"
        while reply.startswith(b"<"):  # events of the last attachment, late
            reply = self.socket.recv(4096)
        if reply != b"OK\n":
            raise RuntimeError(f"ATTACH refused: {reply!r}")
        self.socket.setblocking(False)

    def detach(self):
        self.socket.sendto(b"DETACH", self.where)
        self.events()

    def request(self, text):
        """A request's reply, from a socket of its own."""
        self.requests.sendto(text.encode(), self.where)
        return self.requests.recv(8192).decode(errors="replace")

    def events(self):
        """The events waiting now."""
        found = []
        while True:
            try:
                found.append(self.socket.recv(4096).decode(errors="replace"))
            except BlockingIOError:
                return found

    def close(self):
        self.socket.close()
        self.requests.close()
        os.unlink(self.path)
        os.unlink(self.path + "-requests")


class Joiner:
    """One station's join, frame by frame: Authentication, Association, then the keys."""

    def __init__(self, station, bssid, ssid, pmk, rsn):
        self.station, self.bssid, self.ssid, self.rsn = station, bssid, ssid, rsn
        self.result = {}
        self.keys = PairwiseHandshake(station.mac, bssid, pmk, bytes.fromhex(rsn), self.result)
        station.drain()
        station.heard.clear()
        self.tries = 0
        self.steps = {}
        self.send(station.management(SUBTYPE_AUTH, bssid, struct.pack("<HHH", 0, 1, 0)))
        self.waiting = SUBTYPE_AUTH

    def step(self, name):
        self.steps.setdefault(name, time.monotonic())

    def send(self, frame):
        """Sends a request, kept to be sent again while no answer comes (as air_sta.py does)."""
        self.request = frame
        self.tries += 1
        self.sent_at = time.monotonic()
        self.station.link.send(f"tx {self.station.name} {frame.hex()}")

    def heard(self):
        """Takes what the radio heard; an error text for a refusal."""
        station = self.station
        while True:
            line = station.link.receive(0)
            if line is None:
                break
            station.keep(line)
        for raw in station.heard:
            if not station.from_peer(raw, self.bssid, (SUBTYPE_ASSOC_RESPONSE, SUBTYPE_AUTH,
                                                       SUBTYPE_DEAUTH, 10)):
                continue
            subtype = raw[0] >> 4
            if subtype in (10, SUBTYPE_DEAUTH):
                return f"{station.mac}: sent away, reason {struct.unpack('<H', raw[24:26])[0]}"
            status = struct.unpack("<H", raw[28:30] if subtype == SUBTYPE_AUTH else raw[26:28])[0]
            if subtype != self.waiting:
                continue
            if status != 0:
                return f"{station.mac}: status {status} to subtype {subtype}"
            self.waiting = None
            self.tries = 0
            self.step("authenticated" if subtype == SUBTYPE_AUTH else "associated")
            if subtype == SUBTYPE_AUTH:
                self.send(station.assoc_request(self.bssid, self.ssid, self.rsn))
                self.waiting = SUBTYPE_ASSOC_RESPONSE
        station.heard.clear()
        return None

    def late(self, now):
        """Sends the request again after the answer's wait; an error text after the last try."""
        if self.waiting is None or now - self.sent_at < ANSWER_WAIT:
            return None
        if self.tries >= ANSWER_TRIES:
            return f"{self.station.mac}: no answer to subtype {self.waiting - 1}"
        self.send(self.request)
        return None


class Stations:
    def __init__(self, board_root):
        self.board_root = board_root
        self.radios = []
        self.monitor = ControlMonitor(board_root)
        self.eapol = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_EAPOL))
        self.eapol.bind(("lan0", ETH_P_EAPOL))
        self.eapol.setblocking(False)

    def make_radios(self, count, freq, first=0):
        for radio in self.radios:
            radio.close()
        numbers = range(int(first), int(first) + int(count))
        self.radios = [Station(self.board_root, f"apb{number}", f"02:00:00:a0:{number >> 8:02x}:"
                               f"{number & 0xFF:02x}", int(freq)) for number in numbers]
        return {"macs": [radio.mac for radio in self.radios]}

    def delivery(self, count):
        """One-way times of a frame from the first radio to the second over the air."""
        sender, receiver = self.radios[0], self.radios[1]
        # A Null data frame (To DS clear) to the receiver: no face of the air answers it.
        frame = struct.pack("<HH", 0x0048, 0) + bytes.fromhex(receiver.mac.replace(":", "")) + \
            bytes.fromhex(sender.mac.replace(":", "")) * 2 + bytes(2)
        times = []
        for _ in range(int(count)):
            receiver.drain()
            receiver.heard.clear()
            sent = time.monotonic()
            sender.link.send(f"tx {sender.name} {frame.hex()}")
            while not receiver.heard:
                line = receiver.link.receive(WAIT)
                if line is None:
                    return {"error": "a frame was not delivered"}
                receiver.keep(line)
            times.append((time.monotonic() - sent) * 1000)
            sender.drain()
        return {"ms": times}

    def until(self, waiting, take_events, tick=None, settle=None):
        """Serves every socket until waiting() is empty; an error text, or None. The device
        holds events back from a congested socket and may drop the oldest (the clients that
        read slowly keep nobody waiting): after EVENT_SILENCE without one, settle() asks the
        device about the stations still waited for (an error text, or None)."""
        deadline = time.monotonic() + WAIT
        last_event = time.monotonic()
        links = {radio.link.socket: radio for radio in self.radios}
        while waiting():
            now = time.monotonic()
            left = deadline - now
            if left <= 0:
                return f"still waiting for {sorted(waiting())}"
            if settle and now - last_event > EVENT_SILENCE:
                last_event = now
                error = settle()
                if error:
                    return error
                continue
            ready, _, _ = select.select([self.monitor.socket, self.eapol, *links], [], [],
                                        min(left, 0.2))
            for sock in ready:
                if sock is self.monitor.socket:
                    last_event = time.monotonic()
                    take_events(self.monitor.events())
                elif sock is self.eapol:
                    error = tick("eapol") if tick else None
                    if error:
                        return error
                elif tick:
                    error = tick(links[sock])
                    if error:
                        return error
                else:
                    links[sock].drain()
                    links[sock].heard.clear()
            if tick:
                error = tick(None)
                if error:
                    return error
        return None

    def join(self, bssid, ssid, pmk, rsn):
        self.monitor.attach()
        try:
            return self.join_attached(bssid, ssid, pmk, rsn)
        finally:
            self.monitor.detach()

    def join_attached(self, bssid, ssid, pmk, rsn):
        start, cpu = time.monotonic(), time.process_time()
        joiners = {radio.mac: Joiner(radio, bssid, ssid, bytes.fromhex(pmk), rsn)
                   for radio in self.radios}
        connected = {}

        def take_events(events):
            now = time.monotonic()
            for event in events:
                if "AP-STA-CONNECTED " in event:
                    mac = event.split("AP-STA-CONNECTED ", 1)[1].split()[0]
                    connected.setdefault(mac, now)

        def tick(what):
            if what == "eapol":
                while True:
                    try:
                        packet = self.eapol.recv(4096)
                    except BlockingIOError:
                        return None
                    joiner = joiners.get(":".join(f"{b:02x}" for b in packet[0:6]))
                    reply = joiner.keys.answer(packet) if joiner else None
                    if reply is not None:
                        joiner.step("message 4/4 sent" if joiner.keys.done else "message 2/4 sent")
                        self.eapol.send(reply)
            if what is None:
                now = time.monotonic()
                for joiner in joiners.values():
                    error = joiner.late(now)
                    if error:
                        return error
                return None
            return joiners[what.mac].heard()

        def settle():
            for mac in set(joiners) - set(connected):
                if "[AUTHORIZED]" in self.monitor.request(f"STA {mac}"):
                    return f"{mac} joined, its AP-STA-CONNECTED was not seen"
            return None

        error = self.until(lambda: set(joiners) - set(connected), take_events, tick, settle)
        steps = [dict(joiner.steps, connected=connected.get(mac),
                      message_1=joiner.result["message_1"], waiting=joiner.waiting)
                 for mac, joiner in joiners.items()]
        if error:
            return {"error": error, "steps": steps}
        return {"start": start, "connected": [connected[mac] for mac in joiners],
                "cpu_ms": (time.process_time() - cpu) * 1000, "steps": steps}

    def leave(self, bssid):
        self.monitor.attach()
        try:
            return self.leave_attached(bssid)
        finally:
            self.monitor.detach()

    def leave_attached(self, bssid):
        gone = {}

        def take_events(events):
            now = time.monotonic()
            for event in events:
                if "AP-STA-DISCONNECTED " in event:
                    gone.setdefault(event.split("AP-STA-DISCONNECTED ", 1)[1].split()[0], now)

        def deauthenticate(radio):
            radio.drain()
            frame = radio.management(SUBTYPE_DEAUTH, bssid, struct.pack("<H", REASON_LEAVING))
            radio.link.send(f"tx {radio.name} {frame.hex()}")

        for radio in self.radios:
            deauthenticate(radio)
        macs = [radio.mac for radio in self.radios]

        def settle():
            """A station the device no longer lists is gone; one it still lists sends its
            Deauthentication again: the air may lose a frame, as a join's requests show."""
            for radio in self.radios:
                if radio.mac in gone:
                    continue
                if self.monitor.request(f"STA {radio.mac}").startswith(radio.mac):
                    deauthenticate(radio)
                else:
                    gone[radio.mac] = time.monotonic()
            return None

        error = self.until(lambda: set(macs) - set(gone), take_events, settle=settle)
        if error:
            return {"error": error}
        return {"disconnected": [gone[mac] for mac in macs]}

    def close(self):
        for radio in self.radios:
            radio.close()
        self.eapol.close()
        self.monitor.close()


def main(arguments):
    keep_pace()
    board_root, = arguments
    stations = Stations(board_root)
    commands = {"radios": stations.make_radios, "delivery": stations.delivery,
                "join": stations.join, "leave": stations.leave}
    print("ready", flush=True)
    try:
        for line in sys.stdin:
            words = line.split()
            if not words:
                continue
            try:
                answer = commands[words[0]](*words[1:])
            except Exception as error:  # the bench reads what went wrong
                answer = {"error": repr(error)}
            print(json.dumps(answer), flush=True)
    finally:
        stations.close()


if __name__ == "__main__":
    main(sys.argv[1:])

"""Scripted access points on the simulated air (board/simair): Beacons every 100 ms and
answers to Probe Requests, built with scapy, for the supplicant's end-to-end tests.

Each AccessPoint is one BSS with its own radio on simair (a channel, an address, a level
towards each station through simair's `signal`), an SSID (or a hidden one), its privacy (RSN,
WPA or WEP) and its rates, HT, WPS and P2P elements. An AccessPointSet runs several of them
from one thread. The frames an access point receives go to its handlers by frame type and
subtype; the access point's other sides (authentication, association, the authenticator)
add handlers from a module of their own:

    ap = AccessPoint("ap1", "02:00:00:00:01:00", 2437, b"Office", security="wpa2-psk")
    ap.frame_handlers[(0, 11)] = my_authentication_handler

From the command line (Debian's /usr/bin/python3, in the test network's LAN namespace) it
runs the access points a JSON file describes until its standard input ends, printing
"ready" once every radio is on the air:

    air_ap.py BOARD_ROOT DESCRIPTION.json

Each description entry holds the keyword arguments of AccessPoint (ssid as text; "levels":
{station radio: dBm}; "extra" and "probe_extra" in hex), and for the joining side "assoc"
(air_ap_assoc.py's options) with, for a WPA2-Enterprise access point, "eap" (air_ap_eap.py's).
Lines on standard input: "level AP STATION DBM", "stop AP" (switched off: silent, and its
associations end on the air), "start AP", and the words an access point's other sides add to
its commands ("WORD AP ARGUMENTS...")."""
import json
import os
import select
import socket
import struct
import sys
import threading
import time

from scapy.layers.dot11 import Dot11

from ap_exchange import StationExchanges

BROADCAST = "ff:ff:ff:ff:ff:ff"
BEACON_INTERVAL_TU = 100
TU_SECONDS = 1024e-6

# Capability bits.
CAP_ESS = 0x0001
CAP_PRIVACY = 0x0010
CAP_SHORT_PREAMBLE = 0x0020
CAP_SHORT_SLOT = 0x0400

RATES_24 = [0x82, 0x84, 0x8B, 0x96, 0x0C, 0x12, 0x18, 0x24]
EXT_RATES_24 = [0x30, 0x48, 0x60, 0x6C]
RATES_5 = [0x8C, 0x12, 0x98, 0x24, 0xB0, 0x48, 0x60, 0x6C]

# Suites: CCMP, TKIP; AKM PSK, AKM 802.1X (WPA2-Enterprise).
RSN_CCMP_PSK = bytes.fromhex("0100" "000fac04" "0100" "000fac04" "0100" "000fac02" "0000")
RSN_CCMP_EAP = bytes.fromhex("0100" "000fac04" "0100" "000fac04" "0100" "000fac01" "0000")
WPA_TKIP_PSK = bytes.fromhex("0050f201" "0100" "0050f202" "0100" "0050f202" "0100" "0050f202")


# The first words of the lines simair sends a radio's listener on its own.
EVENT_WORDS = {"scan-started", "scan-done", "scan-aborted", "notify", "signal-change"}


def channel_of(freq):
    if freq == 2484:
        return 14
    if freq < 3000:
        return (freq - 2407) // 5
    return (freq - 5000) // 5


def element(element_id, body):
    return bytes([element_id, len(body)]) + body


def wps_attribute(kind, value):
    return struct.pack(">HH", kind, len(value)) + value


def p2p_attribute(kind, value):
    return struct.pack("<BH", kind, len(value)) + value


def mac_bytes(text):
    return bytes.fromhex(text.replace(":", ""))


def keep_pace():
    """Raises this program's priority when it may (as root). A scripted radio stands for a
    device of its own, which answers in time whatever the machine under test does: a Probe
    Response after the scanner has left the channel would be a fault of the simulation."""
    try:
        os.nice(-10)
    except OSError:
        pass


class AirLink:
    """A client of simair's control socket from a socket of its own under the board's /tmp:
    commands with their answers, and the radio's lines as its listener."""

    count = 0

    def __init__(self, board_root, name):
        AirLink.count += 1
        self.air_path = os.path.join(board_root, "sim", "air")
        self.path = os.path.join(board_root, "tmp", f"ap-{name}-{os.getpid()}-{AirLink.count}")
        if os.path.exists(self.path):
            os.unlink(self.path)
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(self.path)
        self.socket.setblocking(False)

    def send(self, text, timeout=20):
        """Sends a command; waits while simair's queue is full."""
        data = text.encode() if isinstance(text, str) else text
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.socket.sendto(data, self.air_path)
                return
            except BlockingIOError:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise
                select.select([], [self.socket], [], min(left, 0.05))

    def receive(self, timeout):
        """The next line from simair, or None when none comes within the time."""
        ready, _, _ = select.select([self.socket], [], [], max(timeout, 0))
        if not ready:
            return None
        try:
            return self.socket.recv(70000).decode(errors="replace")
        except BlockingIOError:
            return None

    def command(self, text, timeout=20, events=None):
        """Sends a command and returns its answer. Lines that come before it are frames
        heard ("rx ...", dropped) or events, which go to the list `events` when given."""
        self.send(text)
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"simair did not answer {text[:60]!r}")
            line = self.receive(left)
            if line is None or line.startswith("rx "):
                continue
            if line.split(" ", 1)[0] in EVENT_WORDS:
                if events is not None:
                    events.append(line)
                continue
            return line

    def close(self):
        self.socket.close()
        if os.path.exists(self.path):
            os.unlink(self.path)


class AccessPoint:
    """One BSS on its own radio. Frames it receives go to frame_handlers[(type, subtype)]
    (the handler gets the scapy frame, its bytes, the frequency and the level)."""

    def __init__(self, name, bssid, freq, ssid, hidden=False, security="open", rates=None,
                 ht=False, wps=False, p2p=False, beacons=True, levels=None, extra=b"",
                 beacon_interval=BEACON_INTERVAL_TU, probe_extra=None, clones=0,
                 truncate=None, silent=False):
        self.name = name
        self.bssid = bssid
        self.freq = freq
        self.ssid = ssid.encode() if isinstance(ssid, str) else ssid
        self.hidden = hidden
        self.security = security
        self.rates = rates
        self.ht = ht
        self.wps = wps
        self.p2p = p2p
        self.beacons = beacons
        self.levels = dict(levels or {})
        self.extra = extra if isinstance(extra, bytes) else bytes.fromhex(extra)
        # Elements only the Probe Responses carry (None: the same as the Beacons).
        self.probe_extra = (probe_extra if isinstance(probe_extra, bytes) or probe_extra is None
                            else bytes.fromhex(probe_extra))
        self.beacon_interval = beacon_interval
        # Hostile knobs: each Probe Request answered again from `clones` more BSSIDs (the
        # last two bytes counting up); every frame cut to `truncate` bytes.
        self.clones = clones
        self.truncate = truncate
        self.link = None
        self.control = None
        self.started = time.monotonic()
        self.running = False
        # Off the air from the start, until a "start" command (as if switched on later).
        self.silent = silent
        self.frame_handlers = {(0, 4): self.on_probe_request}
        # Commands of the other sides: word -> function of the remaining words.
        self.commands = {}
        # The handshake, EAP or EAP-WSC running with each station (ap_exchange.py).
        self.exchanges = StationExchanges()

    # Elements.

    def capabilities(self):
        caps = CAP_ESS | CAP_SHORT_SLOT
        if self.freq < 3000:
            caps |= CAP_SHORT_PREAMBLE
        if self.security != "open":
            caps |= CAP_PRIVACY
        return caps

    def security_elements(self):
        if self.security == "wpa2-psk":
            return element(48, RSN_CCMP_PSK)
        if self.security == "wpa2-eap":
            return element(48, RSN_CCMP_EAP)
        if self.security == "wpa-psk":
            return element(221, WPA_TKIP_PSK)
        return b""

    def rate_elements(self):
        if self.rates is not None:
            return element(1, bytes(self.rates[:8])) + (
                element(50, bytes(self.rates[8:])) if len(self.rates) > 8 else b"")
        if self.freq < 3000:
            return element(1, bytes(RATES_24)) + element(50, bytes(EXT_RATES_24))
        return element(1, bytes(RATES_5))

    def ht_elements(self):
        if not self.ht:
            return b""
        capabilities = struct.pack("<H", 0x016E) + bytes([0x17]) + bytes([0xFF]) + bytes(22)
        operation = bytes([channel_of(self.freq), 0x05]) + bytes(20)
        return element(45, capabilities) + element(61, operation)

    def wps_element(self):
        if not self.wps:
            return b""
        attributes = (wps_attribute(0x104A, b"\x10") + wps_attribute(0x1044, b"\x02") +
                      wps_attribute(0x1049, bytes.fromhex("00372a000120")))
        return element(221, bytes.fromhex("0050f204") + attributes)

    def p2p_element(self):
        if not self.p2p:
            return b""
        device_info = (mac_bytes(self.bssid) + struct.pack(">H", 0x0188) +
                       bytes.fromhex("0003" "0050f204" "0001") + bytes([0]) +
                       struct.pack(">HH", 0x1011, 7) + b"printer")
        attributes = p2p_attribute(2, bytes([0x25, 0x00])) + p2p_attribute(13, device_info)
        return element(221, bytes.fromhex("506f9a09") + attributes)

    def elements(self, probe):
        ssid = self.ssid if probe or not self.hidden else b""
        body = (element(0, ssid) + self.rate_elements() +
                element(3, bytes([channel_of(self.freq)])) + self.security_elements() +
                self.ht_elements() + self.wps_element() + self.p2p_element() + self.extra)
        if probe and self.probe_extra is not None:
            body += self.probe_extra
        return body

    def timestamp(self):
        return int((time.monotonic() - self.started) * 1e6)

    def management(self, subtype, destination, probe):
        header = Dot11(type=0, subtype=subtype, addr1=destination, addr2=self.bssid,
                       addr3=self.bssid)
        # The fixed fields as they go on the air (little-endian): timestamp, beacon
        # interval, capability information.
        fixed = struct.pack("<QHH", self.timestamp(), self.beacon_interval, self.capabilities())
        return bytes(header) + fixed + self.elements(probe)

    def beacon_frame(self):
        return self.management(8, BROADCAST, False)

    def probe_response(self, destination):
        return self.management(5, destination, True)

    # The air.

    def start(self, board_root):
        self.link = AirLink(board_root, self.name)
        # Commands while the access point runs go on a socket of their own: the listener's
        # socket is read by the running thread, which would take their answers.
        self.control = AirLink(board_root, self.name + "-control")
        for command in (f"radio {self.name} {self.bssid} {self.freq}", f"listen {self.name}"):
            answer = self.link.command(command)
            if answer != "OK":
                raise RuntimeError(f"{command}: {answer}")
        for station, dbm in self.levels.items():
            self.set_level(station, dbm)
        self.running = not self.silent

    def set_level(self, station, dbm):
        """The level at which the station hears this access point (and it the station).
        Before the station's radio exists, the level waits for start()."""
        self.levels[station] = dbm
        if self.control:
            return self.control.command(f"signal {self.name} {station} {dbm}")
        return None

    def transmit(self, frame):
        if self.truncate is not None:
            frame = frame[:self.truncate]
        self.link.send(f"tx {self.name} {frame.hex()}")

    def on_line(self, line):
        if not line.startswith("rx "):
            return
        _, freq, dbm, data = line.split(" ", 3)
        raw = bytes.fromhex(data)
        if len(raw) < 24:
            return
        kind = ((raw[0] >> 2) & 3, (raw[0] >> 4) & 0xF)
        handler = self.frame_handlers.get(kind)
        if handler:
            handler(Dot11(raw), raw, int(freq), int(dbm))

    def on_probe_request(self, frame, raw, freq, dbm):
        if not self.running:
            return
        destination = frame.addr1
        if destination not in (BROADCAST, self.bssid):
            return
        wanted = None
        position = 24
        while position + 2 <= len(raw):
            length = raw[position + 1]
            if position + 2 + length > len(raw):
                break
            if raw[position] == 0:
                wanted = raw[position + 2:position + 2 + length]
                break
            position += 2 + length
        if wanted is None:
            return
        # A hidden network answers only a request that names it.
        if (wanted == b"" and self.hidden) or (wanted != b"" and wanted != self.ssid):
            return
        response = self.probe_response(frame.addr2)
        self.transmit(response)
        for clone in range(1, self.clones + 1):
            bssid = mac_bytes(self.bssid)[:4] + struct.pack(">H", clone)
            # The second address and the BSSID of the management header.
            self.transmit(response[:10] + bssid + bssid + response[22:])


class AccessPointSet:
    """Runs access points from one thread: their Beacons on time and their received lines."""

    def __init__(self, board_root, access_points):
        self.board_root = board_root
        self.access_points = list(access_points)
        self.by_name = {ap.name: ap for ap in self.access_points}
        self.stopping = threading.Event()
        self.thread = None
        self.lock = threading.Lock()

    def start(self):
        for ap in self.access_points:
            ap.start(self.board_root)
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        due = {ap.name: time.monotonic() + i * 0.013 for i, ap in enumerate(self.access_points)}
        while not self.stopping.is_set():
            now = time.monotonic()
            with self.lock:
                for ap in self.access_points:
                    if ap.beacons and ap.running and due[ap.name] <= now:
                        ap.transmit(ap.beacon_frame())
                        due[ap.name] = max(due[ap.name] + ap.beacon_interval * TU_SECONDS, now)
                # Only a beaconing access point has a Beacon due: one stopped or silent
                # keeps its old time, which would make this loop spin.
                beaconing = [due[ap.name] for ap in self.access_points
                             if ap.beacons and ap.running]
                wait = max(0.0, min(beaconing, default=now + 0.05) - time.monotonic())
                sockets = {ap.link.socket: ap for ap in self.access_points}
            ready, _, _ = select.select(list(sockets), [], [], min(wait, 0.05))
            for sock in ready:
                ap = sockets[sock]
                while True:
                    try:
                        line = sock.recv(70000, socket.MSG_DONTWAIT).decode(errors="replace")
                    except BlockingIOError:
                        break
                    with self.lock:
                        ap.on_line(line)

    def command(self, line):
        """"level AP STATION DBM", "stop AP" (silent, as if switched off), "start AP", or a
        word of the access point's commands."""
        words = line.split()
        with self.lock:
            if len(words) == 4 and words[0] == "level":
                self.by_name[words[1]].set_level(words[2], int(words[3]))
            elif len(words) == 2 and words[0] in ("stop", "start"):
                ap = self.by_name[words[1]]
                ap.running = words[0] == "start"
                # Switched off, it is no one's access point any more: its associations end
                # on the air (and with them the data path), though it sends no frame.
                if not ap.running and ap.control:
                    ap.control.command(f"off {ap.name}")
            elif len(words) >= 2 and words[0] in self.by_name[words[1]].commands:
                self.by_name[words[1]].commands[words[0]](words[2:])

    def stop(self):
        self.stopping.set()
        if self.thread:
            self.thread.join(10)
        for ap in self.access_points:
            for link in (ap.link, ap.control):
                if link:
                    link.close()


def main(arguments):
    keep_pace()
    board_root, description = arguments
    with open(description) as source:
        entries = json.load(source)
    access_points = []
    for entry in entries:
        joining = entry.pop("assoc", None)
        enterprise = entry.pop("eap", None)
        registrar = entry.pop("wps_registrar", None)
        # Further sides by their module: "wmm" for air_ap_wmm.py and so on.
        sides = {side: entry.pop(side) for side in ("wmm", "rrm", "gas") if side in entry}
        ap = AccessPoint(**entry)
        if enterprise is not None:
            import air_ap_eap
            air_ap_eap.add_handlers(ap, joining or {}, **enterprise)
        elif joining is not None:
            import air_ap_assoc
            air_ap_assoc.add_handlers(ap, **joining)
        for side, options in sides.items():
            __import__(f"air_ap_{side}").add_handlers(ap, **options)
        if registrar is not None:
            import air_ap_wps
            air_ap_wps.add_handlers(ap, **registrar)
        access_points.append(ap)
    aps = AccessPointSet(board_root, access_points)
    aps.start()
    print("ready", flush=True)
    try:
        for line in sys.stdin:
            aps.command(line)
            print("done", flush=True)
    finally:
        aps.stop()


if __name__ == "__main__":
    main(sys.argv[1:])

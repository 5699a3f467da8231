"""Scripted stations on the simulated air (board/simair), for the access point's end-to-end
tests: each station is a radio of its own on simair that sends Probe Requests,
Authentication, (Re)Association, Deauthentication and raw frames built from IEEE 802.11 with
scapy, and runs the station's side of the WPA2-PSK 4-way handshake (hashlib, hmac and
python3-cryptography's key unwrap) with EAPOL on lan0 under its radio's address.

From the command line (Debian's /usr/bin/python3, in the test network's LAN namespace):

    air_sta.py BOARD_ROOT

It prints "ready", then answers each line of standard input with one line of JSON:
    radio NAME MAC FREQ            a station radio on the air ({"ok": true})
    freq NAME FREQ                 the radio tunes to another frequency
    probe NAME SSID|* [IES]        a broadcast Probe Request (SSID as hex, * the wildcard;
                                   IES more elements in hex, "-" none); {"answers":
                                   [{"bssid", "ssid"}...]} within 1 s
    auth NAME BSSID [ALG]          Authentication (open by default); {"status": N} or
                                   {"timeout": true}
    assoc NAME BSSID SSID [IES] [re]  (Re)Association Request (SSID and IES hex, "-" none);
                                   {"subtype": 1|3, "status", "aid"}, {"subtype": 12|10,
                                   "reason"} or {"timeout": true}
    deauth NAME BSSID REASON       a Deauthentication
    tx NAME HEX                    a raw frame ({"answer": "acked"|"noack"})
    expect NAME SUBTYPE SECONDS    the next management frame of the subtype to the station,
                                   {"subtype", "source", "reason"|"status"} or {"timeout": true}
    handshake NAME BSSID PSK IES [SECONDS] [ip] [air]  the 4-way handshake with the PMK (64
                                   hex digits) and the RSN element of the association (hex),
                                   with "ip" an IP Address Request KDE in message 2/4, with
                                   "air" the access point's EAPOL in data frames on the air
                                   (see AirEapol): {"gtk",
                                   "tk", "gtk_index", "message_1": N, "mic_3": bool, and
                                   "ip_addr" when 3/4 allocated one} or
                                   {"error", "message_1": N, "deauth": reason|None}; the keys
                                   are reported to the air with `key`
    eap NAME BSSID IDENTITY|- MODE [SECONDS]  EAPOL-Start on lan0, then Request/Identity
                                   answered with IDENTITY ("-": left unanswered) and, with
                                   MODE "pbc" or a PIN, EAP-WSC as an enrollee (wps_model.py),
                                   with "registrar:PIN" as an external registrar that learns
                                   the AP's settings ("learned"), its messages cut at 1400
                                   bytes, the Configuration Errors of the WSC_NACKs it got
                                   in "nack_errors" (each answered with a WSC_NACK); MODE
                                   "garbage" sends an M1
                                   of broken attributes, "huge" a first fragment announcing
                                   60000 bytes, "-" no WSC. Until EAP-Failure or the seconds:
                                   {"requests": [[seconds, code, type]...], "trace": [names
                                   of whole messages both ways], "credentials": [{"ssid",
                                   "auth", "encr", "key"} in hex and numbers], "failure",
                                   "deauth": reason|None}
WPS elements for Probe and Association Requests come from wps_probe_element() and
wps_assoc_element() (hex) of this module.
The frames a station hears wait for the next command that reads them; Beacons are left out.
air_p2p.py's Wi-Fi Direct device is a Station too, and runs the same command loop (serve).
"""
import hashlib
import hmac
import json
import os
import select
import socket
import struct
import sys
import time

from cryptography.hazmat.primitives.keywrap import aes_key_unwrap
from scapy.layers.dot11 import Dot11

import wps_model
from air_ap import AirLink, element, keep_pace, mac_bytes
from wpa_authenticator import ACK, ENCRYPTED, ETH_P_EAPOL, INSTALL, MIC, PAIRWISE, SECURE, prf

BROADCAST = "ff:ff:ff:ff:ff:ff"
ANSWER_WAIT = 2.0
# A station sends its Authentication or (Re)Association Request again when no answer came, as
# a real one does: a busy access point may answer late.
ANSWER_TRIES = 5
RATES_24 = bytes([0x82, 0x84, 0x8B, 0x96, 0x0C, 0x12, 0x18, 0x24])
RATES_5 = bytes([0x8C, 0x12, 0x98, 0x24, 0xB0, 0x48, 0x60, 0x6C])
KEY_ALG_CCMP = 3
SUBTYPE_BEACON = 8
DESCRIPTOR_VERSION_2 = 2
# The Wi-Fi P2P key data (KDE) selectors: OUI 50:6F:9A and the data type.
WFA_KDE_IP_ADDR_REQ = bytes.fromhex("506f9a04")
WFA_KDE_IP_ADDR_ALLOC = bytes.fromhex("506f9a05")


def mac_text(raw):
    return ":".join(f"{byte:02x}" for byte in raw)


def elements(body):
    """(id, bytes) of an element list, up to a broken one."""
    at = 0
    while at + 2 <= len(body) and at + 2 + body[at + 1] <= len(body):
        yield body[at], body[at + 2:at + 2 + body[at + 1]]
        at += 2 + body[at + 1]


WSC_IDENTITY = "WFA-SimpleConfig-Enrollee-1-0"
WSC_FRAGMENT = 1400
EAP_REQUEST, EAP_RESPONSE, EAP_SUCCESS, EAP_FAILURE = 1, 2, 3, 4


def wps_vendor_element(attributes):
    return element(0xDD, bytes.fromhex("0050f204") + attributes)


def wps_probe_element(mac, pbc):
    """The WPS element of an enrollee's Probe Request (hex): push button or PIN."""
    w = wps_model
    raw = mac_bytes(mac)
    attributes = (w.u8(w.VERSION, 0x10) + w.u8(w.REQUEST_TYPE, 1) +
                  w.u16(w.CONFIG_METHODS, 0x2388) + w.tlv(w.UUID_E, w.uuid_from_mac(raw)) +
                  w.tlv(w.PRIMARY_DEVICE_TYPE, w.DEVICE["primary_device_type"]) +
                  w.u8(w.RF_BANDS, 1) + w.u16(0x1002, 0) + w.u16(w.CONFIG_ERROR, 0) +
                  w.u16(w.DEVICE_PASSWORD_ID, 4 if pbc else 0) +
                  w.tlv(w.MANUFACTURER, w.DEVICE["manufacturer"]) +
                  w.tlv(w.MODEL_NAME, w.DEVICE["model_name"]) +
                  w.tlv(w.MODEL_NUMBER, w.DEVICE["model_number"]) +
                  w.tlv(w.DEVICE_NAME, w.DEVICE["device_name"]) + w.wfa_extension(True))
    return wps_vendor_element(attributes).hex()


def wps_assoc_element():
    """The WPS element of an enrollee's Association Request (hex)."""
    w = wps_model
    return wps_vendor_element(w.u8(w.VERSION, 0x10) + w.u8(w.REQUEST_TYPE, 1) +
                              w.wfa_extension()).hex()


class Station:
    def __init__(self, board_root, name, mac, freq):
        self.name = name
        self.mac = mac
        self.freq = freq
        self.link = AirLink(board_root, f"sta-{name}")
        self.heard = []
        for command in (f"radio {name} {mac} {freq}", f"listen {name}"):
            answer = self.link.command(command)
            if answer != "OK":
                raise RuntimeError(f"{command}: {answer}")

    def command(self, text):
        """A command to simair on the station's own socket; the frames heard meanwhile are
        kept."""
        self.link.send(text)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            line = self.link.receive(deadline - time.monotonic())
            if line is None:
                break
            if not self.keep(line):
                return line
        raise TimeoutError(f"simair did not answer {text[:60]!r}")

    def lan_ready(self, sock, deadline):
        """Waits a little (up to the deadline) for the LAN socket, keeping what the radio
        hears meanwhile; whether the socket has something to read."""
        ready, _, _ = select.select([sock, self.link.socket], [], [],
                                    min(0.2, max(deadline - time.monotonic(), 0)))
        if self.link.socket in ready:
            line = self.link.receive(0)
            if line:
                self.keep(line)
        return sock in ready

    def keep(self, line):
        """Keeps a frame the radio heard (not Beacons); false for a line that is not one."""
        if not line.startswith("rx "):
            return False
        raw = bytes.fromhex(line.split(" ", 3)[3])
        if len(raw) >= 24 and not ((raw[0] >> 2) & 3 == 0 and raw[0] >> 4 == SUBTYPE_BEACON):
            self.heard.append(raw)
        return True

    def drain(self):
        while True:
            line = self.link.receive(0)
            if line is None:
                return
            self.keep(line)

    def transmit(self, frame):
        return self.command(f"tx {self.name} {frame.hex()}")

    def ask(self, frame, accept):
        """Sends the request, again while no answer comes: the answer accept() takes, or
        None after the last try."""
        for _ in range(ANSWER_TRIES):
            self.transmit(frame)
            raw = self.wait_frame(accept, ANSWER_WAIT)
            if raw is not None:
                return raw
        return None

    def management(self, subtype, destination, body, bssid=None):
        header = Dot11(type=0, subtype=subtype, addr1=destination, addr2=self.mac,
                       addr3=bssid or destination)
        return bytes(header) + body

    def wait_frame(self, accept, timeout):
        """The first kept frame (oldest first) that accept() takes, waiting for more."""
        deadline = time.monotonic() + timeout
        while True:
            for index, raw in enumerate(self.heard):
                if accept(raw):
                    del self.heard[index]
                    return raw
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            line = self.link.receive(left)
            if line is not None:
                self.keep(line)

    def from_peer(self, raw, peer, subtypes):
        return (raw[0] >> 2) & 3 == 0 and raw[0] >> 4 in subtypes and \
            mac_text(raw[4:10]) == self.mac and mac_text(raw[10:16]) == peer

    # Commands.

    def probe(self, ssid, ies="-"):
        self.drain()
        self.heard = [raw for raw in self.heard if raw[0] >> 4 != 5]
        wanted = b"" if ssid == "*" else bytes.fromhex(ssid)
        rates = RATES_24 if self.freq < 3000 else RATES_5
        extra = b"" if ies == "-" else bytes.fromhex(ies)
        self.transmit(self.management(4, BROADCAST, element(0, wanted) + element(1, rates) + extra))
        answers = []
        deadline = time.monotonic() + 1.0
        while True:
            raw = self.wait_frame(lambda r: (r[0] >> 2) & 3 == 0 and r[0] >> 4 == 5,
                                  deadline - time.monotonic())
            if raw is None:
                return {"answers": answers}
            ssid_found = next((body for eid, body in elements(raw[36:]) if eid == 0), b"")
            answers.append({"bssid": mac_text(raw[10:16]), "ssid": ssid_found.hex()})

    def auth(self, bssid, algorithm=0):
        self.drain()
        raw = self.ask(self.management(11, bssid, struct.pack("<HHH", algorithm, 1, 0)),
                       lambda r: self.from_peer(r, bssid, (11, 12)))
        if raw is None:
            return {"timeout": True}
        if raw[0] >> 4 == 12:
            return {"subtype": 12, "reason": struct.unpack("<H", raw[24:26])[0]}
        return {"subtype": 11, "status": struct.unpack("<H", raw[28:30])[0]}

    def assoc_request(self, bssid, ssid, ies="-", reassoc=False):
        """A (Re)Association Request to bssid (SSID and IES as "assoc" takes them)."""
        rates = RATES_24 if self.freq < 3000 else RATES_5
        fixed = struct.pack("<HH", 0x0401 | (0x20 if self.freq < 3000 else 0), 10)
        if reassoc:
            fixed += mac_bytes(bssid)
        body = fixed + element(0, bytes.fromhex(ssid if ssid != "-" else "")) + element(1, rates)
        if ies != "-":
            body += bytes.fromhex(ies)
        return self.management(2 if reassoc else 0, bssid, body)

    def assoc(self, bssid, ssid, ies="-", reassoc=False):
        self.drain()
        raw = self.ask(self.assoc_request(bssid, ssid, ies, reassoc),
                       lambda r: self.from_peer(r, bssid, (1, 3, 10, 12)))
        if raw is None:
            return {"timeout": True}
        subtype = raw[0] >> 4
        if subtype in (10, 12):
            return {"subtype": subtype, "reason": struct.unpack("<H", raw[24:26])[0]}
        capability, status, aid = struct.unpack("<HHH", raw[24:30])
        return {"subtype": subtype, "status": status, "aid": aid & 0x3FFF,
                "ies": raw[30:].hex()}

    def expect(self, subtype, seconds):
        raw = self.wait_frame(lambda r: (r[0] >> 2) & 3 == 0 and r[0] >> 4 == subtype and
                              mac_text(r[4:10]) in (self.mac, BROADCAST), seconds)
        if raw is None:
            return {"timeout": True}
        answer = {"subtype": subtype, "source": mac_text(raw[10:16])}
        if subtype in (10, 12) and len(raw) >= 26:
            answer["reason"] = struct.unpack("<H", raw[24:26])[0]
        return answer

    def handshake(self, bssid, pmk, ies, seconds=30, ip_request=False, air=False):
        """The supplicant's side of the 4-way handshake (IEEE 802.11 12.7.6), its EAPOL on
        lan0 or, with air, the access point's in data frames on the air. With ip_request a
        P2P client asks for an IPv4 address (an IP Address Request KDE in message 2/4); the
        group owner's IP Address Allocation KDE of message 3/4 becomes "ip_addr": {"client",
        "mask", "go"}."""
        eapol = AirEapol(self, bssid) if air else LanEapol(self)
        result = {"deauth": None}
        deadline = time.monotonic() + seconds
        keys = PairwiseHandshake(self.mac, bssid, pmk,
                                 bytes.fromhex(ies) + (ip_address_request_kde() if ip_request
                                                       else b""), result)
        try:
            while time.monotonic() < deadline:
                deauth = self.wait_frame(lambda r: self.from_peer(r, bssid, (10, 12)), 0)
                if deauth is not None:
                    result["deauth"] = struct.unpack("<H", deauth[24:26])[0]
                    result["error"] = "deauthenticated"
                    return result
                if not eapol.ready(deadline):
                    continue
                reply = keys.answer(eapol.recv())
                if reply is not None:
                    eapol.send(reply)
                if keys.done:
                    self.command(f"key {self.name} {bssid} 0 {KEY_ALG_CCMP} {result['tk']}")
                    if "gtk" in result:
                        self.command(f"key {self.name} {BROADCAST} {result['gtk_index']} "
                                     f"{KEY_ALG_CCMP} {result['gtk']}")
                    return result
            result["error"] = "timeout"
            return result
        finally:
            eapol.close()

    def eap(self, bssid, identity, mode, seconds=60):
        """An EAPOL supplicant with the identity and, for WSC, a model enrollee (IEEE 802.1X,
        RFC 3748, EAP-WSC of the Wi-Fi Simple Configuration specification)."""
        own, peer = mac_bytes(self.mac), mac_bytes(bssid)
        w = wps_model
        enrollee = None
        if mode == "pbc":
            enrollee = w.Enrollee(pbc=True, mac=own)
        elif mode.startswith("registrar:"):
            enrollee = w.Registrar(pin=mode.split(":", 1)[1].encode(), mac=own)
        elif mode not in ("-", "garbage", "huge"):
            enrollee = w.Enrollee(pin=mode.encode(), mac=own)
        result = {"requests": [], "trace": [], "credentials": [], "failure": False,
                  "deauth": None}
        sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_EAPOL))
        sock.bind(("lan0", ETH_P_EAPOL))
        started = time.monotonic()
        deadline = started + seconds
        outgoing = {"op": 0, "message": b"", "sent": 0}
        incoming = bytearray()

        def send_eap(code, identifier, payload):
            packet = struct.pack(">BBH", code, identifier, 4 + len(payload)) + payload
            frame = struct.pack(">BBH", 2, 0, len(packet)) + packet
            sock.send(peer + own + struct.pack(">H", ETH_P_EAPOL) + frame)

        def send_fragment(identifier):
            message, sent = outgoing["message"], outgoing["sent"]
            remaining = len(message) - sent
            flags, length = 0, remaining
            if 2 + remaining > WSC_FRAGMENT:
                flags, length = w.FLAG_MORE, WSC_FRAGMENT - 2
                if sent == 0:
                    flags, length = w.FLAG_MORE | w.FLAG_LENGTH, length - 2
            body = bytes([outgoing["op"], flags])
            if flags & w.FLAG_LENGTH:
                body += struct.pack(">H", len(message))
            send_eap(EAP_RESPONSE, identifier, w.WFA_EXPANDED + body + message[sent:sent + length])
            outgoing["sent"] = sent + length

        def send_message(identifier, op_code, message):
            result["trace"].append(w.message_name(op_code, message))
            outgoing.update(op=op_code, message=message, sent=0)
            send_fragment(identifier)

        try:
            sock.send(peer + own + struct.pack(">H", ETH_P_EAPOL) + struct.pack(">BBH", 1, 1, 0))
            while time.monotonic() < deadline:
                if not self.lan_ready(sock, deadline):
                    continue
                packet = sock.recv(4096)
                if packet[0:6] != own or packet[6:12] != peer or len(packet) < 18 or \
                        packet[15] != 0:
                    continue
                code, identifier, length = struct.unpack(">BBH", packet[18:22])
                eap = packet[18:18 + length]
                kind = eap[4] if len(eap) > 4 else None
                result["requests"].append([round(time.monotonic() - started, 2), code, kind])
                if code in (EAP_SUCCESS, EAP_FAILURE):
                    result["failure"] = code == EAP_FAILURE
                    deauth = self.wait_frame(lambda r: self.from_peer(r, bssid, (10, 12)), 5)
                    if deauth is not None:
                        result["deauth"] = struct.unpack("<H", deauth[24:26])[0]
                    return result
                if code != EAP_REQUEST:
                    continue
                if kind == 1:
                    if identity != "-":
                        send_eap(EAP_RESPONSE, identifier, b"\x01" + identity.encode())
                    continue
                if eap[4:12] != w.WFA_EXPANDED or len(eap) < 14 or mode == "-":
                    continue
                op_code, flags = eap[12], eap[13]
                data = eap[16:] if flags & w.FLAG_LENGTH else eap[14:]
                if op_code == w.OP_START:
                    if mode == "garbage":
                        send_message(identifier, w.OP_MSG,
                                     w.u8(w.VERSION, 0x10) + w.u8(w.MESSAGE_TYPE, w.M1) +
                                     bytes.fromhex("1047ffff00"))
                    elif mode == "huge":
                        send_eap(EAP_RESPONSE, identifier, w.WFA_EXPANDED +
                                 bytes([w.OP_MSG, w.FLAG_MORE | w.FLAG_LENGTH]) +
                                 struct.pack(">H", 60000) + bytes(100))
                    elif enrollee:
                        send_message(identifier, *enrollee.first())
                elif op_code == w.OP_FRAG_ACK:
                    send_fragment(identifier)
                elif enrollee:
                    incoming += data
                    if flags & w.FLAG_MORE:
                        send_eap(EAP_RESPONSE, identifier,
                                 w.WFA_EXPANDED + bytes([w.OP_FRAG_ACK, 0]))
                        continue
                    message = bytes(incoming)
                    incoming.clear()
                    result["trace"].append(w.message_name(op_code, message))
                    _, reply = enrollee.handle(op_code, message)
                    if reply is None and op_code == w.OP_NACK:
                        # A WSC_NACK of the access point is answered with one (EAP-WSC),
                        # after which it ends with EAP-Failure.
                        reply = enrollee.nack()[1]
                    if enrollee.nacks:
                        result["nack_errors"] = [nack.number(w.CONFIG_ERROR)
                                                 for nack in enrollee.nacks]
                    learned = getattr(enrollee, "learned", None)
                    if learned:
                        result["learned"] = {"ssid": (learned["ssid"] or b"").hex(),
                                             "auth": learned["auth"], "encr": learned["encr"],
                                             "key": (learned["key"] or b"").hex()}
                    for settings in enrollee.credentials[len(result["credentials"]):]:
                        result["credentials"].append(
                            {"ssid": (settings["ssid"] or b"").hex(), "auth": settings["auth"],
                             "encr": settings["encr"], "key": (settings["key"] or b"").hex()})
                    if reply is not None:
                        send_message(identifier, *reply)
            return result
        finally:
            sock.close()

    def close(self):
        self.link.close()


class PairwiseHandshake:
    """The supplicant's side of one 4-way handshake (IEEE 802.11 12.7.6) with the PMK, frame
    by frame: answer() takes each EAPOL frame (Ethernet header included) and gives the reply
    to send, or None. `result` gathers "message_1" (how many came), "mic_3", "tk", "gtk",
    "gtk_index" and "ip_addr" (the IP Address Allocation KDE of message 3/4); done once 4/4
    went out. data: the key data of message 2/4 (the association's RSN element, more KDEs)."""

    def __init__(self, mac, bssid, pmk, data, result):
        self.own, self.peer = mac_bytes(mac), mac_bytes(bssid)
        self.pmk, self.data, self.result = pmk, data, result
        self.snonce = os.urandom(32)
        self.kck = self.kek = self.tk = None
        self.done = False
        result["message_1"] = 0

    def answer(self, packet):
        if packet[0:6] != self.own or packet[6:12] != self.peer or len(packet) < 14 + 99:
            return None
        key = bytearray(packet[14:])
        if key[1] != 3:
            return None
        info = struct.unpack(">H", key[5:7])[0]
        replay = key[9:17]
        anonce = bytes(key[17:49])
        own, peer, snonce, result = self.own, self.peer, self.snonce, self.result
        if info & ACK and not info & MIC:
            result["message_1"] += 1
            data = min(own, peer) + max(own, peer) + min(anonce, snonce) + max(anonce, snonce)
            ptk = prf(self.pmk, b"Pairwise key expansion", data, 48)
            self.kck, self.kek, self.tk = ptk[:16], ptk[16:32], ptk[32:]
            reply = self.key_frame(DESCRIPTOR_VERSION_2 | PAIRWISE | MIC, replay, snonce,
                                   self.data)
        elif info & ACK and info & MIC and info & INSTALL and self.kck:
            result["mic_3"] = self.mic(key, self.kck) == bytes(key[81:97])
            if not result["mic_3"]:
                return None
            length = struct.unpack(">H", key[97:99])[0]
            plain = aes_key_unwrap(self.kek, bytes(key[99:99 + length])) \
                if info & ENCRYPTED else bytes(key[99:99 + length])
            for eid, body in elements(plain):
                if eid == 0xDD and body[:4] == bytes.fromhex("000fac01"):
                    result["gtk_index"] = body[4] & 3
                    result["gtk"] = body[6:].hex()
                elif eid == 0xDD and body[:4] == WFA_KDE_IP_ADDR_ALLOC and len(body) >= 16:
                    result["ip_addr"] = {
                        name: socket.inet_ntoa(body[at:at + 4])
                        for name, at in (("client", 4), ("mask", 8), ("go", 12))}
            reply = self.key_frame(DESCRIPTOR_VERSION_2 | PAIRWISE | MIC | SECURE, replay,
                                   bytes(32), b"")
            result["tk"] = self.tk.hex()
            self.done = True
        else:
            return None
        return peer + own + struct.pack(">H", ETH_P_EAPOL) + self.sign(reply, self.kck)

    @staticmethod
    def key_frame(info, replay, nonce, data):
        body = struct.pack(">BHH", 2, info, 0) + bytes(replay) + nonce + bytes(16) + bytes(8) + \
            bytes(8) + bytes(16) + struct.pack(">H", len(data)) + data
        return bytearray(struct.pack(">BBH", 1, 3, len(body)) + body)

    @staticmethod
    def mic(frame, kck):
        zeroed = bytes(frame[:81]) + bytes(16) + bytes(frame[97:])
        return hmac.new(kck, zeroed, hashlib.sha1).digest()[:16]

    @classmethod
    def sign(cls, frame, kck):
        frame[81:97] = cls.mic(frame, kck)
        return bytes(frame)


class LanEapol:
    """EAPOL on lan0, where the device's wlan0 leads: a station's frames for the device's
    access point, a scripted access point's frames for the device's station."""

    def __init__(self, station):
        self.station = station
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_EAPOL))
        self.sock.bind(("lan0", ETH_P_EAPOL))

    def ready(self, deadline):
        return self.station.lan_ready(self.sock, deadline)

    def recv(self):
        return self.sock.recv(4096)

    def send(self, packet):
        self.sock.send(packet)

    def close(self):
        self.sock.close()


class AirEapol:
    """EAPOL from the access point in data frames on the air (From DS, LLC/SNAP with the
    EAPOL ethertype), as an access point that runs its frames through a monitor interface
    injects it; the station's own EAPOL goes out on lan0 with the rest of its data, which
    the medium carries to the device's wlan0. Frames come in as lan0's Ethernet frames
    would."""

    LLC_EAPOL = bytes.fromhex("aaaa03000000888e")

    def __init__(self, station, peer):
        self.station = station
        self.peer = mac_bytes(peer)
        self.own = mac_bytes(station.mac)
        self.lan = LanEapol(station)

    def body_at(self, raw):
        """Where an EAPOL data frame from the peer to the station carries its EAPOL frame,
        or None for any other frame."""
        if len(raw) < 24 or (raw[0] >> 2) & 3 != 2 or raw[1] & 0x03 != 0x02 or \
                raw[4:10] != self.own or raw[10:16] != self.peer:
            return None
        header = 26 if raw[0] & 0x80 else 24  # a QoS data frame has its control field
        return header + 8 if raw[header:header + 8] == self.LLC_EAPOL else None

    def pending(self):
        for index, raw in enumerate(self.station.heard):
            if self.body_at(raw) is not None:
                return index
        return None

    def ready(self, deadline):
        if self.pending() is not None:
            return True
        line = self.station.link.receive(min(0.2, max(deadline - time.monotonic(), 0)))
        if line:
            self.station.keep(line)
        return self.pending() is not None

    def recv(self):
        raw = self.station.heard.pop(self.pending())
        # The third address of a From DS frame is its source.
        return raw[4:10] + raw[16:22] + struct.pack(">H", ETH_P_EAPOL) + raw[self.body_at(raw):]

    def send(self, packet):
        self.lan.send(packet)

    def close(self):
        self.lan.close()


def ip_address_request_kde():
    """The Wi-Fi P2P IP Address Request KDE: OUI 50:6F:9A, data type 4, one octet 0x01 (an
    IPv4 address is asked for)."""
    return element(0xDD, WFA_KDE_IP_ADDR_REQ + b"\x01")


def station_command(station, word, arguments):
    """Runs one of the commands above (but radio) for a station: its JSON answer."""
    if word == "freq":
        station.freq = int(arguments[0])
        return {"ok": station.command(f"freq {station.name} {arguments[0]}") == "OK"}
    if word == "probe":
        return station.probe(*arguments)
    if word == "auth":
        return station.auth(arguments[0], *(int(a) for a in arguments[1:]))
    if word == "assoc":
        return station.assoc(arguments[0], arguments[1],
                             arguments[2] if len(arguments) > 2 else "-",
                             len(arguments) > 3 and arguments[3] == "re")
    if word == "deauth":
        bssid, reason = arguments
        station.transmit(station.management(12, bssid, struct.pack("<H", int(reason))))
        return {"ok": True}
    if word == "tx":
        return {"answer": station.transmit(bytes.fromhex(arguments[0]))}
    if word == "expect":
        return station.expect(int(arguments[0]), float(arguments[1]))
    if word == "eap":
        bssid, identity, mode = arguments[:3]
        seconds = float(arguments[3]) if len(arguments) > 3 else 60
        return station.eap(bssid, identity, mode, seconds)
    if word == "handshake":
        bssid, psk, ies = arguments[:3]
        seconds = float(arguments[3]) if len(arguments) > 3 else 30
        return station.handshake(bssid, bytes.fromhex(psk), ies, seconds,
                                 ip_request="ip" in arguments[4:], air="air" in arguments[4:])
    return {"error": f"unknown command {word}"}


def input_lines(watched):
    """The lines of standard input; between them, while none is there, watched() gives
    {socket: function} to call when a socket has something to read (None: nothing to do)."""
    pending = b""
    while True:
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            yield line.decode(errors="replace")
        sockets = watched() if watched else {}
        ready, _, _ = select.select([sys.stdin.fileno()] + list(sockets), [], [])
        for sock in ready:
            if sock in sockets:
                sockets[sock]()
        if sys.stdin.fileno() in ready:
            data = os.read(sys.stdin.fileno(), 65536)
            if not data:
                if pending:
                    yield pending.decode(errors="replace")
                return
            pending += data


def serve(arguments, make_station, command, watched=None):
    """The command loop of a scripted radio program: "ready", then one JSON line per line of
    standard input; make_station(board_root, name, mac, freq, options) makes the radio of
    "radio", command(station, word, arguments) runs the rest; watched(stations), when given,
    names the sockets to serve between commands (input_lines)."""
    keep_pace()
    board_root, = arguments
    stations = {}
    print("ready", flush=True)
    for line in input_lines(watched and (lambda: watched(stations))):
        words = line.split()
        if not words:
            continue
        word, rest = words[0], words[1:]
        try:
            if word == "radio":
                name, mac, freq = rest[:3]
                if name in stations:
                    stations[name].close()
                stations[name] = make_station(board_root, name, mac, int(freq), rest[3:])
                answer = {"ok": True}
            else:
                answer = command(stations[rest[0]], word, rest[1:])
        except Exception as error:  # the test reads what went wrong
            answer = {"error": repr(error)}
        print(json.dumps(answer), flush=True)
    for station in stations.values():
        station.close()


def main(arguments):
    serve(arguments, lambda root, name, mac, freq, _: Station(root, name, mac, freq),
          station_command)


if __name__ == "__main__":
    main(sys.argv[1:])

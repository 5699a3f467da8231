"""The WPA2-Enterprise side of a scripted access point (air_ap.py): its RSN element names the
802.1X AKM (00-0F-AC:1), and after an accepted association an IEEE 802.1X authenticator on
lan0 (where the station's wlan0 leads) carries the station's EAP to a RADIUS server on the LAN
side's loopback (freeradius.py, through radius_relay.py's RADIUS client). The PMK is the
Access-Accept's MS-MPPE-Recv-Key; air_ap_assoc.py's 4-way handshake follows with it, its
message 1/4 naming the PMKID. The
access point keeps a PMKSA per station: a (Re)Association Request whose RSN element names the
cached PMKID skips EAP and goes to the handshake at once.

With "preauth": true the access point also serves RSN pre-authentication: its RSN element
says so (capability bit 0), and an EAPOL-Start of a station to its address over ethertype
0x88C7 on lan0 (the station, associated with another access point of the network, sends
it through that one's distribution system) runs the same EAP relay there; an accepted run
caches the PMKSA, so that the station's later (Re)Association naming it skips EAP.

The command it adds to the access point (air_ap.py's standard input):
    forget AP STATION         drops the station's PMKSA, as an access point that restarted

An entry of air_ap.py's description turns it on with "eap": {"server": "127.0.0.1:1812",
"secret": TEXT, "preauth": BOOL} (all optional) beside its "assoc" entry. Lines on standard
error, for the tests:
    eap STATION start                 an EAP authentication begins
    eap STATION identity NAME
    eap STATION accept pmkid=HEX      the server accepted; the PMKSA cached
    eap STATION reject                the server refused; the station is deauthenticated
    eap STATION timeout               the station stopped answering
    pmksa STATION hit pmkid=HEX       a reassociation named the cached PMKID: no EAP
    preauth STATION start             a pre-authentication begins (then its eap lines)
    preauth STATION accept pmkid=HEX  the server accepted it; the PMKSA cached"""
import hashlib
import hmac
import os
import select
import socket
import struct
import sys
import threading
import time

import air_ap
import air_ap_assoc
import radius_relay
from air_ap import mac_bytes
from ap_exchange import Exchange
from freeradius import SECRET

ETH_P_EAPOL = 0x888E
ETH_P_PREAUTH = 0x88C7
EAPOL_EAP, EAPOL_START, EAPOL_LOGOFF = 0, 1, 2
ELEMENT_RSN = 48
# RSN with CCMP and the 802.1X AKM whose capabilities allow pre-authentication.
RSN_CCMP_EAP_PREAUTH = bytes.fromhex("0100" "000fac04" "0100" "000fac04" "0100" "000fac01"
                                     "0100")
NAS_PORT_TYPE_WIRELESS = 19
REASON_8021X_FAILED = 23
# A station just associated may not take EAPOL yet: the Identity request goes out again
# until it answers; a server round waits longer.
IDENTITY_RESEND_SECONDS = 1.0
STATION_WAIT_SECONDS = 30


def say(text):
    print(text, file=sys.stderr, flush=True)


def pmkid_of(pmk, aa, spa):
    """HMAC-SHA1-128(PMK, "PMK Name" | AA | SPA)."""
    return hmac.new(pmk, b"PMK Name" + aa + spa, hashlib.sha1).digest()[:16]


def pmkid_kde(pmkid):
    """Message 1/4 names the PMKSA it stands on: the station takes a cached PMK only then."""
    return bytes([0xDD, 4 + len(pmkid), 0x00, 0x0F, 0xAC, 0x04]) + pmkid


def rsn_element(frame, reassoc):
    """The RSN element (with its header) of a (Re)Association Request frame, or None."""
    # Header, capability and listen interval; a reassociation names the current AP too.
    position = 24 + 4 + (6 if reassoc else 0)
    while position + 2 <= len(frame):
        length = frame[position + 1]
        if frame[position] == ELEMENT_RSN:
            return bytes(frame[position:position + 2 + length])
        position += 2 + length
    return None


def element_pmkids(element):
    """The PMKIDs an RSN element lists (after its suites and capabilities)."""
    if not element or len(element) < 10:
        return []
    body = element[2:]
    position = 2 + 4  # version, group suite
    for _ in range(2):  # pairwise, then AKM suites: a count and its suites
        if position + 2 > len(body):
            return []
        count = struct.unpack("<H", body[position:position + 2])[0]
        position += 2 + 4 * count
    position += 2  # capabilities
    if position + 2 > len(body):
        return []
    count = struct.unpack("<H", body[position:position + 2])[0]
    position += 2
    return [bytes(body[position + 16 * i:position + 16 * (i + 1)]) for i in range(count)
            if position + 16 * (i + 1) <= len(body)]


class Authenticator8021X:
    """One EAP authentication of a station on the interface, relayed to the RADIUS server:
    over EAPOL (0x888E), or over pre-authentication's 0x88C7, whose frames must be addressed
    to this access point."""

    def __init__(self, interface, station, bssid, radius, exchange, ethertype=ETH_P_EAPOL):
        self.station = mac_bytes(station)
        self.exchange = exchange
        self.own = mac_bytes(bssid)
        self.name = station
        self.radius = radius
        self.ethertype = ethertype
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ethertype))
        self.sock.bind((interface, ethertype))

    def close(self):
        self.sock.close()

    def send(self, packet):
        frame = struct.pack("!BBH", 2, EAPOL_EAP, len(packet)) + packet
        with self.exchange.sending():
            self.sock.send(self.station + self.own + struct.pack("!H", self.ethertype) + frame)

    def receive(self, timeout):
        """The next EAPOL frame of the station (its EAPOL header on), or None."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.sock], [], [], left)
            if not ready:
                return None
            packet = self.sock.recv(4096)
            if packet[6:12] == self.station and len(packet) >= 18 and \
                    (self.ethertype == ETH_P_EAPOL or packet[0:6] == self.own):
                return packet[14:]

    def run(self):
        """The PMK (MS-MPPE-Recv-Key) once the server accepted, else None."""
        say(f"eap {self.name} start")
        identifier = os.urandom(1)[0]
        request = radius_relay.eap(radius_relay.EAP_REQUEST, identifier,
                                   radius_relay.TYPE_IDENTITY)
        self.send(request)
        sent = time.monotonic()
        answered = False
        identity, state = b"", None
        last_heard = time.monotonic()
        while time.monotonic() - last_heard < STATION_WAIT_SECONDS:
            if not answered and time.monotonic() - sent >= IDENTITY_RESEND_SECONDS:
                self.send(request)
                sent = time.monotonic()
            frame = self.receive(IDENTITY_RESEND_SECONDS if not answered else 1.0)
            if frame is None:
                continue
            kind = frame[1]
            length = struct.unpack("!H", frame[2:4])[0]
            body = frame[4:4 + length]
            if kind == EAPOL_START:
                # The station starts (again): a fresh Identity request.
                identifier = (identifier + 1) % 256
                request = radius_relay.eap(radius_relay.EAP_REQUEST, identifier,
                                           radius_relay.TYPE_IDENTITY)
                self.send(request)
                sent, answered, state = time.monotonic(), False, None
                continue
            if kind != EAPOL_EAP or len(body) < 4 or body[0] != radius_relay.EAP_RESPONSE:
                continue
            last_heard = time.monotonic()
            answered = True
            if len(body) >= 5 and body[4] == radius_relay.TYPE_IDENTITY:
                identity, state = body[5:], None
                say(f"eap {self.name} identity {identity.decode(errors='replace')}")
            attributes = [(radius_relay.ATTR_USER_NAME, identity or b"unknown"),
                          (radius_relay.ATTR_NAS_PORT_TYPE,
                           struct.pack("!I", NAS_PORT_TYPE_WIRELESS)),
                          (radius_relay.ATTR_FRAMED_MTU, struct.pack("!I", 1400))]
            attributes += [(radius_relay.ATTR_EAP_MESSAGE, body[i:i + 253])
                           for i in range(0, len(body), 253)]
            if state is not None:
                attributes.append((radius_relay.ATTR_STATE, state))
            code, answer, authenticator = self.radius.exchange(attributes)
            message = b"".join(value for kind, value in answer
                               if kind == radius_relay.ATTR_EAP_MESSAGE)
            state = next((value for kind, value in answer
                          if kind == radius_relay.ATTR_STATE), None)
            if message:
                self.send(message)
            if code == radius_relay.RADIUS_ACCEPT:
                return self.recv_key(answer, authenticator)
            if code == radius_relay.RADIUS_REJECT:
                say(f"eap {self.name} reject")
                return None
        say(f"eap {self.name} timeout")
        return None

    def recv_key(self, answer, authenticator):
        for kind, value in answer:
            if kind != radius_relay.ATTR_VENDOR or len(value) < 6:
                continue
            vendor, sub, sub_length = struct.unpack("!IBB", value[:6])
            if (vendor, sub) == (radius_relay.VENDOR_MICROSOFT, radius_relay.MS_MPPE_RECV_KEY):
                key = radius_relay.mppe_decrypt(value[6:4 + sub_length], self.radius.secret,
                                                authenticator)
                return key[:32] if len(key) >= 32 else None
        return None


def serve_preauth(ap, interface, radius, cache):
    """Pre-authentication at the access point, run on a thread of its own: each EAPOL-Start
    to its address over 0x88C7 runs the EAP relay with that station, and an accepted run
    caches the PMKSA."""
    listener = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_PREAUTH))
    listener.bind((interface, ETH_P_PREAUTH))
    own = mac_bytes(ap.bssid)
    while True:
        packet = listener.recv(4096)
        if packet[0:6] != own or len(packet) < 18 or packet[15] != EAPOL_START:
            continue
        station = packet[6:12].hex(":")
        say(f"preauth {station} start")
        authenticator = Authenticator8021X(interface, station, ap.bssid, radius, Exchange(),
                                           ETH_P_PREAUTH)
        try:
            pmk = authenticator.run()
        finally:
            authenticator.close()
        if pmk is not None:
            pmkid = pmkid_of(pmk, own, mac_bytes(station))
            cache[station] = (pmkid, pmk)
            say(f"preauth {station} accept pmkid={pmkid.hex()}")
        # What the station sent during the run is stale now.
        listener.setblocking(False)
        try:
            while listener.recv(4096):
                pass
        except BlockingIOError:
            pass
        listener.setblocking(True)


def add_handlers(ap, joining, server="127.0.0.1:1812", secret=SECRET, preauth=False):
    """Makes the access point a WPA2-Enterprise one: air_ap_assoc.py's handlers with the
    keyword arguments of `joining`, the PMK from EAP or from the PMKSA cache; with preauth it
    also serves pre-authentication."""
    ap.security = "wpa2-eap"
    interface = joining.get("interface", "lan0")
    radius = radius_relay.Radius(server, secret.encode())
    cache = {}  # station -> (PMKID, PMK)

    def pmk_source(station, frame, exchange):
        reassoc = (frame[0] >> 4) & 0xF == 2
        element = rsn_element(frame, reassoc)
        named = element_pmkids(element)
        cached = cache.get(station)
        if cached and cached[0] in named:
            say(f"pmksa {station} hit pmkid={cached[0].hex()}")
            return cached[1].hex(), element, pmkid_kde(cached[0])
        cache.pop(station, None)
        authenticator = Authenticator8021X(interface, station, ap.bssid, radius, exchange)
        try:
            pmk = authenticator.run()
        finally:
            authenticator.close()
        if pmk is None:
            with exchange.sending():
                air_ap_assoc.send_management(ap, 12, station,
                                             struct.pack("<H", REASON_8021X_FAILED))
            return None
        pmkid = pmkid_of(pmk, mac_bytes(ap.bssid), mac_bytes(station))
        cache[station] = (pmkid, pmk)
        say(f"eap {station} accept pmkid={pmkid.hex()}")
        return pmk.hex(), element, pmkid_kde(pmkid)

    def forget(words):
        station, = words
        cache.pop(station, None)

    air_ap_assoc.add_handlers(ap, **dict(joining, pmk_source=pmk_source))
    ap.commands["forget"] = forget
    if preauth:
        ap.security_elements = lambda: air_ap.element(ELEMENT_RSN, RSN_CCMP_EAP_PREAUTH)
        threading.Thread(target=serve_preauth, args=(ap, interface, radius, cache),
                         daemon=True).start()

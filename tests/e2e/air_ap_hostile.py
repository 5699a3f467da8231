"""Hostile knobs of a scripted access point that stations join (air_ap.py with
air_ap_assoc.py), given as the "hostile" entry of its "assoc" description:
    rsn        hex of the RSN element's body in its Beacons and Probe Responses, in place of
               its own
    assoc_rsn  hex of the RSN element's body in its Association Responses
    stranger   an address that answers every Authentication request addressed to the access
               point before it does, once refusing and once accepting, and every
               Association Request with an acceptance of its own
    forged_message_1  true, or a number N: right after each real EAPOL-Key message 1/4 one
               (or N) forged ones go to the station in the access point's name (each a
               random ANonce, no MIC, the same replay counter), as somebody without the pass
               phrase sends them

Commands it adds (air_ap.py's standard input):
    eapol AP STATION HEX [SOURCE]   an EAPOL frame (HEX, from its version byte on) to the
                                    station on lan0, from the access point's address or from
                                    SOURCE
    late AP N                       the next N (Re)Association Requests to the access point
                                    are answered (and their handshakes begun) only after
                                    LATE_SECONDS, when the station has given up waiting:
                                    a busy access point; the access points' thread waits
                                    meanwhile, so later frames keep their order
    forge AP N                      from the next handshake on, N forged messages 1/4 follow
                                    each real one (0: none)"""
import socket
import struct
import time

from scapy.layers.dot11 import Dot11

ETH_P_EAPOL = 0x888E
ELEMENT_RSN = 48
STATUS_UNSPECIFIED = 1
AUTH_SUBTYPE, ASSOC_REQUEST, REASSOC_REQUEST = 11, 0, 2
ASSOC_RESPONSE, REASSOC_RESPONSE = 1, 3
# Past the 200 ms a station's radio waits for the answer to its (Re)Association Request.
LATE_SECONDS = 0.5


def mac_bytes(text):
    return bytes.fromhex(text.replace(":", ""))


def replace_rsn(body, rsn):
    """The elements with each RSN element's body replaced."""
    out, position = b"", 0
    while position + 2 <= len(body):
        kind, length = body[position], body[position + 1]
        if kind == ELEMENT_RSN:
            out += bytes([ELEMENT_RSN, len(rsn)]) + rsn
        else:
            out += body[position:position + 2 + length]
        position += 2 + length
    return out + body[position:]


def apply(ap, interface="lan0", rsn=None, assoc_rsn=None, stranger=None,
          forged_message_1=False):
    ap.forge_message_1 = forged_message_1
    if rsn is not None:
        beacon_rsn = bytes.fromhex(rsn)
        ap.security_elements = lambda: bytes([ELEMENT_RSN, len(beacon_rsn)]) + beacon_rsn

    if assoc_rsn is not None:
        response_rsn = bytes.fromhex(assoc_rsn)
        transmit = ap.transmit

        def transmit_with_rsn(frame):
            subtype = (frame[0] >> 4) & 0xF
            if (frame[0] >> 2) & 3 == 0 and subtype in (ASSOC_RESPONSE, REASSOC_RESPONSE):
                # Header, then capabilities, status and association id.
                frame = frame[:30] + replace_rsn(frame[30:], response_rsn)
            transmit(frame)
        ap.transmit = transmit_with_rsn

    def wrap(kind, before):
        """before(frame, raw) runs ahead of the handler of the frames addressed to the
        access point while it is on the air."""
        handler = ap.frame_handlers[kind]

        def answered_after(frame, raw, freq, dbm):
            if ap.running and frame.addr1 == ap.bssid:
                before(frame, raw)
            handler(frame, raw, freq, dbm)
        ap.frame_handlers[kind] = answered_after

    if stranger is not None:
        def from_stranger(subtype, station, body):
            header = Dot11(type=0, subtype=subtype, addr1=station, addr2=stranger,
                           addr3=stranger)
            ap.transmit(bytes(header) + body)

        def auth_answers(frame, raw):
            if len(raw) < 30 or raw[1] & 0x40:
                return
            algorithm, sequence, _ = struct.unpack("<HHH", raw[24:30])
            if sequence == 1:
                for status in (STATUS_UNSPECIFIED, 0):
                    from_stranger(AUTH_SUBTYPE, frame.addr2,
                                  struct.pack("<HHH", algorithm, 2, status))

        def assoc_answer(frame, raw):
            body = struct.pack("<HHH", ap.capabilities(), 0, 0xC001) + ap.rate_elements()
            from_stranger(ASSOC_RESPONSE, frame.addr2, body)

        wrap((0, AUTH_SUBTYPE), auth_answers)
        for kind in ((0, ASSOC_REQUEST), (0, REASSOC_REQUEST)):
            wrap(kind, assoc_answer)

    def eapol(words):
        station, frame = words[0], bytes.fromhex(words[1])
        source = mac_bytes(words[2]) if len(words) > 2 else mac_bytes(ap.bssid)
        with socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_EAPOL)) as sock:
            sock.bind((interface, ETH_P_EAPOL))
            sock.send(mac_bytes(station) + source + struct.pack(">H", ETH_P_EAPOL) + frame)

    ap.commands["eapol"] = eapol

    late = {"left": 0}

    def wait_if_late(frame, raw):
        if late["left"] > 0:
            late["left"] -= 1
            time.sleep(LATE_SECONDS)

    for kind in ((0, ASSOC_REQUEST), (0, REASSOC_REQUEST)):
        wrap(kind, wait_if_late)
    ap.commands["late"] = lambda words: late.update(left=int(words[0]))
    ap.commands["forge"] = lambda words: setattr(ap, "forge_message_1", int(words[0]))

"""A GAS responder at a scripted access point (air_ap.py): GAS Initial Requests (Public
Action frames) answered with a query response the test sets, at once or after a comeback
delay in fragments fetched with Comeback Requests.

Options (the "gas" entry of the description): response (hex), comeback_delay (TUs; 0
answers in the Initial Response), fragment (bytes per Comeback Response), repeat (a
fragment number sent twice), status (of every answer).

Commands it adds to the access point (air_ap.py's standard input):
    gas-raw AP STATION HEX    any Public Action frame body (category first)"""
import struct

from air_ap_action import action_frame, category_handlers

CATEGORY_PUBLIC = 4
INITIAL_REQUEST, INITIAL_RESPONSE, COMEBACK_REQUEST, COMEBACK_RESPONSE = 10, 11, 12, 13
ADVERTISEMENT_PROTOCOL = bytes([108, 2, 0x7F, 0])


def add_handlers(ap, response="", comeback_delay=0, fragment=64, repeat=None, status=0):
    answer = bytes.fromhex(response)
    pieces = [answer[i:i + fragment] for i in range(0, len(answer), fragment)] or [b""]
    exchanges = {}  # (station, token) -> next fragment

    def send(station, body):
        ap.transmit(action_frame(ap, station, bytes([CATEGORY_PUBLIC]) + body))

    def comeback_response(station, token, index):
        more = 0x80 if index + 1 < len(pieces) else 0
        send(station, bytes([COMEBACK_RESPONSE, token]) + struct.pack("<H", status) +
             bytes([index | more]) + struct.pack("<H", 0) + ADVERTISEMENT_PROTOCOL +
             struct.pack("<H", len(pieces[index])) + pieces[index])

    def on_public(frame, raw, freq, dbm):
        if not ap.running or frame.addr1 != ap.bssid:
            return
        body = raw[25:]
        if len(body) < 2:
            return
        station, token = frame.addr2, body[1]
        if body[0] == INITIAL_REQUEST:
            if comeback_delay:
                exchanges[(station, token)] = 0
                send(station, bytes([INITIAL_RESPONSE, token]) + struct.pack("<HH", status,
                     comeback_delay) + ADVERTISEMENT_PROTOCOL + struct.pack("<H", 0))
            else:
                send(station, bytes([INITIAL_RESPONSE, token]) + struct.pack("<HH", status, 0) +
                     ADVERTISEMENT_PROTOCOL + struct.pack("<H", len(answer)) + answer)
        elif body[0] == COMEBACK_REQUEST and (station, token) in exchanges:
            index = exchanges[(station, token)]
            if index >= len(pieces):
                return
            comeback_response(station, token, index)
            if index == repeat:
                comeback_response(station, token, index)
            exchanges[(station, token)] = index + 1

    def raw(words):
        station, body = words
        ap.transmit(action_frame(ap, station, bytes.fromhex(body)))

    category_handlers(ap)[CATEGORY_PUBLIC] = on_public
    ap.commands["gas-raw"] = raw

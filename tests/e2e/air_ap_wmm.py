"""WMM admission control at a scripted access point (air_ap.py): a WMM Parameter element
with ACM per access category in its Beacons, Probe Responses and Association Responses, and
answers to ADDTS requests (WMM Action frames, category 17) with a status and a medium time
the test sets; DELTS frames are taken as they come.

Commands it adds to the access point (air_ap.py's standard input):
    wmm-addts AP STATUS MEDIUM_TIME   how the next ADDTS requests are answered
    wmm-addts AP silent               ADDTS requests go unanswered"""
import struct

from air_ap_action import action_frame, category_handlers, element

CATEGORY_WMM = 17
ADDTS_REQUEST, ADDTS_RESPONSE, DELTS = 0, 1, 2
CATEGORIES = ["BE", "BK", "VI", "VO"]
TSPEC_LENGTH = 63


def parameter_element(acm):
    """The WMM Parameter element with the ACM bit of the named categories."""
    body = bytes.fromhex("0050f2020101") + bytes([0x00, 0x00])
    for index, name in enumerate(CATEGORIES):
        aci_aifsn = (index << 5) | 3 | (0x10 if name in acm else 0)
        body += bytes([aci_aifsn, 0xA4]) + struct.pack("<H", 0)
    return element(221, body)


def add_handlers(ap, acm=("VO",), status=0, medium_time=0x1000):
    """ACM on the categories of `acm`; ADDTS answered with the status and medium time."""
    answer = {"status": status, "medium_time": medium_time, "silent": False}
    wmm = parameter_element(set(acm))
    security = ap.security_elements
    ap.security_elements = lambda: security() + wmm

    def on_wmm(frame, raw, freq, dbm):
        if not ap.running or frame.addr1 != ap.bssid:
            return
        body = raw[25:]
        if len(body) < 3 + TSPEC_LENGTH or body[0] != ADDTS_REQUEST or answer["silent"]:
            return
        tspec = bytearray(body[3:3 + TSPEC_LENGTH])
        tspec[61:63] = struct.pack("<H", answer["medium_time"])
        response = bytes([CATEGORY_WMM, ADDTS_RESPONSE, body[1], answer["status"]]) + tspec
        ap.transmit(action_frame(ap, frame.addr2, response))

    def addts(words):
        if words == ["silent"]:
            answer["silent"] = True
            return
        status_text, medium = words
        answer.update(status=int(status_text), medium_time=int(medium, 0), silent=False)

    category_handlers(ap)[CATEGORY_WMM] = on_wmm
    ap.commands["wmm-addts"] = addts

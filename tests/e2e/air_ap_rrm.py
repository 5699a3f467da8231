"""Radio measurement at a scripted access point (air_ap.py): the RRM Enabled Capabilities
element (neighbor reports, LCI) and the radio-measurement capability bit, Neighbor Report
responses with LCI and civic subelements, and LCI and link measurement requests to a
station.

Commands it adds to the access point (air_ap.py's standard input):
    rrm-lci AP STATION TOKEN MEASUREMENT_TOKEN MAX_AGE   an LCI measurement request
    rrm-link AP STATION TOKEN                            a link measurement request
    rrm-raw AP STATION HEX                               any Action frame body"""
import struct

from air_ap_action import action_frame, category_handlers, element

CATEGORY_RADIO_MEASUREMENT = 5
MEASUREMENT_REQUEST, LINK_MEASUREMENT_REQUEST = 0, 2
NEIGHBOR_REPORT_REQUEST, NEIGHBOR_REPORT_RESPONSE = 4, 5
CAP_RADIO_MEASUREMENT = 0x1000
EID_NEIGHBOR_REPORT, EID_MEASUREMENT_REQUEST, EID_RRM_CAPABILITIES = 52, 38, 70


def neighbor_element(bssid, info, op_class, channel, phy, lci=None, civic=None):
    """A Neighbor Report element; lci and civic are measurement report bodies (hex)."""
    body = (bytes.fromhex(bssid.replace(":", "")) + struct.pack("<I", info) +
            bytes([op_class, channel, phy]))
    for report in (lci, civic):
        if report:
            body += element(39, bytes.fromhex(report))
    return element(EID_NEIGHBOR_REPORT, body)


def add_handlers(ap, neighbors=(), respond=True):
    """Neighbor Report requests answered with the neighbors (neighbor_element keyword
    dictionaries)."""
    ap.extra += element(EID_RRM_CAPABILITIES, bytes([0x02, 0x10, 0, 0, 0]))
    capabilities = ap.capabilities
    ap.capabilities = lambda: capabilities() | CAP_RADIO_MEASUREMENT
    report = b"".join(neighbor_element(**entry) for entry in neighbors)

    def on_rrm(frame, raw, freq, dbm):
        if not ap.running or frame.addr1 != ap.bssid or not respond:
            return
        body = raw[25:]
        if len(body) >= 2 and body[0] == NEIGHBOR_REPORT_REQUEST:
            answer = bytes([CATEGORY_RADIO_MEASUREMENT, NEIGHBOR_REPORT_RESPONSE, body[1]]) + report
            ap.transmit(action_frame(ap, frame.addr2, answer))

    def lci(words):
        station, token, measurement, max_age = words
        request = (bytes([int(measurement), 0, 8, 1, 4, 2]) + struct.pack("<H", int(max_age)))
        body = (bytes([CATEGORY_RADIO_MEASUREMENT, MEASUREMENT_REQUEST, int(token)]) +
                struct.pack("<H", 0) + element(EID_MEASUREMENT_REQUEST, request))
        ap.transmit(action_frame(ap, station, body))

    def link(words):
        station, token = words
        body = bytes([CATEGORY_RADIO_MEASUREMENT, LINK_MEASUREMENT_REQUEST, int(token), 0, 0])
        ap.transmit(action_frame(ap, station, body))

    def raw(words):
        station, body = words
        ap.transmit(action_frame(ap, station, bytes.fromhex(body)))

    category_handlers(ap)[CATEGORY_RADIO_MEASUREMENT] = on_rrm
    ap.commands["rrm-lci"] = lci
    ap.commands["rrm-link"] = link
    ap.commands["rrm-raw"] = raw

"""Action frames of a scripted access point (air_ap.py) by their category: the sides that
answer Action frames (air_ap_wmm.py, air_ap_rrm.py, air_ap_gas.py) register a handler for
their category here, and send their frames with action_frame()."""
from scapy.layers.dot11 import Dot11

SUBTYPE_ACTION = 13


def category_handlers(ap):
    """The access point's handlers by Action category (the handler gets the scapy frame, its
    bytes, the frequency and the level); made on first use."""
    handlers = getattr(ap, "action_handlers", None)
    if handlers is None:
        handlers = ap.action_handlers = {}

        def on_action(frame, raw, freq, dbm):
            if len(raw) > 25 and raw[24] in handlers:
                handlers[raw[24]](frame, raw, freq, dbm)
        ap.frame_handlers[(0, SUBTYPE_ACTION)] = on_action
    return handlers


def action_frame(ap, destination, body):
    """An Action frame from the access point: the header and the body (category first)."""
    header = Dot11(type=0, subtype=SUBTYPE_ACTION, addr1=destination, addr2=ap.bssid,
                   addr3=ap.bssid)
    return bytes(header) + body


def element(element_id, body):
    return bytes([element_id, len(body)]) + body

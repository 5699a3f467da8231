"""Wi-Fi Direct frames for the scripted P2P device (air_p2p.py), written from the Wi-Fi
Peer-to-Peer (P2P) Technical Specification: the P2P element (vendor element, OUI 50:6F:9A
type 9) with its attributes (id, 16-bit little-endian length, body), the P2P Public Action
frames (Public category 4, Vendor Specific action 9, OUI 50:6F:9A type 9, the OUI subtype and
a dialog token, then elements), and the WPS element (OUI 00:50:F2 type 4) of the Wi-Fi Simple
Configuration specification that P2P frames carry beside it. Service discovery rides on the
GAS frames of IEEE 802.11u (Public Action 10 to 13): the Advertisement Protocol element names
ANQP, whose Query Request or Response holds the vendor-specific ANQP element (Info ID 0xDDDD,
OUI 50:6F:9A type 9, the Service Update Indicator) with the service request or response TLVs.

Builders return bytes; parse_p2p() and parse_action() turn what a device hears into plain
records (dicts of numbers, texts and hex) that tests compare and print as JSON.
"""
import struct

import wps_wire as wps
from air_ap import channel_of, element, mac_bytes
from air_sta import elements, mac_text

P2P_OUI = bytes.fromhex("506f9a")
P2P_OUI_TYPE = 9
WPS_OUI = bytes.fromhex("0050f204")
P2P_WILDCARD_SSID = b"DIRECT-"
ELEMENT_BODY_MAX = 255
CATEGORY_PUBLIC = 4
ACTION_VENDOR = 9
SUBTYPE_ACTION = 13

# Public Action OUI subtypes.
GO_NEG_REQUEST, GO_NEG_RESPONSE, GO_NEG_CONFIRM = 0, 1, 2
INVITATION_REQUEST, INVITATION_RESPONSE = 3, 4
DISCOVERABILITY_REQUEST, DISCOVERABILITY_RESPONSE = 5, 6
PROVISION_REQUEST, PROVISION_RESPONSE = 7, 8
SUBTYPE_NAMES = ["go-neg-request", "go-neg-response", "go-neg-confirm", "invitation-request",
                 "invitation-response", "discoverability-request", "discoverability-response",
                 "provision-request", "provision-response"]

# Attribute ids.
STATUS, MINOR_REASON, CAPABILITY, DEVICE_ID, GO_INTENT, CONFIG_TIMEOUT = 0, 1, 2, 3, 4, 5
LISTEN_CHANNEL, GROUP_BSSID, EXT_LISTEN_TIMING, INTENDED_ADDRESS = 6, 7, 8, 9
MANAGEABILITY, CHANNEL_LIST, NOTICE_OF_ABSENCE, DEVICE_INFO, GROUP_INFO = 10, 11, 12, 13, 14
GROUP_ID, INTERFACE, OPERATING_CHANNEL, INVITATION_FLAGS = 15, 16, 17, 18
ATTRIBUTE_NAMES = {
    STATUS: "status", MINOR_REASON: "minor_reason", CAPABILITY: "capability",
    DEVICE_ID: "device_id", GO_INTENT: "go_intent", CONFIG_TIMEOUT: "config_timeout",
    LISTEN_CHANNEL: "listen_channel", GROUP_BSSID: "group_bssid",
    EXT_LISTEN_TIMING: "ext_listen_timing", INTENDED_ADDRESS: "intended_address",
    MANAGEABILITY: "manageability", CHANNEL_LIST: "channel_list",
    NOTICE_OF_ABSENCE: "notice_of_absence", DEVICE_INFO: "device_info",
    GROUP_INFO: "group_info", GROUP_ID: "group_id", INTERFACE: "interface",
    OPERATING_CHANNEL: "operating_channel", INVITATION_FLAGS: "invitation_flags"}

# Device capability bits, group capability bits.
DEV_SERVICE_DISCOVERY, DEV_CLIENT_DISCOVERABILITY, DEV_CONCURRENT = 0x01, 0x02, 0x04
DEV_INVITATION = 0x20
GROUP_OWNER, GROUP_PERSISTENT, GROUP_FORMATION = 0x01, 0x02, 0x40

# WPS Config Methods bits.
CONFIG_DISPLAY, CONFIG_PUSHBUTTON, CONFIG_KEYPAD = 0x0008, 0x0080, 0x0100
# WPS Device Password IDs.
PASSWORD_DEFAULT, PASSWORD_USER, PASSWORD_MACHINE, PASSWORD_REGISTRAR, PASSWORD_PBC = 0, 1, 2, 5, 4

COUNTRY = b"XX\x04"
# Operating classes of the global table: 81 (2.4 GHz, channels 1-13), 115 (5 GHz, 36-48).
DEFAULT_CHANNELS = [(81, list(range(1, 12))), (115, [36, 40, 44, 48])]
# The printer category (3), subcategory printer (1), with the WPS OUI.
PRIMARY_TYPE_PRINTER = bytes.fromhex("00030050f2040001")
PRIMARY_TYPE_PHONE = bytes.fromhex("000a0050f2040005")

RATES_OFDM = bytes([0x0C, 0x12, 0x18, 0x24, 0x30, 0x48, 0x60, 0x6C])
RATES_11B = bytes([0x02, 0x04, 0x0B, 0x16])


def vendor_elements(prefix, payload):
    """The payload in vendor elements with the prefix (OUI and type), split where one element
    would pass 255 bytes, as the P2P and WPS elements are."""
    room = ELEMENT_BODY_MAX - len(prefix)
    parts = [payload[at:at + room] for at in range(0, len(payload), room)] or [b""]
    return b"".join(element(0xDD, prefix + part) for part in parts)


def attribute(kind, body):
    return struct.pack("<BH", kind, len(body)) + body


def p2p_element(attributes):
    """The P2P element(s) of attributes (a list of encoded attributes, or bytes)."""
    payload = attributes if isinstance(attributes, bytes) else b"".join(attributes)
    return vendor_elements(P2P_OUI + bytes([P2P_OUI_TYPE]), payload)


def wps_element(attributes):
    payload = attributes if isinstance(attributes, bytes) else b"".join(attributes)
    return vendor_elements(WPS_OUI, payload)


# --- Attributes -------------------------------------------------------------------------

def capability(device=DEV_CONCURRENT | DEV_INVITATION, group=0):
    return attribute(CAPABILITY, bytes([device, group]))


def device_id(mac):
    return attribute(DEVICE_ID, mac_bytes(mac))


def go_intent(intent, tie_breaker):
    return attribute(GO_INTENT, bytes([(intent << 1) | (tie_breaker & 1)]))


def config_timeout(go_tens_ms=100, client_tens_ms=20):
    return attribute(CONFIG_TIMEOUT, bytes([go_tens_ms, client_tens_ms]))


def operating_class_of(freq):
    return 81 if freq < 3000 else 115 if freq <= 5240 else 124


def channel_attribute(kind, freq, country=COUNTRY):
    return attribute(kind, country + bytes([operating_class_of(freq), channel_of(freq)]))


def listen_channel(freq):
    return channel_attribute(LISTEN_CHANNEL, freq)


def operating_channel(freq):
    return channel_attribute(OPERATING_CHANNEL, freq)


def channel_list(entries=None, country=COUNTRY):
    body = country
    for op_class, channels in entries or DEFAULT_CHANNELS:
        body += bytes([op_class, len(channels)]) + bytes(channels)
    return attribute(CHANNEL_LIST, body)


def intended_address(mac):
    return attribute(INTENDED_ADDRESS, mac_bytes(mac))


def status(code):
    return attribute(STATUS, bytes([code]))


def group_id(mac, ssid):
    return attribute(GROUP_ID, mac_bytes(mac) + ssid)


def ext_listen_timing(period_ms, interval_ms):
    return attribute(EXT_LISTEN_TIMING, struct.pack("<HH", period_ms, interval_ms))


def device_info(mac, name, config_methods=CONFIG_PUSHBUTTON | CONFIG_DISPLAY | CONFIG_KEYPAD,
                primary_type=PRIMARY_TYPE_PHONE, secondary_types=()):
    """P2P Device Info: address, Config Methods and types big-endian as WPS has them, and the
    name as a WPS Device Name attribute."""
    body = mac_bytes(mac) + struct.pack(">H", config_methods) + primary_type
    body += bytes([len(secondary_types)]) + b"".join(secondary_types)
    body += struct.pack(">HH", wps.DEVICE_NAME, len(name)) + name
    return attribute(DEVICE_INFO, body)


# --- WPS attributes of P2P frames --------------------------------------------------------

def wps_probe_request(mac, name, primary_type=PRIMARY_TYPE_PHONE,
                      config_methods=CONFIG_PUSHBUTTON | CONFIG_DISPLAY | CONFIG_KEYPAD):
    return wps_element([
        wps.u8(wps.VERSION, 0x10), wps.u8(wps.REQUEST_TYPE, 0),
        wps.u16(wps.CONFIG_METHODS, config_methods),
        wps.tlv(wps.UUID_E, wps.uuid_from_mac(mac_bytes(mac))),
        wps.tlv(wps.PRIMARY_DEVICE_TYPE, primary_type), wps.u8(wps.RF_BANDS, 3),
        wps.u16(0x1002, 0), wps.u16(wps.CONFIG_ERROR, 0),
        wps.u16(wps.DEVICE_PASSWORD_ID, PASSWORD_DEFAULT), wps.tlv(wps.DEVICE_NAME, name),
        wps.wfa_extension()])


def wps_probe_response(mac, name, primary_type=PRIMARY_TYPE_PHONE,
                       config_methods=CONFIG_PUSHBUTTON | CONFIG_DISPLAY | CONFIG_KEYPAD):
    return wps_element([
        wps.u8(wps.VERSION, 0x10), wps.u8(wps.WPS_STATE, 1), wps.u8(wps.RESPONSE_TYPE, 0),
        wps.tlv(wps.UUID_E, wps.uuid_from_mac(mac_bytes(mac))),
        wps.tlv(wps.MANUFACTURER, b"air p2p"), wps.tlv(wps.MODEL_NAME, b"scripted"),
        wps.tlv(wps.MODEL_NUMBER, b"1"), wps.tlv(wps.SERIAL_NUMBER, b"0001"),
        wps.tlv(wps.PRIMARY_DEVICE_TYPE, primary_type), wps.tlv(wps.DEVICE_NAME, name),
        wps.u16(wps.CONFIG_METHODS, config_methods), wps.wfa_extension()])


def wps_password_id(password_id):
    return wps_element([wps.u8(wps.VERSION, 0x10),
                        wps.u16(wps.DEVICE_PASSWORD_ID, password_id), wps.wfa_extension()])


def wps_config_methods(methods):
    return wps_element([wps.u16(wps.CONFIG_METHODS, methods)])


# --- Frames ------------------------------------------------------------------------------

def management_header(subtype, destination, source, bssid):
    return bytes([subtype << 4, 0, 0, 0]) + mac_bytes(destination) + mac_bytes(source) + \
        mac_bytes(bssid) + b"\x00\x00"


def public_action(destination, source, bssid, subtype, token, elements):
    body = bytes([CATEGORY_PUBLIC, ACTION_VENDOR]) + P2P_OUI + bytes([P2P_OUI_TYPE, subtype,
                                                                      token])
    return management_header(SUBTYPE_ACTION, destination, source, bssid) + body + elements


def probe_request(source, freq, p2p_attributes, wps_elements, ssid=P2P_WILDCARD_SSID,
                  cck=False, destination="ff:ff:ff:ff:ff:ff"):
    """A P2P Probe Request; without cck it offers the OFDM rates alone, as a P2P device must
    on 2.4 GHz; with cck the 802.11b rates too, with cck "only" those alone."""
    rates = RATES_OFDM
    if cck and freq < 3000:
        rates = RATES_11B if cck == "only" else RATES_11B + RATES_OFDM
    elements = element(0, ssid) + element(1, rates[:8])
    if len(rates) > 8:
        elements += element(50, rates[8:])
    elements += element(3, bytes([channel_of(freq)]))
    elements += wps_elements + p2p_element(p2p_attributes)
    return management_header(4, destination, source, destination) + elements


def probe_response(destination, source, freq, p2p_attributes, wps_elements):
    fixed = bytes(8) + struct.pack("<HH", 100, 0x0000)
    elements = element(0, P2P_WILDCARD_SSID) + element(1, RATES_OFDM) + \
        element(3, bytes([channel_of(freq)])) + wps_elements + p2p_element(p2p_attributes)
    return management_header(5, destination, source, source) + fixed + elements


# --- Parsing -----------------------------------------------------------------------------

def vendor_payload(ies, prefix):
    """The payloads of every vendor element with the prefix, joined (None when none)."""
    parts = [body[len(prefix):] for eid, body in elements(ies)
             if eid == 0xDD and body[:len(prefix)] == prefix]
    return b"".join(parts) if parts else None


def wps_attributes(payload):
    """{attribute type: bytes} of a WPS payload."""
    found, at = {}, 0
    while at + 4 <= len(payload):
        kind, length = struct.unpack(">HH", payload[at:at + 4])
        if at + 4 + length > len(payload):
            break
        found.setdefault(kind, payload[at + 4:at + 4 + length])
        at += 4 + length
    return found


def decode_channel(body):
    return {"country": body[:3].hex(), "op_class": body[3], "channel": body[4]} \
        if len(body) == 5 else {}


def decode_attribute(kind, body):
    """The fields of one P2P attribute, as far as its body holds them."""
    if kind in (STATUS, MINOR_REASON, MANAGEABILITY, INVITATION_FLAGS) and len(body) == 1:
        return {"value": body[0]}
    if kind == CAPABILITY and len(body) == 2:
        return {"device": body[0], "group": body[1]}
    if kind in (DEVICE_ID, GROUP_BSSID, INTENDED_ADDRESS) and len(body) == 6:
        return {"address": mac_text(body)}
    if kind == GO_INTENT and len(body) == 1:
        return {"intent": body[0] >> 1, "tie_breaker": body[0] & 1}
    if kind == CONFIG_TIMEOUT and len(body) == 2:
        return {"go": body[0], "client": body[1]}
    if kind in (LISTEN_CHANNEL, OPERATING_CHANNEL):
        return decode_channel(body)
    if kind == EXT_LISTEN_TIMING and len(body) == 4:
        period, interval = struct.unpack("<HH", body)
        return {"period": period, "interval": interval}
    if kind == CHANNEL_LIST and len(body) >= 3:
        entries, at = [], 3
        while at + 2 <= len(body) and at + 2 + body[at + 1] <= len(body):
            entries.append({"op_class": body[at], "channels": list(body[at + 2:at + 2 + body[at + 1]])})
            at += 2 + body[at + 1]
        return {"country": body[:3].hex(), "entries": entries}
    if kind == DEVICE_INFO and len(body) >= 17:
        count = body[16]
        at = 17 + 8 * count
        info = {"address": mac_text(body[:6]),
                "config_methods": struct.unpack(">H", body[6:8])[0],
                "primary_type": body[8:16].hex(),
                "secondary_types": [body[17 + 8 * i:25 + 8 * i].hex() for i in range(count)]}
        if at + 4 <= len(body):
            name_type, length = struct.unpack(">HH", body[at:at + 4])
            if name_type == wps.DEVICE_NAME:
                info["device_name"] = body[at + 4:at + 4 + length].decode(errors="replace")
        return info
    if kind == GROUP_INFO:
        return {"clients": decode_group_info(body)}
    if kind == GROUP_ID and len(body) >= 6:
        return {"address": mac_text(body[:6]), "ssid": body[6:].decode(errors="replace")}
    return {}


def decode_group_info(body):
    """The P2P Client Info Descriptors of a Group Info attribute: each a length byte, the
    client's P2P Device Address and interface address, its device capability, Config Methods,
    primary type, secondary types and name (a WPS Device Name attribute)."""
    clients, at = [], 0
    while at < len(body) and at + 1 + body[at] <= len(body):
        descriptor = body[at + 1:at + 1 + body[at]]
        at += 1 + body[at]
        if len(descriptor) < 24:
            break
        count = descriptor[23]
        client = {"device": mac_text(descriptor[0:6]), "interface": mac_text(descriptor[6:12]),
                  "capability": descriptor[12],
                  "config_methods": struct.unpack(">H", descriptor[13:15])[0],
                  "primary_type": descriptor[15:23].hex()}
        name_at = 24 + 8 * count
        if name_at + 4 <= len(descriptor):
            _, length = struct.unpack(">HH", descriptor[name_at:name_at + 4])
            client["device_name"] = descriptor[name_at + 4:name_at + 4 + length].decode(
                errors="replace")
        clients.append(client)
    return clients


def parse_p2p(payload):
    """The attributes of a P2P payload, in order: [{"id", "name", "hex", fields...}]."""
    found, at = [], 0
    while at + 3 <= len(payload):
        kind, length = payload[at], struct.unpack("<H", payload[at + 1:at + 3])[0]
        body = payload[at + 3:at + 3 + length]
        record = {"id": kind, "name": ATTRIBUTE_NAMES.get(kind, f"attribute-{kind}"),
                  "hex": body.hex()}
        if len(body) < length:
            record["truncated"] = True
            found.append(record)
            break
        record.update(decode_attribute(kind, body))
        found.append(record)
        at += 3 + length
    return found


def parse_elements(ies):
    """The P2P attributes and WPS attributes of an element list."""
    record = {}
    p2p = vendor_payload(ies, P2P_OUI + bytes([P2P_OUI_TYPE]))
    if p2p is not None:
        record["p2p"] = parse_p2p(p2p)
    wps_payload = vendor_payload(ies, WPS_OUI)
    if wps_payload is not None:
        attributes = wps_attributes(wps_payload)
        record["wps"] = {f"{kind:04x}": value.hex() for kind, value in attributes.items()}
        if wps.DEVICE_NAME in attributes:
            record["wps_name"] = attributes[wps.DEVICE_NAME].decode(errors="replace")
        if wps.CONFIG_METHODS in attributes and len(attributes[wps.CONFIG_METHODS]) == 2:
            record["config_methods"] = struct.unpack(">H", attributes[wps.CONFIG_METHODS])[0]
        if wps.DEVICE_PASSWORD_ID in attributes and len(attributes[wps.DEVICE_PASSWORD_ID]) == 2:
            record["password_id"] = struct.unpack(">H", attributes[wps.DEVICE_PASSWORD_ID])[0]
    return record


def is_p2p_action(raw):
    return len(raw) >= 32 and raw[0] == SUBTYPE_ACTION << 4 and raw[24] == CATEGORY_PUBLIC and \
        raw[25] == ACTION_VENDOR and raw[26:29] == P2P_OUI and raw[29] == P2P_OUI_TYPE


def parse_action(raw):
    """A P2P Public Action frame as a record, or None for another frame."""
    if not is_p2p_action(raw):
        return None
    subtype = raw[30]
    record = {"subtype": subtype,
              "kind": SUBTYPE_NAMES[subtype] if subtype < len(SUBTYPE_NAMES) else "unknown",
              "dialog_token": raw[31], "destination": mac_text(raw[4:10]),
              "source": mac_text(raw[10:16]), "bssid": mac_text(raw[16:22])}
    record.update(parse_elements(raw[32:]))
    return record


def parse_probe(raw):
    """A Probe Request or Response as a record: addresses, SSID, rates and the P2P and WPS
    attributes."""
    subtype = raw[0] >> 4
    ies = raw[24:] if subtype == 4 else raw[36:]
    record = {"subtype": subtype, "destination": mac_text(raw[4:10]),
              "source": mac_text(raw[10:16]), "bssid": mac_text(raw[16:22]), "rates": []}
    for eid, body in elements(ies):
        if eid == 0 and "ssid" not in record:
            record["ssid"] = body.decode(errors="replace")
        elif eid in (1, 50):
            record["rates"] += list(body)
    record.update(parse_elements(ies))
    return record


def attribute_of(record, name):
    """The first attribute of the name in a record, or None."""
    return next((a for a in record.get("p2p", []) if a["name"] == name), None)


def has_cck_rates(rates):
    return any(rate & 0x7F in RATES_11B for rate in rates)


def go_is_self(own_intent, own_tie, peer_intent, peer_tie, own_request):
    """Which side a GO Negotiation makes group owner: the higher intent, on equal intents the
    tie breaker of the Request. None when both said 15."""
    if own_intent == 15 and peer_intent == 15:
        return None
    if own_intent != peer_intent:
        return own_intent > peer_intent
    return bool(own_tie if own_request else not peer_tie)


# --- Service discovery over GAS ----------------------------------------------------------

# GAS Public Action codes (IEEE 802.11u).
GAS_INITIAL_REQUEST, GAS_INITIAL_RESPONSE, GAS_COMEBACK_REQUEST, GAS_COMEBACK_RESPONSE = \
    10, 11, 12, 13
GAS_NAMES = {GAS_INITIAL_REQUEST: "initial-request", GAS_INITIAL_RESPONSE: "initial-response",
             GAS_COMEBACK_REQUEST: "comeback-request", GAS_COMEBACK_RESPONSE: "comeback-response"}
ADVERTISEMENT_PROTOCOL = 108
ANQP_PROTOCOL_ID = 0
ANQP_VENDOR_SPECIFIC = 0xDDDD
GAS_MORE_FRAGMENTS = 0x80
# Service protocol types of the service TLVs.
SERVICE_ALL, SERVICE_BONJOUR, SERVICE_UPNP, SERVICE_WS_DISCOVERY, SERVICE_P2PS = 0, 1, 2, 3, 11
# Service response statuses.
SD_SUCCESS, SD_PROTOCOL_UNAVAILABLE, SD_INFO_UNAVAILABLE, SD_BAD_REQUEST = 0, 1, 2, 3


def service_request_tlv(protocol, transaction_id, query=b""):
    """A Service Request TLV: its length (little-endian) counts the protocol type, the
    transaction id and the query data."""
    return struct.pack("<H", 2 + len(query)) + bytes([protocol, transaction_id]) + query


def anqp_service_element(update_indicator, tlvs):
    """The vendor-specific ANQP element of P2P service discovery."""
    body = P2P_OUI + bytes([P2P_OUI_TYPE]) + struct.pack("<H", update_indicator) + tlvs
    return struct.pack("<HH", ANQP_VENDOR_SPECIFIC, len(body)) + body


def advertisement_protocol_element(protocol_id=ANQP_PROTOCOL_ID):
    """One Advertisement Protocol tuple: the Query Response Info (length limit 0x7F, no limit
    of the device's own), then the protocol id."""
    return element(ADVERTISEMENT_PROTOCOL, bytes([0x7F, protocol_id]))


def gas_frame(destination, source, bssid, action, token, fields):
    return management_header(SUBTYPE_ACTION, destination, source, bssid) + \
        bytes([CATEGORY_PUBLIC, action, token]) + fields


def gas_initial_request(destination, source, token, query, protocol_id=ANQP_PROTOCOL_ID):
    """A GAS Initial Request with the query (the ANQP elements) in its Query Request; the
    BSSID is the device asked, as between P2P devices."""
    return gas_frame(destination, source, destination, GAS_INITIAL_REQUEST, token,
                     advertisement_protocol_element(protocol_id) +
                     struct.pack("<H", len(query)) + query)


def gas_comeback_request(destination, source, token):
    return gas_frame(destination, source, destination, GAS_COMEBACK_REQUEST, token, b"")


def gas_initial_response(destination, source, token, response, status=0, comeback_delay=0,
                         protocol_id=ANQP_PROTOCOL_ID):
    """A GAS Initial Response with the answer (the ANQP elements) whole in its Query Response:
    the status, the comeback delay, the Advertisement Protocol element, the answer's length
    and the answer; the BSSID is the answering device's own."""
    return gas_frame(destination, source, source, GAS_INITIAL_RESPONSE, token,
                     struct.pack("<HH", status, comeback_delay) +
                     advertisement_protocol_element(protocol_id) +
                     struct.pack("<H", len(response)) + response)


def service_response_tlv(protocol, transaction_id, status, data=b""):
    """A Service Response TLV: its length (little-endian) counts the protocol type, the
    transaction id, the status and the response data."""
    return struct.pack("<H", 3 + len(data)) + bytes([protocol, transaction_id, status]) + data


def is_gas(raw):
    return len(raw) >= 27 and raw[0] == SUBTYPE_ACTION << 4 and raw[24] == CATEGORY_PUBLIC and \
        raw[25] in GAS_NAMES


def parse_gas(raw):
    """A GAS frame as a record: action, dialog token, addresses and, for the responses,
    status, comeback delay, fragment id and more flag (Comeback Response), the advertisement
    protocol id and the Query Response in hex. "malformed" names a field that did not fit.
    None for another frame."""
    if not is_gas(raw):
        return None
    action, body = raw[25], raw[27:]
    record = {"action": GAS_NAMES[action], "dialog_token": raw[26],
              "destination": mac_text(raw[4:10]), "source": mac_text(raw[10:16]),
              "bssid": mac_text(raw[16:22])}
    if action in (GAS_INITIAL_REQUEST, GAS_COMEBACK_REQUEST):
        if action == GAS_INITIAL_REQUEST:
            return parse_gas_query(record, body, "query_request")
        return record
    if len(body) < 2:
        record["malformed"] = "status"
        return record
    record["status"] = struct.unpack("<H", body[:2])[0]
    at = 2
    if action == GAS_COMEBACK_RESPONSE:
        if len(body) < 3:
            record["malformed"] = "fragment_id"
            return record
        record["fragment_id"], record["more"] = body[2] & 0x7F, bool(body[2] & GAS_MORE_FRAGMENTS)
        at = 3
    if len(body) < at + 2:
        record["malformed"] = "comeback_delay"
        return record
    record["comeback_delay"] = struct.unpack("<H", body[at:at + 2])[0]
    return parse_gas_query(record, body[at + 2:], "query_response")


def parse_gas_query(record, body, name):
    """The Advertisement Protocol element and the length-prefixed query field of a GAS
    frame into the record."""
    if len(body) < 2 or body[0] != ADVERTISEMENT_PROTOCOL or body[1] < 2 or \
            len(body) < 2 + body[1]:
        record["malformed"] = "advertisement_protocol"
        return record
    record["advertisement_protocol"] = body[3]
    rest = body[2 + body[1]:]
    if len(rest) < 2 or len(rest) < 2 + struct.unpack("<H", rest[:2])[0]:
        record["malformed"] = name
        return record
    length = struct.unpack("<H", rest[:2])[0]
    record[name] = rest[2:2 + length].hex()
    return record


def parse_anqp_service(data):
    """The vendor-specific ANQP element of P2P service discovery at the start of data:
    {"info_id", "anqp_length", "oui_type", "update_indicator", "tlvs" (hex)}; "malformed"
    when it does not hold together."""
    if len(data) < 4:
        return {"malformed": "anqp"}
    info_id, length = struct.unpack("<HH", data[:4])
    record = {"info_id": info_id, "anqp_length": length}
    body = data[4:4 + length]
    if len(body) < length or length < 6:
        record["malformed"] = "anqp_length"
        return record
    record["oui_type"] = body[:4].hex()
    record["update_indicator"] = struct.unpack("<H", body[4:6])[0]
    record["tlvs"] = body[6:].hex()
    if len(data) > 4 + length:
        record["trailing"] = data[4 + length:].hex()
    return record


def parse_service_responses(tlvs):
    """The Service Response TLVs: [{"protocol", "transaction_id", "status", "data" (hex)}];
    a TLV that does not fit ends the list with {"malformed": its hex}."""
    found, at = [], 0
    while at + 2 <= len(tlvs):
        length = struct.unpack("<H", tlvs[at:at + 2])[0]
        body = tlvs[at + 2:at + 2 + length]
        if length < 3 or len(body) < length:
            found.append({"malformed": tlvs[at:].hex()})
            break
        found.append({"protocol": body[0], "transaction_id": body[1], "status": body[2],
                      "data": body[3:].hex()})
        at += 2 + length
    return found


def dns_name(text, compress_tail=None):
    """A DNS name in labels; with compress_tail (a suffix of text and the offset it points
    to), that suffix as a compression pointer."""
    labels, tail = text.rstrip(".").split("."), b"\x00"
    if compress_tail:
        suffix, offset = compress_tail
        labels = text[:-len(suffix)].rstrip(".").split(".")
        tail = struct.pack(">H", 0xC000 | offset)
    return b"".join(bytes([len(label)]) + label.encode() for label in labels if label) + tail


def bonjour_query(name, dns_type, version=1, compress_tail=None):
    """The query of a Bonjour service: the DNS name, its type (big-endian) and the version."""
    return dns_name(name, compress_tail) + struct.pack(">HB", dns_type, version)


def upnp_query(version, text):
    return bytes([version]) + text.encode()

"""Invitation and device discoverability for the scripted Wi-Fi Direct device (air_p2p.py),
written from the Wi-Fi Peer-to-Peer (P2P) Technical Specification's frame formats: the
Invitation Request and Response (P2P Public Action subtypes 3 and 4) and the Device
Discoverability Request and Response (subtypes 5 and 6), built and parsed.

    Invitation Request      Configuration Timeout, Invitation Flags, Operating Channel
                            (optional), P2P Group BSSID (optional), Channel List, P2P Group
                            ID, P2P Device Info
    Invitation Response     Status, Configuration Timeout, Operating Channel, P2P Group
                            BSSID, Channel List (the last three when the answer has them)
    Device Discoverability  P2P Device ID of the client sought, P2P Group ID of its group
      Request
    Device Discoverability  Status
      Response

As a module, with a P2pDevice of air_p2p.py:

    result = invite(device, peer, group_owner, ssid)   # {"request", "answer", "response"}
    summary(result["response"])                         # {"status": 8, ...}
    result = discoverability(device, group_owner, client, ssid)

From air_p2p.py's command line (see there for the rest):
    invite NAME PEER GROUP_OWNER SSID [persistent=0|1] [token=N] [wait=SECONDS]
           [omit=NAME,NAME] [oper_freq=F] [bssid=MAC]
                                   an Invitation Request (SSID in hex; omit leaves out the
                                   attributes named as summary() names them):
                                   {"request", "answer", "response": record or null}
    dev-disc NAME GROUP_OWNER CLIENT SSID [token=N] [wait=SECONDS]
                                   a Device Discoverability Request to the group owner:
                                   {"request", "answer", "response": record or null}
    invite-answer NAME SECONDS [status=N]   answers one Invitation Request:
                                   {"request", "response"}
"""

import air_p2p_frames as f

ANSWER_WAIT = 2.0
RETRY_PAUSE = 0.1  # seconds after a frame that the peer's radio did not acknowledge

# P2P status codes.
STATUS_SUCCESS = 0
STATUS_INFO_UNAVAILABLE = 1
STATUS_INCOMPATIBLE = 2
STATUS_LIMIT_REACHED = 3
STATUS_INVALID_PARAMS = 4
STATUS_UNABLE_TO_ACCOMMODATE = 5
STATUS_PROTOCOL_ERROR = 6
STATUS_NO_COMMON_CHANNELS = 7
STATUS_UNKNOWN_GROUP = 8

# Invitation Flags, bit 0: the invitation re-invokes a persistent group.
INVITATION_PERSISTENT = 0x01

# P2P Action frames (category 127, vendor specific): the OUI subtype of the GO
# Discoverability Request, which a group owner sends its client to keep it awake.
CATEGORY_VENDOR = 127
GO_DISCOVERABILITY_REQUEST = 3

# The attributes each frame must carry.
MANDATORY = {
    f.INVITATION_REQUEST: ("config_timeout", "invitation_flags", "channel_list", "group_id",
                           "device_info"),
    f.INVITATION_RESPONSE: ("status", "config_timeout"),
    f.DISCOVERABILITY_REQUEST: ("device_id", "group_id"),
    f.DISCOVERABILITY_RESPONSE: ("status",),
}


# --- Attributes ---------------------------------------------------------------------------

def invitation_flags(persistent):
    return f.attribute(f.INVITATION_FLAGS, bytes([INVITATION_PERSISTENT if persistent else 0]))


def group_bssid(mac):
    return f.attribute(f.GROUP_BSSID, f.mac_bytes(mac))


def keep(named, omit):
    """The encoded attributes of (name, attribute) pairs, those named in omit left out (a
    peer that sends a malformed frame)."""
    unknown = set(omit) - {name for name, _ in named}
    if unknown:
        raise ValueError(f"no attribute {sorted(unknown)} in this frame")
    return [encoded for name, encoded in named if name not in omit and encoded is not None]


def invitation_request_attributes(device, group_owner, ssid, persistent=True, oper_freq=None,
                                  bssid=None, channels=None, timeouts=(100, 20), omit=()):
    """The P2P attributes of an Invitation Request, in the specification's order: the
    configuration timeouts (GO, client; units of 10 ms), the flags, the operating channel
    (when a frequency is given), the group's BSSID (when given), the channel list, the P2P
    Group ID (the group owner's device address and the SSID) and the device's own info."""
    return keep([
        ("config_timeout", f.config_timeout(*timeouts)),
        ("invitation_flags", invitation_flags(persistent)),
        ("operating_channel", f.operating_channel(oper_freq) if oper_freq else None),
        ("group_bssid", group_bssid(bssid) if bssid else None),
        ("channel_list", f.channel_list(channels)),
        ("group_id", f.group_id(group_owner, ssid)),
        ("device_info", device.device_info()),
    ], omit)


def invitation_response_attributes(status, oper_freq=None, bssid=None, channels=None,
                                   timeouts=(0, 0)):
    """The P2P attributes of an Invitation Response: the status and the configuration
    timeouts, and with success the operating channel (when given), the group's BSSID (when
    given) and the channel list."""
    attributes = [f.status(status), f.config_timeout(*timeouts)]
    if status == STATUS_SUCCESS:
        if oper_freq:
            attributes.append(f.operating_channel(oper_freq))
        if bssid:
            attributes.append(group_bssid(bssid))
        attributes.append(f.channel_list(channels))
    return attributes


def discoverability_request_attributes(client, group_owner, ssid, omit=()):
    """The P2P attributes of a Device Discoverability Request: the client sought and the
    group it is in."""
    return keep([("device_id", f.device_id(client)),
                 ("group_id", f.group_id(group_owner, ssid))], omit)


def discoverability_response_attributes(status):
    return [f.status(status)]


# --- Parsing ------------------------------------------------------------------------------

def channel_freq(op_class, channel):
    """The frequency of a channel of the global operating classes used here (81: 2.4 GHz,
    115 and 124: 5 GHz), or None."""
    if op_class == 81 and 1 <= channel <= 13:
        return 2407 + 5 * channel
    if op_class in (115, 124) and channel:
        return 5000 + 5 * channel
    return None


def summary(record):
    """The fields of an invitation or discoverability frame's record (parse_action) that its
    kind carries: "status", "config_timeout" ({"go", "client"} in units of 10 ms),
    "persistent" (Invitation Flags bit 0), "oper_freq", "group_bssid", "channels"
    ({op_class: [channels]}), "group_owner" and "ssid" (P2P Group ID), "device" (P2P Device
    ID), "device_info"; "missing" lists the mandatory attributes not there, "malformed" the
    ones whose body does not fit."""
    if record is None:
        return None
    result = {"subtype": record["subtype"], "dialog_token": record["dialog_token"],
              "missing": [], "malformed": []}
    attributes = {}
    for attribute in record.get("p2p", []):
        attributes.setdefault(attribute["name"], attribute)
    for name in MANDATORY.get(record["subtype"], ()):
        if name not in attributes:
            result["missing"].append(name)
    for name, attribute in attributes.items():
        fields = {key: value for key, value in attribute.items()
                  if key not in ("id", "name", "hex", "truncated")}
        if attribute.get("truncated") or (not fields and attribute["hex"] != ""):
            result["malformed"].append(name)
            continue
        if name == "status":
            result["status"] = fields["value"]
        elif name == "config_timeout":
            result["config_timeout"] = fields
        elif name == "invitation_flags":
            result["persistent"] = bool(fields["value"] & INVITATION_PERSISTENT)
        elif name == "operating_channel":
            result["oper_freq"] = channel_freq(fields["op_class"], fields["channel"])
        elif name == "group_bssid":
            result["group_bssid"] = fields["address"]
        elif name == "channel_list":
            result["channels"] = {entry["op_class"]: entry["channels"]
                                  for entry in fields["entries"]}
        elif name == "group_id":
            result["group_owner"], result["ssid"] = fields["address"], fields["ssid"]
        elif name == "device_id":
            result["device"] = fields["address"]
        elif name == "device_info":
            result["device_info"] = fields
    return result


def is_go_discoverability_request(raw):
    """Whether the frame is a GO Discoverability Request: a P2P Action frame (category 127,
    OUI 50:6F:9A type 9) of OUI subtype 3 (its body ends with the dialog token)."""
    return len(raw) >= 31 and raw[0] == f.SUBTYPE_ACTION << 4 and raw[24] == CATEGORY_VENDOR \
        and raw[25:28] == f.P2P_OUI and raw[28] == f.P2P_OUI_TYPE and \
        raw[29] == GO_DISCOVERABILITY_REQUEST


# --- Exchanges of a P2pDevice -------------------------------------------------------------

def expect_answer(device, peer, subtype, token, seconds):
    """The record of the peer's frame of the subtype with the dialog token to the device,
    or None."""
    def wanted(raw):
        record = f.parse_action(raw)
        return record is not None and record["subtype"] == subtype and \
            record["destination"] == device.mac and record["source"] == peer and \
            record["dialog_token"] == token
    raw = device.wait_frame(wanted, seconds)
    return None if raw is None else f.parse_action(raw)


def exchange(device, peer, subtype, answer_subtype, attributes, token, wait):
    """Sends the request (a P2P Public Action frame) to the peer on the device's channel and
    waits for the answer with its dialog token: up to wait seconds once the peer's radio
    acknowledged the request, a moment otherwise (the caller sends again)."""
    token = device.new_token() if token is None else token
    # A late answer to an earlier request must not pass for this one's.
    device.drain()
    device.heard = [raw for raw in device.heard
                    if (f.parse_action(raw) or {}).get("subtype") != answer_subtype]
    frame = device.action_frame(peer, subtype, token, attributes)
    answer = device.transmit(frame)
    response = expect_answer(device, peer, answer_subtype, token,
                             wait if answer == "acked" else min(wait, RETRY_PAUSE))
    return {"request": f.parse_action(frame), "answer": answer, "response": response}


def invite(device, peer, group_owner, ssid, persistent=True, token=None, wait=ANSWER_WAIT,
           **options):
    """An Invitation Request to the peer for the group (its owner's device address and SSID,
    bytes) and the peer's Invitation Response; options go to
    invitation_request_attributes (oper_freq, bssid, channels, timeouts, omit)."""
    attributes = invitation_request_attributes(device, group_owner, ssid, persistent, **options)
    return exchange(device, peer, f.INVITATION_REQUEST, f.INVITATION_RESPONSE, attributes,
                    token, wait)


def discoverability(device, group_owner, client, ssid, token=None, wait=ANSWER_WAIT, omit=()):
    """A Device Discoverability Request to the group owner for its client and the group
    owner's Device Discoverability Response."""
    attributes = discoverability_request_attributes(client, group_owner, ssid, omit)
    return exchange(device, group_owner, f.DISCOVERABILITY_REQUEST, f.DISCOVERABILITY_RESPONSE,
                    attributes, token, wait)


def invitation_answer(device, seconds, status=STATUS_SUCCESS):
    """Answers one Invitation Request to the device with the status (with success: its own
    channel as operating channel, the default channel list): the Request and the Response."""
    request = device.expect_action({f.INVITATION_REQUEST}, seconds)
    if request is None:
        return {"request": None, "response": None}
    frame = device.action_frame(request["source"], f.INVITATION_RESPONSE,
                                request["dialog_token"],
                                invitation_response_attributes(status, device.freq))
    device.transmit(frame)
    return {"request": request, "response": f.parse_action(frame)}


# --- The command line ---------------------------------------------------------------------

COMMANDS = ("invite", "dev-disc", "invite-answer")


def command(device, word, arguments):
    """One of COMMANDS for air_p2p.py's command loop: its JSON answer."""
    given = dict(item.partition("=")[::2] for item in arguments if "=" in item)
    wait = float(given.get("wait", ANSWER_WAIT))
    token = int(given["token"]) if "token" in given else None
    if word == "invite":
        peer, group_owner, ssid = arguments[:3]
        options = {"omit": tuple(filter(None, given.get("omit", "").split(",")))}
        if "oper_freq" in given:
            options["oper_freq"] = int(given["oper_freq"])
        if "bssid" in given:
            options["bssid"] = given["bssid"]
        return invite(device, peer, group_owner, bytes.fromhex(ssid),
                      given.get("persistent", "1") != "0", token, wait, **options)
    if word == "dev-disc":
        group_owner, client, ssid = arguments[:3]
        return discoverability(device, group_owner, client, bytes.fromhex(ssid), token, wait)
    if word == "invite-answer":
        return invitation_answer(device, float(arguments[0]),
                                 int(given.get("status", STATUS_SUCCESS)))
    return {"error": f"unknown command {word}"}

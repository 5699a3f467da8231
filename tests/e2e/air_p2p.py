"""A scripted Wi-Fi Direct (P2P) device on the simulated air (board/simair), for the tests of
the device's Wi-Fi Direct side: a station of air_sta.py that also speaks the frames of the
Wi-Fi P2P specification (air_p2p_frames.py). It sends P2P Probe Requests (SSID "DIRECT-",
P2P Capability, Listen Channel, an optional Device ID, a WPS element with its name and
primary type, rates with or without 802.11b), answers Probe Requests while in Listen (P2P
Device Info), sends and receives the P2P Public Action frames (GO Negotiation Request,
Response and Confirmation, Provision Discovery Request and Response, or any subtype with the
attributes given), parses what it hears into records (subtype, dialog token, each attribute),
asks a peer for its services over GAS (an Initial Request with service request TLVs, then
Comeback Requests for the fragments of a long answer, reassembled) and joins a group owner with a P2P element in its Association Request and the 4-way
handshake of air_sta.py.

As a module:

    device = P2pDevice(board_root, "phone", "02:00:00:00:66:01", 2437, name=b"Phone")
    device.listen(2412)                  # answers P2P Probe Requests on channel 1
    device.pump(2)                       # ... while it waits
    answers = device.p2p_probe(2412)     # [records of the Probe Responses heard]
    device.go_negotiate(peer, intent=3)  # Request, Response, Confirmation
    device.provision_discovery(peer, CONFIG_PUSHBUTTON)
    device.service_discovery(peer, f.service_request_tlv(f.SERVICE_UPNP, 1, query))

From the command line (Debian's /usr/bin/python3, in the test network's LAN namespace):

    air_p2p.py BOARD_ROOT

It prints "ready", then answers each line of standard input with one line of JSON. Options
are KEY=VALUE words (addresses as aa:bb:.., bytes in hex, numbers in decimal):
    radio NAME MAC FREQ [name=TEXT] [listen=FREQ] [sd=1]   a P2P device radio on the air
                                   (sd=1: its P2P Capability offers service discovery)
    listen NAME FREQ|off           Listen on FREQ (answering Probe Requests, between commands
                                   too) or stop
    pump NAME SECONDS              waits, answering Probe Requests: {"answered": [records]}
    p2p-probe NAME FREQ [cck=1|only] [device_id=MAC] [ssid=HEX] [wait=SECONDS]
                                   a P2P Probe Request on FREQ (cck: with 802.11b rates, or
                                   those alone): {"answers": [records]}
    action NAME PEER SUBTYPE TOKEN [freq=F] [status=N] [intent=N] [tie=0|1]
           [password_id=N] [methods=N] [group_ssid=TEXT] [group_owner=MAC]
                                   one P2P Public Action frame: {"answer": "acked"|"noack"}
    expect-action NAME SUBTYPE|any SECONDS   {"record": record} or {"timeout": true}
    gon NAME PEER [intent=N] [tie=0|1] [password_id=N] [wait=SECONDS]
                                   GO Negotiation as the requester: {"response": record,
                                   "confirm": record of the Confirmation sent, "go": bool}
    gon-answer NAME SECONDS [intent=N] [tie=0|1] [status=N] [password_id=N]
                                   GO Negotiation as the responder: {"request", "response",
                                   "confirm"} records (a missing one: null)
    pd NAME PEER METHODS [wait=SECONDS] [group_owner=MAC] [group_ssid=TEXT]
                                   Provision Discovery: {"response": record or null}
    pd-answer NAME SECONDS [methods=N]   answers one Provision Discovery Request with its
                                   Config Methods (or METHODS): {"request", "response"}
    sd NAME PEER TLVS [update=N] [token=N] [wait=SECONDS]
                                   service discovery with the service request TLVs (hex):
                                   {"result": null without an Initial Response, else the
                                   exchange (see P2pDevice.service_discovery)}
    sd-answer NAME SECONDS TLVS [update=N]
                                   answers one GAS Initial Request of a peer's service
                                   discovery with the Service Response TLVs (hex) whole in
                                   the Initial Response: {"request": record or null, "query":
                                   its ANQP element (parse_anqp_service), "answer"}
    join NAME BSSID SSID PASSPHRASE   (SSID in hex, the pass phrase the rest of the line with
                                   single blanks) open authentication, an Association Request with RSN
                                   and the P2P element (Capability, Device Info), and the
                                   4-way handshake: {"auth", "assoc", "handshake"}
    join-ip NAME BSSID SSID PASSPHRASE   the same, asking for an IPv4 address in message
                                   2/4 (the handshake's "ip_addr" holds the answer)
the invitation and device discoverability commands of air_p2p_invite.py (invite, dev-disc,
invite-answer), and the commands of air_sta.py (auth, assoc, handshake, expect, tx, freq,
probe ...).
"""
import hashlib
import random
import sys
import time

import air_p2p_frames as f
import air_p2p_invite
import air_sta
from air_ap import AirLink, element

ANSWER_WAIT = 2.0
TIME_UNIT = 1.024e-3  # seconds
RETRY_PAUSE = 0.1  # seconds between the tries of a frame the peer did not acknowledge
GAS_FRAGMENTS_MAX = 128  # the fragment id has 7 bits
RSN_CCMP_PSK = bytes.fromhex("0100" "000fac04" "0100" "000fac04" "0100" "000fac02" "0000")


class P2pDevice(air_sta.Station):
    """A P2P device on a radio of its own: its P2P device address is the radio's address, and
    its intended interface address the same with the locally administered bit flipped."""

    def __init__(self, board_root, name, mac, freq, device_name=b"air p2p",
                 primary_type=f.PRIMARY_TYPE_PHONE,
                 config_methods=f.CONFIG_PUSHBUTTON | f.CONFIG_DISPLAY | f.CONFIG_KEYPAD):
        super().__init__(board_root, name, mac, freq)
        self.device_name = device_name
        self.primary_type = primary_type
        self.config_methods = config_methods
        self.listen_freq = None
        self.answered = []
        # Whether its P2P Capability offers service discovery (peers ask only those that do).
        self.service_discovery = False
        self.interface_address = f.mac_text(bytes([f.mac_bytes(mac)[0] ^ 0x02]) +
                                            f.mac_bytes(mac)[1:])
        # Answers to Probe Requests go out on a socket of their own, so that their "acked"
        # never stands for the answer of a command under way.
        self.answer_link = AirLink(board_root, f"p2p-answer-{name}")

    # The device's own attributes.

    def device_info(self):
        return f.device_info(self.mac, self.device_name, self.config_methods, self.primary_type)

    def capability(self, group=0):
        device = f.DEV_CONCURRENT | f.DEV_INVITATION
        if self.service_discovery:
            device |= f.DEV_SERVICE_DISCOVERY
        return f.capability(device, group)

    # Listen: Probe Requests are answered whenever the device reads what it heard.

    def listen(self, freq):
        """Listens on freq (None: stops listening)."""
        self.listen_freq = freq
        if freq is not None and freq != self.freq:
            self.tune(freq)

    def tune(self, freq):
        # simair drops what a full socket cannot take, the answer too: the Beacons heard
        # since the last read go first.
        self.drain()
        self.freq = freq
        answer = self.command(f"freq {self.name} {freq}")
        if answer != "OK":
            raise RuntimeError(f"freq {freq}: {answer}")

    def keep(self, line):
        count = len(self.heard)
        if not super().keep(line):
            return False
        if self.listen_freq is not None and len(self.heard) > count and \
                self.heard[-1][0] == 0x40:
            raw = self.heard.pop()
            if self.answers_probe(raw):
                self.answer_probe(raw)
        return True

    def answers_probe(self, raw):
        """Whether a P2P device in Listen answers the Probe Request: the P2P wildcard SSID (or
        the wildcard), a P2P element, not 802.11b rates alone, and a Device ID (when there is
        one) naming this device."""
        record = f.parse_probe(raw)
        if record.get("ssid") not in ("", "DIRECT-") or "p2p" not in record:
            return False
        if record["rates"] and all(rate & 0x7F in f.RATES_11B for rate in record["rates"]):
            return False
        wanted = f.attribute_of(record, "device_id")
        return wanted is None or wanted.get("address") == self.mac

    def answer_probe(self, raw):
        requester = f.mac_text(raw[10:16])
        frame = f.probe_response(requester, self.mac, self.freq,
                                 [self.capability(), f.ext_listen_timing(0, 0),
                                  self.device_info()],
                                 f.wps_probe_response(self.mac, self.device_name,
                                                      self.primary_type, self.config_methods))
        answer = self.answer_link.command(f"tx {self.name} {frame.hex()}")
        record = f.parse_probe(raw)
        record["answer"] = answer
        self.answered.append(record)

    def pump(self, seconds, enough=None):
        """Reads what the radio hears for a while (answering Probe Requests in Listen): the
        Probe Requests answered meanwhile. With enough, it ends once it answered that many."""
        start = len(self.answered)
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or (enough and len(self.answered) - start >= enough):
                return self.answered[start:]
            line = self.link.receive(left)
            if line is not None:
                self.keep(line)

    # Probe Requests of a searching device.

    def send_p2p_probe(self, freq, cck=False, device=None, ssid=f.P2P_WILDCARD_SSID):
        if freq != self.freq:
            self.tune(freq)
        self.drain()
        self.heard = [raw for raw in self.heard if raw[0] >> 4 != 5]
        attributes = [self.capability(), f.listen_channel(self.listen_freq or freq)]
        if device:
            attributes.insert(1, f.device_id(device))
        frame = f.probe_request(self.mac, freq, attributes,
                                f.wps_probe_request(self.mac, self.device_name,
                                                    self.primary_type, self.config_methods),
                                ssid=ssid, cck=cck)
        return self.transmit(frame)

    def probe_responses(self, wait=1.0):
        answers = []
        deadline = time.monotonic() + wait
        while True:
            raw = self.wait_frame(lambda r: r[0] == 0x50 and f.mac_text(r[4:10]) == self.mac,
                                  deadline - time.monotonic())
            if raw is None:
                return answers
            answers.append(f.parse_probe(raw))

    def p2p_probe(self, freq, cck=False, device=None, ssid=f.P2P_WILDCARD_SSID, wait=1.0):
        self.send_p2p_probe(freq, cck, device, ssid)
        return self.probe_responses(wait)

    # Public Action frames.

    def action_frame(self, peer, subtype, token, p2p_attributes, wps_elements=b"", bssid=None):
        return f.public_action(peer, self.mac, bssid or peer, subtype, token,
                               wps_elements + (f.p2p_element(p2p_attributes)
                                               if p2p_attributes is not None else b""))

    def send_action(self, peer, subtype, token, p2p_attributes, wps_elements=b"", freq=None,
                    bssid=None):
        """Sends a P2P Public Action frame (on freq, when given, the radio staying there):
        the air's "acked" or "noack"."""
        if freq and freq != self.freq:
            self.tune(freq)
        return self.transmit(self.action_frame(peer, subtype, token, p2p_attributes,
                                               wps_elements, bssid))

    def expect_action(self, subtypes, seconds, peer=None, token=None):
        """The record of the next P2P Public Action frame of the subtypes (None: any) to this
        device (from the peer, with the dialog token, when given), or None."""
        def wanted(raw):
            record = f.parse_action(raw)
            return record is not None and record["destination"] == self.mac and \
                (subtypes is None or record["subtype"] in subtypes) and \
                (peer is None or record["source"] == peer) and \
                (token is None or record["dialog_token"] == token)
        raw = self.wait_frame(wanted, seconds)
        return None if raw is None else f.parse_action(raw)

    def new_token(self):
        """A dialog token other than the last ones this device used (1-255, in turn from a
        random start)."""
        self.last_token = getattr(self, "last_token", random.randint(0, 254)) % 255 + 1
        return self.last_token

    def go_request_attributes(self, intent, tie, freq):
        return [self.capability(), f.go_intent(intent, tie), f.config_timeout(),
                f.listen_channel(self.listen_freq or freq), f.ext_listen_timing(0, 0),
                f.intended_address(self.interface_address), f.channel_list(),
                self.device_info(), f.operating_channel(freq)]

    def group_ssid(self):
        letters = "".join(random.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
                          for _ in range(2))
        return f"DIRECT-{letters}-{self.device_name.decode(errors='replace')}"[:32].encode()

    def go_negotiate(self, peer, intent=3, tie=None, password_id=f.PASSWORD_PBC, wait=ANSWER_WAIT,
                     token=None):
        """GO Negotiation as the requester on the radio's channel: the peer's Response and
        the Confirmation sent (unless the Response refused or never came)."""
        tie = random.getrandbits(1) if tie is None else tie
        token = token or self.new_token()
        result = {"request_token": token, "response": None, "confirm": None, "go": None}
        frame = self.action_frame(peer, f.GO_NEG_REQUEST, token,
                                  self.go_request_attributes(intent, tie, self.freq),
                                  f.wps_password_id(password_id))
        result["request_answer"] = self.transmit(frame)
        # The Response to this Request: a late one to an earlier Request must not pass for it.
        response = self.expect_action({f.GO_NEG_RESPONSE}, wait, peer, token)
        result["response"] = response
        if response is None or f.attribute_of(response, "status") is None or \
                f.attribute_of(response, "status")["value"] != 0:
            return result
        peer_intent = f.attribute_of(response, "go_intent") or {"intent": 0, "tie_breaker": 0}
        go = f.go_is_self(intent, tie, peer_intent["intent"], peer_intent["tie_breaker"], True)
        result["go"] = go
        operating = f.attribute_of(response, "operating_channel") or {}
        attributes = [f.status(0), self.capability(f.GROUP_FORMATION if go else 0)]
        if operating:
            attributes.append(f.attribute(f.OPERATING_CHANNEL, bytes.fromhex(operating["country"]) +
                                          bytes([operating["op_class"], operating["channel"]])))
        attributes.append(f.channel_list())
        if go:
            attributes.append(f.group_id(self.mac, self.group_ssid()))
        confirm = self.action_frame(peer, f.GO_NEG_CONFIRM, response["dialog_token"], attributes)
        result["confirm_answer"] = self.transmit(confirm)
        result["confirm"] = f.parse_action(confirm)
        return result

    def go_answer(self, seconds, intent=7, tie=None, status=0, password_id=f.PASSWORD_PBC):
        """GO Negotiation as the responder: waits for a Request, answers it (the status given,
        the higher intent or the Request's tie breaker choosing the group owner) and waits for
        the Confirmation."""
        result = {"request": None, "response": None, "confirm": None, "go": None}
        request = self.expect_action({f.GO_NEG_REQUEST}, seconds)
        result["request"] = request
        if request is None:
            return result
        peer = request["source"]
        peer_intent = f.attribute_of(request, "go_intent") or {"intent": 0, "tie_breaker": 0}
        tie = random.getrandbits(1) if tie is None else tie
        go = f.go_is_self(intent, tie, peer_intent["intent"], peer_intent["tie_breaker"], False)
        if go is None and status == 0:
            status = 9  # both said 15
        result["go"] = go
        attributes = [f.status(status), self.capability(f.GROUP_FORMATION if go else 0),
                      f.go_intent(intent, tie), f.config_timeout(),
                      f.operating_channel(self.freq), f.intended_address(self.interface_address),
                      f.channel_list(), self.device_info()]
        if go and status == 0:
            attributes.append(f.group_id(self.mac, self.group_ssid()))
        frame = self.action_frame(peer, f.GO_NEG_RESPONSE, request["dialog_token"], attributes,
                                  f.wps_password_id(password_id))
        result["response_answer"] = self.transmit(frame)
        result["response"] = f.parse_action(frame)
        if status == 0:
            result["confirm"] = self.expect_action({f.GO_NEG_CONFIRM}, ANSWER_WAIT, peer)
        return result

    def provision_discovery(self, peer, methods, wait=ANSWER_WAIT, group_owner=None,
                            group_ssid=None, token=None):
        """A Provision Discovery Request with the WPS Config Methods (and, to join a group, its
        P2P Group ID): the peer's Response, or None."""
        token = token or self.new_token()
        attributes = [self.capability(), self.device_info()]
        if group_owner:
            attributes.append(f.group_id(group_owner, group_ssid or b""))
        self.transmit(self.action_frame(peer, f.PROVISION_REQUEST, token, attributes,
                                        f.wps_config_methods(methods)))
        return self.expect_action({f.PROVISION_RESPONSE}, wait, peer, token)

    def provision_answer(self, seconds, methods=None):
        """Answers one Provision Discovery Request with its own Config Methods (or those
        given); the Request and the Response."""
        request = self.expect_action({f.PROVISION_REQUEST}, seconds)
        if request is None:
            return {"request": None, "response": None}
        answer = request.get("config_methods", 0) if methods is None else methods
        frame = self.action_frame(request["source"], f.PROVISION_RESPONSE,
                                  request["dialog_token"], None, f.wps_config_methods(answer))
        self.transmit(frame)
        return {"request": request, "response": f.parse_action(frame)}

    # Service discovery over GAS.

    def expect_gas(self, action, token, seconds, peer):
        """The record of the next GAS frame of the action with the dialog token from the
        peer to this device, or None."""
        def wanted(raw):
            record = f.parse_gas(raw)
            return record is not None and record["action"] == f.GAS_NAMES[action] and \
                record["destination"] == self.mac and record["source"] == peer and \
                record["dialog_token"] == token
        raw = self.wait_frame(wanted, seconds)
        return None if raw is None else f.parse_gas(raw)

    def transmit_until_acked(self, frame, seconds=ANSWER_WAIT):
        """Sends the frame again while the peer's radio does not acknowledge it (a peer in
        Listen may be off its channel for a moment), for up to the seconds: the last answer
        of the air."""
        deadline = time.monotonic() + seconds
        while True:
            answer = self.transmit(frame)
            if answer == "acked" or time.monotonic() >= deadline:
                return answer
            self.wait_frame(lambda raw: False, RETRY_PAUSE)

    def service_discovery(self, peer, tlvs, update_indicator=0, token=None, wait=ANSWER_WAIT):
        """Asks the peer for services (service_request) and takes its answer (service_answer):
        None without an Initial Response, else the answer's record."""
        initial = self.service_request(peer, tlvs, update_indicator, token, wait)
        return None if initial is None else self.service_answer(peer, initial, wait)

    def service_request(self, peer, tlvs, update_indicator=0, token=None, wait=ANSWER_WAIT):
        """A GAS Initial Request whose Query Request holds the P2P ANQP element with the
        service request TLVs: the record of the peer's Initial Response (waiting up to wait
        seconds once the peer's radio acknowledged the request), or None."""
        token = token or random.randint(1, 255)
        query = f.anqp_service_element(update_indicator, tlvs)
        # A late answer to an earlier request must not pass for this one's.
        self.drain()
        self.heard = [raw for raw in self.heard if not f.is_gas(raw)]
        heard = self.transmit(f.gas_initial_request(peer, self.mac, token, query)) == "acked"
        return self.expect_gas(f.GAS_INITIAL_RESPONSE, token,
                               wait if heard else min(wait, RETRY_PAUSE), peer)

    def service_answer(self, peer, initial, wait=ANSWER_WAIT):
        """The answer that the Initial Response holds or, when it names a comeback delay,
        fetches with Comeback Requests: {"token", "initial" (its record), "fragments"
        (records of the Comeback Responses)} with, once the Query Response is whole, the
        fields of its ANQP element (parse_anqp_service) and "responses" (the Service Response
        TLVs), or "incomplete" saying what went wrong."""
        token = initial["dialog_token"]
        result = {"token": token, "initial": initial, "fragments": []}
        if gas_failure(initial):
            result["incomplete"] = gas_failure(initial)
            return result
        if initial["comeback_delay"]:
            data = self.fetch_fragments(peer, token, initial["comeback_delay"], result, wait)
        else:
            data = bytes.fromhex(initial["query_response"])
        if data is None:
            return result
        answer = f.parse_anqp_service(data)
        result.update(answer)
        if "tlvs" in answer:
            result["responses"] = f.parse_service_responses(bytes.fromhex(answer["tlvs"]))
        return result

    def fetch_fragments(self, peer, token, delay, result, wait):
        """Comeback Requests after each comeback delay until the Comeback Response without
        the more flag; the fragments in order of their ids make the Query Response. Its
        bytes, or None with result["incomplete"] saying why."""
        data, fragments = b"", result["fragments"]
        while True:
            time.sleep(delay * TIME_UNIT)  # the responder asked for the pause
            self.transmit_until_acked(f.gas_comeback_request(peer, self.mac, token), wait)
            response = self.expect_gas(f.GAS_COMEBACK_RESPONSE, token, wait, peer)
            if response is None:
                result["incomplete"] = f"no comeback response after {len(fragments)} fragments"
                return None
            fragments.append(response)
            if gas_failure(response):
                result["incomplete"] = gas_failure(response)
                return None
            if response["fragment_id"] != len(fragments) - 1:
                result["incomplete"] = f"fragment id {response['fragment_id']} in place of " \
                    f"{len(fragments) - 1}"
                return None
            data += bytes.fromhex(response["query_response"])
            if not response["more"]:
                return data
            if len(fragments) >= GAS_FRAGMENTS_MAX:
                result["incomplete"] = "more fragments than the fragment id counts"
                return None
            delay = response["comeback_delay"]

    def answer_service_request(self, seconds, tlvs, update_indicator=0):
        """Answers the next GAS Initial Request to this device with the Service Response TLVs
        in an Initial Response without comeback delay: the request's record with its ANQP
        query, and the air's answer to the response."""
        def wanted(raw):
            record = f.parse_gas(raw)
            return record is not None and record["action"] == "initial-request" and \
                record["destination"] == self.mac
        raw = self.wait_frame(wanted, seconds)
        if raw is None:
            return {"request": None}
        record = f.parse_gas(raw)
        query = f.parse_anqp_service(bytes.fromhex(record.get("query_request", "")))
        frame = f.gas_initial_response(record["source"], self.mac, record["dialog_token"],
                                       f.anqp_service_element(update_indicator, tlvs))
        return {"request": record, "query": query, "answer": self.transmit(frame)}

    # Joining a group owner.

    def association_elements(self):
        """The RSN element and the P2P element (Capability, Device Info) of a P2P client's
        Association Request, in hex."""
        return (element(48, RSN_CCMP_PSK) +
                f.p2p_element([self.capability(), self.device_info()])).hex()

    def join(self, bssid, ssid, passphrase, seconds=30, ip_request=False):
        """Joins a group owner's WPA2-PSK group: Authentication, Association with the P2P
        element, and the 4-way handshake with the PMK of the passphrase (asking for an IPv4
        address with ip_request)."""
        result = {"auth": self.auth(bssid)}
        if result["auth"].get("status") != 0:
            return result
        result["assoc"] = self.assoc(bssid, ssid.hex(), self.association_elements())
        if result["assoc"].get("status") != 0:
            return result
        pmk = hashlib.pbkdf2_hmac("sha1", passphrase.encode(), ssid, 4096, 32)
        result["handshake"] = self.handshake(bssid, pmk, element(48, RSN_CCMP_PSK).hex(), seconds,
                                             ip_request)
        return result

    def close(self):
        self.answer_link.close()
        super().close()


def gas_failure(record):
    """What makes a GAS response record unusable (a field that did not fit, a non-zero
    status), or None."""
    if "malformed" in record:
        return f"malformed {record['action']}: {record['malformed']}"
    if record["status"] != 0:
        return f"{record['action']} with status {record['status']}"
    return None


# --- The command line ----------------------------------------------------------------------

def options(words):
    found = {}
    for word in words:
        key, _, value = word.partition("=")
        found[key] = value
    return found


def number(value, default=None):
    return default if value is None else int(value, 0)


def make_device(board_root, name, mac, freq, rest):
    given = options(rest)
    device = P2pDevice(board_root, name, mac, freq,
                       device_name=given.get("name", "air p2p").encode())
    return configured(device, given)


def configured(device, given):
    """The device with the radio's options listen=FREQ and sd=1 applied."""
    if "listen" in given:
        device.listen(int(given["listen"]))
    device.service_discovery = given.get("sd") == "1"
    return device


def action_command(device, arguments):
    peer, subtype, token = arguments[0], int(arguments[1]), int(arguments[2])
    given = options(arguments[3:])
    freq = number(given.get("freq"), device.freq)
    attributes = []
    if "status" in given:
        attributes.append(f.status(int(given["status"])))
    attributes.append(device.capability())
    if "intent" in given:
        attributes.append(f.go_intent(int(given["intent"]), number(given.get("tie"), 0)))
        attributes += [f.config_timeout(), f.listen_channel(device.listen_freq or freq),
                       f.intended_address(device.interface_address), f.channel_list(),
                       f.operating_channel(freq)]
    attributes.append(device.device_info())
    if "group_owner" in given:
        attributes.append(f.group_id(given["group_owner"], given.get("group_ssid", "").encode()))
    wps_elements = b""
    if "password_id" in given:
        wps_elements = f.wps_password_id(int(given["password_id"]))
    elif "methods" in given:
        wps_elements = f.wps_config_methods(int(given["methods"], 0))
    return {"answer": device.send_action(peer, subtype, token, attributes, wps_elements, freq)}


def p2p_command(device, word, arguments):
    if word in air_p2p_invite.COMMANDS:
        return air_p2p_invite.command(device, word, arguments)
    if word == "listen":
        device.listen(None if arguments[0] == "off" else int(arguments[0]))
        return {"ok": True}
    if word == "pump":
        return {"answered": device.pump(float(arguments[0]))}
    if word == "p2p-probe":
        given = options(arguments[1:])
        return {"answers": device.p2p_probe(
            int(arguments[0]), cck={"1": True, "only": "only"}.get(given.get("cck"), False), device=given.get("device_id"),
            ssid=bytes.fromhex(given["ssid"]) if "ssid" in given else f.P2P_WILDCARD_SSID,
            wait=float(given.get("wait", 1.0)))}
    if word == "action":
        return action_command(device, arguments)
    if word == "expect-action":
        subtypes = None if arguments[0] == "any" else {int(arguments[0])}
        record = device.expect_action(subtypes, float(arguments[1]))
        return {"timeout": True} if record is None else {"record": record}
    if word == "gon":
        given = options(arguments[1:])
        return device.go_negotiate(arguments[0], intent=number(given.get("intent"), 3),
                                   tie=number(given.get("tie")),
                                   password_id=number(given.get("password_id"), f.PASSWORD_PBC),
                                   wait=float(given.get("wait", ANSWER_WAIT)))
    if word == "gon-answer":
        given = options(arguments[1:])
        return device.go_answer(float(arguments[0]), intent=number(given.get("intent"), 7),
                                tie=number(given.get("tie")), status=number(given.get("status"), 0),
                                password_id=number(given.get("password_id"), f.PASSWORD_PBC))
    if word == "pd":
        given = options(arguments[2:])
        return {"response": device.provision_discovery(
            arguments[0], int(arguments[1], 0), wait=float(given.get("wait", ANSWER_WAIT)),
            group_owner=given.get("group_owner"),
            group_ssid=given.get("group_ssid", "").encode() or None)}
    if word == "pd-answer":
        given = options(arguments[1:])
        return device.provision_answer(float(arguments[0]), number(given.get("methods")))
    if word == "sd":
        given = options(arguments[2:])
        return {"result": device.service_discovery(
            arguments[0], bytes.fromhex(arguments[1]), number(given.get("update"), 0),
            number(given.get("token")), float(given.get("wait", ANSWER_WAIT)))}
    if word == "sd-answer":
        given = options(arguments[2:])
        return device.answer_service_request(float(arguments[0]), bytes.fromhex(arguments[1]),
                                             number(given.get("update"), 0))
    if word in ("join", "join-ip"):
        bssid, ssid = arguments[:2]
        return device.join(bssid, bytes.fromhex(ssid), " ".join(arguments[2:]),
                           ip_request=word == "join-ip")
    return air_sta.station_command(device, word, arguments)


def listening(devices):
    """Between commands, the devices in Listen read what they hear (and answer Probe
    Requests); the rest is kept for the next command."""
    return {device.link.socket: device.drain for device in devices.values()
            if device.listen_freq is not None}


def main(arguments):
    air_sta.serve(arguments, make_device, p2p_command, listening)


if __name__ == "__main__":
    main(sys.argv[1:])

"""A Wi-Fi Simple Configuration enrollee and registrar, and a driver for wpa-probe's wsc mode.

Written from the Wi-Fi Simple Configuration Technical Specification v2.0 (the registration
protocol M1..M8 with WSC_ACK, WSC_NACK and WSC_Done), over the wire format and keys of
wps_wire.py, whose names it passes on.

The model parties can misbehave on purpose (answer with another password id, carry any
credentials, go on after a wrong password half) so that tests see how a peer refuses them.
A party is driven by handle(op_code, message) -> (result, reply), result 0 done, 1
continue (reply is (op_code, message) or None), 2 failure, as wpa-probe answers; an
enrollee begins with first().
"""
import hmac
import os
import struct

from ap_exchange import Exchange
from wps_wire import *  # noqa: F401,F403 (the model's users take the wire names from here)

# --- The parties ------------------------------------------------------------------------

DEVICE = {"manufacturer": b"wps model", "model_name": b"model", "model_number": b"2",
          "serial_number": b"0001", "device_name": b"model device",
          "primary_device_type": bytes.fromhex("000a0050f2040005")}


def device_attributes(device):
    return (tlv(MANUFACTURER, device["manufacturer"]) + tlv(MODEL_NAME, device["model_name"]) +
            tlv(MODEL_NUMBER, device["model_number"]) +
            tlv(SERIAL_NUMBER, device["serial_number"]) +
            tlv(PRIMARY_DEVICE_TYPE, device["primary_device_type"]) +
            tlv(DEVICE_NAME, device["device_name"]))


class Party:
    """What both roles keep: nonces, keys, the last message, the events of the exchange."""

    def __init__(self, password, mac, uuid):
        self.password = password
        self.mac = mac
        self.uuid = uuid
        self.keys = KeyPair()
        self.enrollee_nonce = self.registrar_nonce = b""
        self.enrollee_public = self.registrar_public = b""
        self.authkey = self.keywrapkey = self.emsk = b""
        self.psk1 = self.psk2 = b""
        self.secret_nonces = os.urandom(32)
        self.last = b""
        self.config_error = 0
        self.refused = None  # the reason of a refusal, for the tests to read
        self.nacks = []  # the WSC_NACKs received, as Attributes

    def derive(self, peer_public, enrollee_mac):
        secret = self.keys.secret(peer_public)
        self.authkey, self.keywrapkey, self.emsk = session_keys(
            secret, self.enrollee_nonce, enrollee_mac, self.registrar_nonce)

    def halves(self):
        self.psk1, self.psk2 = password_halves(self.authkey, self.password)

    def seal(self, body):
        """The message with its Authenticator; kept as the last message."""
        message = body + tlv(AUTHENTICATOR, authenticator(self.authkey, self.last, body))
        self.last = message
        return message

    def checked(self, message):
        """The attributes of an authenticated message, or None."""
        attributes = Attributes(message)
        value = attributes.get(AUTHENTICATOR)
        if value is None or message[-12:-8] != struct.pack(">HH", AUTHENTICATOR, 8):
            return None
        if not hmac.compare_digest(value, authenticator(self.authkey, self.last,
                                                        message[:-12])):
            return None
        return attributes

    def encrypted(self, plain):
        plain += tlv(KEY_WRAP_AUTHENTICATOR, key_wrap_authenticator(self.authkey, plain))
        return tlv(ENCRYPTED_SETTINGS, encrypt_settings(self.keywrapkey, os.urandom(16), plain))

    def opened(self, attributes):
        """The attributes inside Encrypted Settings, or None."""
        value = attributes.get(ENCRYPTED_SETTINGS)
        plain = decrypt_settings(self.keywrapkey, value) if value else None
        if plain is None or len(plain) < 12 or plain[-12:-8] != struct.pack(
                ">HH", KEY_WRAP_AUTHENTICATOR, 8):
            return None
        if not hmac.compare_digest(plain[-8:], key_wrap_authenticator(self.authkey,
                                                                      plain[:-12])):
            return None
        return Attributes(plain)

    def nack(self, error=None):
        if error is not None:
            self.config_error = error
        body = (u8(VERSION, 0x10) + u8(MESSAGE_TYPE, WSC_NACK) +
                tlv(ENROLLEE_NONCE, self.enrollee_nonce) +
                tlv(REGISTRAR_NONCE, self.registrar_nonce) + u16(CONFIG_ERROR, self.config_error) +
                wfa_extension())
        return 1, (OP_NACK, body)

    def refuse(self, reason, error=None):
        self.refused = reason
        return self.nack(error)


class Enrollee(Party):
    """A station (or, with ap_settings, an access point) joining by PIN or push button.

    answer_hashes=False goes on after a registrar's hash did not match (the registrar then
    finds the wrong half); the credentials M8 brings are in self.credentials.
    """

    def __init__(self, pin=None, pbc=False, password_id=None, mac=b"\x02\x00\x00\x00\x77\x01",
                 config_methods=CONFIG_DISPLAY | CONFIG_KEYPAD | CONFIG_PUSHBUTTON,
                 ap_settings=None, check_hashes=True, device=DEVICE):
        password = b"00000000" if pbc else (pin or b"")
        super().__init__(password, mac, uuid_from_mac(mac))
        self.password_id = PW_PUSHBUTTON if pbc else (PW_DEFAULT if password_id is None
                                                       else password_id)
        self.config_methods = config_methods
        self.ap_settings = ap_settings
        self.check_hashes = check_hashes
        self.device = device
        self.credentials = []
        self.m2d = []
        self.done = False

    def first(self):
        self.enrollee_nonce = os.urandom(16)
        self.enrollee_public = self.keys.public
        body = (u8(VERSION, 0x10) + u8(MESSAGE_TYPE, M1) + tlv(UUID_E, self.uuid) +
                tlv(MAC_ADDRESS, self.mac) + tlv(ENROLLEE_NONCE, self.enrollee_nonce) +
                tlv(PUBLIC_KEY, self.enrollee_public) + u16(AUTH_TYPE_FLAGS, 0x0023) +
                u16(ENCR_TYPE_FLAGS, 0x000D) + u8(CONN_TYPE_FLAGS, 1) +
                u16(CONFIG_METHODS, self.config_methods) +
                u8(WPS_STATE, 2 if self.ap_settings else 1) + device_attributes(self.device) +
                u8(RF_BANDS, 1) + u16(0x1002, 0) + u16(DEVICE_PASSWORD_ID, self.password_id) +
                u16(CONFIG_ERROR, 0) + tlv(OS_VERSION, b"\x80\x00\x00\x01") + wfa_extension())
        self.last = body
        return OP_MSG, body

    def handle(self, op_code, message):
        try:
            attributes = Attributes(message)
        except ValueError:
            return 2, None
        if op_code == OP_NACK:
            self.nacks.append(attributes)
            return 2, None
        if op_code == OP_ACK:
            return (0, None) if self.ap_settings and self.done else (2, None)
        if attributes.get(ENROLLEE_NONCE) != self.enrollee_nonce:
            return 2, None
        kind = attributes.number(MESSAGE_TYPE)
        handlers = {M2: self.on_m2, M2D: self.on_m2d, M4: self.on_m4, M6: self.on_m6,
                    M8: self.on_m8}
        if kind not in handlers:
            return 2, None
        return handlers[kind](message, attributes)

    def on_m2d(self, message, attributes):
        self.m2d.append(attributes)
        body = (u8(VERSION, 0x10) + u8(MESSAGE_TYPE, WSC_ACK) +
                tlv(ENROLLEE_NONCE, self.enrollee_nonce) +
                tlv(REGISTRAR_NONCE, attributes.get(REGISTRAR_NONCE) or bytes(16)) +
                wfa_extension())
        if self.ap_settings:
            return self.nack()
        return 1, (OP_ACK, body)

    def on_m2(self, message, attributes):
        self.registrar_nonce = attributes.get(REGISTRAR_NONCE)
        self.registrar_public = attributes.get(PUBLIC_KEY)
        if not self.registrar_nonce or not self.registrar_public:
            return self.refuse("M2 incomplete")
        if attributes.number(DEVICE_PASSWORD_ID) not in (self.password_id, PW_DEFAULT):
            return self.refuse("password id")
        self.derive(self.registrar_public, self.mac)
        if self.checked(message) is None:
            return self.refuse("M2 authenticator")
        self.last = message
        self.halves()
        e_s1, e_s2 = self.secret_nonces[:16], self.secret_nonces[16:]
        body = (u8(VERSION, 0x10) + u8(MESSAGE_TYPE, M3) +
                tlv(REGISTRAR_NONCE, self.registrar_nonce) +
                tlv(E_HASH1, commitment(self.authkey, e_s1, self.psk1, self.enrollee_public,
                                        self.registrar_public)) +
                tlv(E_HASH2, commitment(self.authkey, e_s2, self.psk2, self.enrollee_public,
                                        self.registrar_public)) + wfa_extension())
        return 1, (OP_MSG, self.seal(body))

    def proves(self, attributes, settings, part):
        """The registrar's secret nonce reproduces its hash of this half."""
        snonce = settings.get(R_SNONCE1 if part == 1 else R_SNONCE2)
        expected = self.r_hashes[part - 1]
        psk = self.psk1 if part == 1 else self.psk2
        return snonce is not None and hmac.compare_digest(
            commitment(self.authkey, snonce, psk, self.enrollee_public, self.registrar_public),
            expected)

    def on_m4(self, message, attributes):
        checked = self.checked(message)
        settings = self.opened(attributes) if checked else None
        if settings is None:
            return self.refuse("M4")
        self.r_hashes = (attributes.get(R_HASH1), attributes.get(R_HASH2))
        if not self.proves(attributes, settings, 1) and self.check_hashes:
            return self.refuse("R-Hash1", 18)
        self.last = message
        body = (u8(VERSION, 0x10) + u8(MESSAGE_TYPE, M5) +
                tlv(REGISTRAR_NONCE, self.registrar_nonce) +
                self.encrypted(tlv(E_SNONCE1, self.secret_nonces[:16])) + wfa_extension())
        return 1, (OP_MSG, self.seal(body))

    def on_m6(self, message, attributes):
        checked = self.checked(message)
        settings = self.opened(attributes) if checked else None
        if settings is None:
            return self.refuse("M6")
        if not self.proves(attributes, settings, 2) and self.check_hashes:
            return self.refuse("R-Hash2", 18)
        self.last = message
        plain = tlv(E_SNONCE2, self.secret_nonces[16:])
        if self.ap_settings:
            s = self.ap_settings
            plain += (tlv(SSID, s["ssid"]) + tlv(MAC_ADDRESS, self.mac) +
                      u16(AUTH_TYPE, s["auth"]) + u16(ENCR_TYPE, s["encr"]) +
                      tlv(NETWORK_KEY, s["key"]))
        body = (u8(VERSION, 0x10) + u8(MESSAGE_TYPE, M7) +
                tlv(REGISTRAR_NONCE, self.registrar_nonce) + self.encrypted(plain) +
                wfa_extension())
        return 1, (OP_MSG, self.seal(body))

    def on_m8(self, message, attributes):
        checked = self.checked(message)
        settings = self.opened(attributes) if checked else None
        if settings is None:
            return self.refuse("M8")
        if self.ap_settings:
            self.credentials.append(read_settings(settings))
        else:
            for value in settings.all(CREDENTIAL):
                self.credentials.append(read_settings(Attributes(value)))
        self.done = True
        body = (u8(VERSION, 0x10) + u8(MESSAGE_TYPE, WSC_DONE) +
                tlv(ENROLLEE_NONCE, self.enrollee_nonce) +
                tlv(REGISTRAR_NONCE, self.registrar_nonce) + wfa_extension())
        return 1, (OP_DONE, body)


class Registrar(Party):
    """A registrar (an access point's, or a station's toward an AP enrollee).

    credentials: the Credential attributes M8 carries (built by credential()); with an AP
    enrollee, new_settings (a dict as read_settings gives) go to it in M8, and without
    them the AP's settings in M7 are learned (self.learned) and the exchange ends with
    NACK. answer_id puts another password id into M2.
    """

    def __init__(self, pin=None, pbc=False, mac=b"\x02\x00\x00\x00\x77\x02", credentials=(),
                 new_settings=None, answer_id=None, device=DEVICE):
        super().__init__(b"00000000" if pbc else (pin or b""), mac, uuid_from_mac(mac))
        self.pbc = pbc
        self.has_password = pbc or pin is not None
        self.credentials = list(credentials)
        self.new_settings = new_settings
        self.answer_id = answer_id
        self.device = device
        self.learned = None
        self.done = False

    def handle(self, op_code, message):
        try:
            attributes = Attributes(message)
        except ValueError:
            return 2, None
        if op_code == OP_NACK:
            self.nacks.append(attributes)
        if op_code in (OP_ACK, OP_NACK):
            return 2, None
        kind = attributes.number(MESSAGE_TYPE)
        if kind != M1 and attributes.get(REGISTRAR_NONCE) != self.registrar_nonce:
            return 2, None
        if op_code == OP_DONE:
            if kind != WSC_DONE or attributes.get(ENROLLEE_NONCE) != self.enrollee_nonce:
                return 2, None
            self.done = True
            return 0, None
        handlers = {M1: self.on_m1, M3: self.on_m3, M5: self.on_m5, M7: self.on_m7}
        if kind not in handlers:
            return 2, None
        return handlers[kind](message, attributes)

    def registrar_attributes(self):
        return (u16(AUTH_TYPE_FLAGS, 0x0023) + u16(ENCR_TYPE_FLAGS, 0x000D) +
                u8(CONN_TYPE_FLAGS, 1) + u16(CONFIG_METHODS, CONFIG_DISPLAY | CONFIG_KEYPAD) +
                device_attributes(self.device) + u8(RF_BANDS, 1) + u16(0x1002, 0))

    def on_m1(self, message, attributes):
        self.enrollee_nonce = attributes.get(ENROLLEE_NONCE)
        self.enrollee_public = attributes.get(PUBLIC_KEY)
        self.enrollee_mac = attributes.get(MAC_ADDRESS)
        self.enrollee_uuid = attributes.get(UUID_E)
        self.m1 = attributes
        self.registrar_nonce = os.urandom(16)
        self.last = message
        if not self.has_password:
            body = (u8(VERSION, 0x10) + u8(MESSAGE_TYPE, M2D) +
                    tlv(ENROLLEE_NONCE, self.enrollee_nonce) +
                    tlv(REGISTRAR_NONCE, self.registrar_nonce) + tlv(UUID_R, self.uuid) +
                    self.registrar_attributes() + u16(CONFIG_ERROR, 0) +
                    tlv(OS_VERSION, b"\x80\x00\x00\x01") + wfa_extension())
            return 1, (OP_MSG, body)
        self.registrar_public = self.keys.public
        self.derive(self.enrollee_public, self.enrollee_mac)
        self.halves()
        password_id = attributes.number(DEVICE_PASSWORD_ID)
        if self.answer_id is not None:
            password_id = self.answer_id
        body = (u8(VERSION, 0x10) + u8(MESSAGE_TYPE, M2) +
                tlv(ENROLLEE_NONCE, self.enrollee_nonce) +
                tlv(REGISTRAR_NONCE, self.registrar_nonce) + tlv(UUID_R, self.uuid) +
                tlv(PUBLIC_KEY, self.registrar_public) + self.registrar_attributes() +
                u16(CONFIG_ERROR, 0) + u16(DEVICE_PASSWORD_ID, password_id) +
                tlv(OS_VERSION, b"\x80\x00\x00\x01") + wfa_extension())
        return 1, (OP_MSG, self.seal(body))

    def on_m3(self, message, attributes):
        if self.checked(message) is None:
            return self.refuse("M3 authenticator")
        self.e_hashes = (attributes.get(E_HASH1), attributes.get(E_HASH2))
        self.last = message
        r_s1, r_s2 = self.secret_nonces[:16], self.secret_nonces[16:]
        body = (u8(VERSION, 0x10) + u8(MESSAGE_TYPE, M4) +
                tlv(ENROLLEE_NONCE, self.enrollee_nonce) +
                tlv(R_HASH1, commitment(self.authkey, r_s1, self.psk1, self.enrollee_public,
                                        self.registrar_public)) +
                tlv(R_HASH2, commitment(self.authkey, r_s2, self.psk2, self.enrollee_public,
                                        self.registrar_public)) +
                self.encrypted(tlv(R_SNONCE1, r_s1)) + wfa_extension())
        return 1, (OP_MSG, self.seal(body))

    def proves(self, settings, part):
        snonce = settings.get(E_SNONCE1 if part == 1 else E_SNONCE2)
        psk = self.psk1 if part == 1 else self.psk2
        return snonce is not None and hmac.compare_digest(
            commitment(self.authkey, snonce, psk, self.enrollee_public, self.registrar_public),
            self.e_hashes[part - 1])

    def on_m5(self, message, attributes):
        settings = self.opened(attributes) if self.checked(message) else None
        if settings is None or not self.proves(settings, 1):
            return self.refuse("E-Hash1", 18)
        self.last = message
        body = (u8(VERSION, 0x10) + u8(MESSAGE_TYPE, M6) +
                tlv(ENROLLEE_NONCE, self.enrollee_nonce) +
                self.encrypted(tlv(R_SNONCE2, self.secret_nonces[16:])) + wfa_extension())
        return 1, (OP_MSG, self.seal(body))

    def on_m7(self, message, attributes):
        settings = self.opened(attributes) if self.checked(message) else None
        if settings is None or not self.proves(settings, 2):
            return self.refuse("E-Hash2", 18)
        self.last = message
        ap_enrollee = self.m1.number(WPS_STATE) == 2 and settings.get(SSID) is not None
        if ap_enrollee:
            self.learned = read_settings(settings)
            if self.new_settings is None:
                return self.nack(0)
            s = self.new_settings
            plain = (u8(NETWORK_INDEX, 1) + tlv(SSID, s["ssid"]) + u16(AUTH_TYPE, s["auth"]) +
                     u16(ENCR_TYPE, s["encr"]) + tlv(NETWORK_KEY, s["key"]) +
                     tlv(MAC_ADDRESS, self.enrollee_mac))
        else:
            plain = b"".join(self.credentials)
        body = (u8(VERSION, 0x10) + u8(MESSAGE_TYPE, M8) +
                tlv(ENROLLEE_NONCE, self.enrollee_nonce) + self.encrypted(plain) +
                wfa_extension())
        return 1, (OP_MSG, self.seal(body))


def relay(receiver, sender, op_code, message, limit=24):
    """Gives the message to the receiver, its answer to the sender, and so on until a side
    answers with something other than "continue"; returns the names of the messages that
    went, then "=R" with the last result (or "none" when a side had nothing to send)."""
    sides, turn, trace = (receiver, sender), 0, []
    for _ in range(limit):
        trace.append(message_name(op_code, message))
        result, reply = sides[turn % 2].handle(op_code, message)
        if result != 1:
            trace.append(f"={result}")
            return trace
        if reply is None:
            trace.append("none")
            return trace
        op_code, message = reply
        turn += 1
    return trace + ["..."]


def converse(enrollee, registrar):
    """A whole exchange from the enrollee's first message (see relay)."""
    op_code, message = enrollee.first()
    return relay(registrar, enrollee, op_code, message)


def replace_attribute(message, attr_type, value):
    """The message with the first attribute of that type given another value (None: left
    out)."""
    out, position = b"", 0
    replaced = False
    while position < len(message):
        found, length = struct.unpack_from(">HH", message, position)
        whole = message[position:position + 4 + length]
        if found == attr_type and not replaced:
            whole = b"" if value is None else tlv(attr_type, value)
            replaced = True
        out += whole
        position += 4 + length
    return out


# --- wpa-probe's wsc mode ---------------------------------------------------------------

class ProbeWsc:
    """wpa-probe wsc ROLE OPTIONS, driven over its pipes as a party of an exchange.

    Lines it prints besides results and messages (events, credentials) collect in
    self.notes; cred() reads the credential lines.
    """

    def __init__(self, program, role, *options, timeout=60):
        from fixture_process import FixtureProcess
        self.process = FixtureProcess([program, "wsc", role, *options], environment=None,
                                      timeout=timeout)
        self.role = role
        self.notes = []

    def stop(self):
        self.process.stop()

    def _lines_until(self, prefix):
        """The next line starting with prefix; lines before it go to notes."""
        mark = len(self.process.seen)
        line = self.process.wait_for(prefix)
        self.notes.extend(self.process.seen[mark:-1])
        return line

    def _message(self):
        line = self._lines_until("msg ")
        if line == "msg none":
            return None
        _, op_code, data = line.split(" ", 2)
        return int(op_code), bytes.fromhex(data)

    def first(self):
        return self._message()

    def handle(self, op_code, message):
        self.process.command(f"{op_code} {message.hex()}")
        result = int(self._lines_until("result ").split()[1])
        return result, (self._message() if result == 1 else None)

    def command(self, text, answer):
        """A registrar command; returns its answer line."""
        self.process.command(text)
        return self._lines_until(answer)

    def elements(self):
        """The registrar's last Beacon and Probe Response elements."""
        self.process.command("elements")
        beacon = self._lines_until("beacon ").split(" ", 1)[1]
        probe_response = self._lines_until("proberesp ").split(" ", 1)[1]
        return bytes.fromhex(beacon), bytes.fromhex(probe_response)

    def sync(self):
        """Waits until every line of what was sent so far has come (an unknown word)."""
        self._lines_until("error sync")

    def creds(self):
        """The credential lines seen so far, as dicts of their fields."""
        found = []
        for line in self.notes:
            if line.startswith("cred "):
                found.append(dict(field.split("=", 1) for field in line.split()[1:]))
        return found

    def events(self):
        return [line[len("event "):] for line in self.notes if line.startswith("event ")]


# --- An EAP-WSC server behind an 802.1X authenticator -----------------------------------

ETH_P_PAE = 0x888E
PAE_GROUP = bytes.fromhex("0180c2000003")
WFA_EXPANDED = b"\xfe\x00\x37\x2a\x00\x00\x00\x01"
OP_START, OP_FRAG_ACK = 1, 6
FLAG_MORE, FLAG_LENGTH = 0x01, 0x02
ENROLLEE_IDENTITY = b"WFA-SimpleConfig-Enrollee-1-0"


class EapWscServer:
    """The access point's end of EAP-WSC on a packet socket (RFC 3748 expanded type, vendor
    0x372A type 1): Identity, WSC_Start, the model registrar's messages cut at fragment_size
    and the peer's put together (each fragment acknowledged with WSC_FRAG_ACK both ways), and
    EAP-Failure after WSC_Done or WSC_NACK. Every step is written to report(line):
    "identity TEXT", "rx OP FLAGS LENGTH", "tx OP FLAGS LENGTH", "msg NAME" for each whole
    message, "end REASON"."""

    def __init__(self, interface, registrar, fragment_size=1400, report=print, station=None,
                 exchange=None):
        """With station (its address as bytes) the server speaks only with it, from the
        interface's own address (an access point's authenticator); else with whoever sends
        EAPOL-Start. With exchange (ap_exchange.py's), its frames go out under it."""
        import socket
        kind = socket.SOCK_RAW if station else socket.SOCK_DGRAM
        self.socket = socket.socket(socket.AF_PACKET, kind, socket.htons(ETH_P_PAE))
        self.socket.bind((interface, ETH_P_PAE))
        self.station = station
        self.own = self.socket.getsockname()[4][:6]
        self.interface = interface
        self.registrar = registrar
        self.fragment_size = fragment_size
        self.report = report
        self.identifier = 0
        self.peer = None
        self.exchange = exchange or Exchange()

    def send_eap(self, code, payload=b""):
        self.identifier = (self.identifier + 1) % 256
        packet = struct.pack(">BBH", code, self.identifier, 4 + len(payload)) + payload
        frame = struct.pack(">BBH", 2, 0, len(packet)) + packet
        with self.exchange.sending():
            if self.station:
                self.socket.send(self.station + self.own + struct.pack(">H", ETH_P_PAE) + frame)
            else:
                self.socket.sendto(frame, (self.interface, ETH_P_PAE, 0, 0,
                                           self.peer or PAE_GROUP))

    def send_wsc(self, op_code, flags, data, total=None):
        body = bytes([op_code, flags])
        if flags & FLAG_LENGTH:
            body += struct.pack(">H", total)
        self.report(f"tx {op_code} {flags} {len(data)}")
        self.send_eap(1, WFA_EXPANDED + body + data)

    def receive(self, timeout=30, start=False):
        """The next EAP Response with this identifier: (type data), or None. With start, the
        next EAPOL-Start instead (b"")."""
        import select
        while True:
            ready, _, _ = select.select([self.socket], [], [], timeout)
            if not ready:
                return None
            frame, address = self.socket.recvfrom(4096)
            if address[2] == 4:  # outgoing
                continue
            if self.station:
                if frame[6:12] != self.station:
                    continue
                frame, address = frame[14:], address[:4] + (self.station,)
            if len(frame) < 4:
                continue
            if start and frame[1] == 1:
                self.peer = address[4][:6]
                return b""
            if start or frame[1] != 0 or len(frame) < 8:
                continue
            code, identifier, length = struct.unpack_from(">BBH", frame, 4)
            if code != 2 or identifier != self.identifier:
                continue
            self.peer = address[4][:6]
            return frame[8:4 + length]

    def send_message(self, op_code, message):
        """Sends a whole message in fragments; the peer's response to its last fragment."""
        sent = 0
        while True:
            remaining = len(message) - sent
            flags, length = 0, remaining
            if 2 + remaining > self.fragment_size:
                flags, length = FLAG_MORE, self.fragment_size - 2
                if sent == 0:
                    flags, length = FLAG_MORE | FLAG_LENGTH, length - 2
            self.send_wsc(op_code, flags, message[sent:sent + length], len(message))
            sent += length
            response = self.receive()
            if response is None or sent == len(message):
                return response
            if response[:8] != WFA_EXPANDED or response[8] != OP_FRAG_ACK:
                return None
            self.report(f"rx {OP_FRAG_ACK} 0 0")

    def receive_message(self, response):
        """Puts the peer's message together from its first fragment: (op code, message)."""
        message = b""
        while True:
            if response is None or response[:8] != WFA_EXPANDED or len(response) < 10:
                return None, None
            op_code, flags = response[8], response[9]
            data = response[12:] if flags & FLAG_LENGTH else response[10:]
            self.report(f"rx {op_code} {flags} {len(data)}")
            message += data
            if not flags & FLAG_MORE:
                return op_code, message
            self.report(f"tx {OP_FRAG_ACK} 0 0")
            self.send_eap(1, WFA_EXPANDED + bytes([OP_FRAG_ACK, 0]))
            response = self.receive()

    def serve(self):
        """One authentication from EAPOL-Start to EAP-Failure."""
        if self.receive(start=True) is None:
            self.report("end no start")
            return
        self.send_eap(1, b"\x01")
        identity = self.receive()
        if identity is None or identity[:1] != b"\x01":
            self.report("end no identity")
            return
        self.report(f"identity {identity[1:].decode(errors='replace')}")
        self.send_wsc(OP_START, 0, b"")
        response = self.receive()
        for _ in range(40):
            op_code, message = self.receive_message(response)
            if op_code is None:
                self.report("end peer silent")
                return
            self.report(f"msg {message_name(op_code, message)}")
            result, reply = self.registrar.handle(op_code, message)
            if op_code in (OP_DONE, OP_NACK) or result != 1 or reply is None:
                self.send_eap(4)
                self.report(f"end result={result}")
                return
            self.report(f"msg {message_name(*reply)}")
            response = self.send_message(*reply)
        self.report("end too long")


def serve_main(argv):
    """wps_model.py serve PORT [--pin PIN | --pbc] [--fragment-size N]
    [--credential SSID_HEX,AUTH,ENCR,KEY_HEX ...]: one EAP-WSC authentication on PORT."""
    import argparse
    import sys
    parser = argparse.ArgumentParser()
    parser.add_argument("port")
    parser.add_argument("--pin")
    parser.add_argument("--pbc", action="store_true")
    parser.add_argument("--fragment-size", type=int, default=1400)
    parser.add_argument("--credential", action="append", default=[])
    options = parser.parse_args(argv)
    credentials = []
    for text in options.credential:
        ssid, auth, encr, key = text.split(",")
        credentials.append(credential(bytes.fromhex(ssid), int(auth, 0), int(encr, 0),
                                      bytes.fromhex(key)))
    registrar = Registrar(pin=options.pin.encode() if options.pin else None, pbc=options.pbc,
                          credentials=credentials)

    def report(line):
        print(line, flush=True)

    server = EapWscServer(options.port, registrar, options.fragment_size, report)
    report("ready")
    server.serve()
    sys.stdout.flush()


if __name__ == "__main__":
    import sys
    if len(sys.argv) > 1 and sys.argv[1] == "serve":
        serve_main(sys.argv[2:])

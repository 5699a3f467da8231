"""A Wi-Fi Simple Configuration enrollee and registrar, and a driver for wpa-probe's wsc mode.

Written from the Wi-Fi Simple Configuration Technical Specification v2.0: the attribute
list (type, length, value, big-endian), the registration protocol M1..M8 with WSC_ACK,
WSC_NACK and WSC_Done, the key derivation (DHKey, KDK, the KDF with its "Wi-Fi Easy and
Secure Key Derivation" label giving AuthKey, KeyWrapKey and EMSK), the device password
halves PSK1/PSK2, the commitment hashes E-Hash/R-Hash, the Authenticator over consecutive
messages and the Key Wrap Authenticator, and Encrypted Settings (a random IV and
AES-128-CBC with PKCS#5 padding). Diffie-Hellman uses the 1536-bit MODP group of RFC 3526.
Crypto comes from hashlib and hmac, and from python3-cryptography (Diffie-Hellman,
AES-128-CBC); run with Debian's /usr/bin/python3.

The model parties can misbehave on purpose (answer with another password id, carry any
credentials, go on after a wrong password half) so that tests see how a peer refuses them.
A party is driven by handle(op_code, message) -> (result, reply), result 0 done, 1
continue (reply is (op_code, message) or None), 2 failure, as wpa-probe answers; an
enrollee begins with first().
"""
import hashlib
import hmac
import os
import struct

from cryptography.hazmat.primitives.asymmetric import dh
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

# Op codes of the EAP-WSC transport.
OP_ACK, OP_NACK, OP_MSG, OP_DONE = 2, 3, 4, 5

# Message types.
M1, M2, M2D, M3, M4, M5, M6, M7, M8 = 4, 5, 6, 7, 8, 9, 10, 11, 12
WSC_ACK, WSC_NACK, WSC_DONE = 13, 14, 15

# Attribute types.
AUTH_TYPE = 0x1003
AUTH_TYPE_FLAGS = 0x1004
AUTHENTICATOR = 0x1005
CONFIG_METHODS = 0x1008
CONFIG_ERROR = 0x1009
CONN_TYPE_FLAGS = 0x100D
CREDENTIAL = 0x100E
ENCR_TYPE = 0x100F
ENCR_TYPE_FLAGS = 0x1010
DEVICE_NAME = 0x1011
DEVICE_PASSWORD_ID = 0x1012
E_HASH1, E_HASH2 = 0x1014, 0x1015
E_SNONCE1, E_SNONCE2 = 0x1016, 0x1017
ENCRYPTED_SETTINGS = 0x1018
ENROLLEE_NONCE = 0x101A
KEY_WRAP_AUTHENTICATOR = 0x101E
MAC_ADDRESS = 0x1020
MANUFACTURER = 0x1021
MESSAGE_TYPE = 0x1022
MODEL_NAME = 0x1023
MODEL_NUMBER = 0x1024
NETWORK_INDEX = 0x1026
NETWORK_KEY = 0x1027
NETWORK_KEY_INDEX = 0x1028
OS_VERSION = 0x102D
PUBLIC_KEY = 0x1032
REGISTRAR_NONCE = 0x1039
REQUEST_TYPE = 0x103A
RESPONSE_TYPE = 0x103B
RF_BANDS = 0x103C
R_HASH1, R_HASH2 = 0x103D, 0x103E
R_SNONCE1, R_SNONCE2 = 0x103F, 0x1040
SELECTED_REGISTRAR = 0x1041
SERIAL_NUMBER = 0x1042
WPS_STATE = 0x1044
SSID = 0x1045
UUID_E, UUID_R = 0x1047, 0x1048
VENDOR_EXTENSION = 0x1049
VERSION = 0x104A
SELECTED_REGISTRAR_CONFIG_METHODS = 0x1053
PRIMARY_DEVICE_TYPE = 0x1054
AP_SETUP_LOCKED = 0x1057

WFA_VENDOR_ID = b"\x00\x37\x2a"
WFA_VERSION2, WFA_AUTHORIZED_MACS, WFA_REQUEST_TO_ENROLL = 0, 1, 3

# Authentication and encryption types, config methods, password ids.
AUTH_OPEN, AUTH_WPAPSK, AUTH_WPA2PSK = 0x0001, 0x0002, 0x0020
ENCR_NONE, ENCR_WEP, ENCR_TKIP, ENCR_AES = 0x0001, 0x0002, 0x0004, 0x0008
CONFIG_DISPLAY, CONFIG_PUSHBUTTON, CONFIG_KEYPAD = 0x0008, 0x0080, 0x0100
PW_DEFAULT, PW_MACHINE_SPECIFIED, PW_PUSHBUTTON = 0, 2, 4

# RFC 3526, 1536-bit MODP group (group 5), generator 2.
PRIME_1536 = int(
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22"
    "514A08798E3404DDEF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6"
    "F44C42E9A637ED6B0BFF5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3D"
    "C2007CB8A163BF0598DA48361C55D39A69163FA8FD24CF5F83655D23DCA3AD961C62F356208552BB"
    "9ED529077096966D670C354E4ABC9804F1746C08CA237327FFFFFFFFFFFFFFFF", 16)
PUBLIC_KEY_LENGTH = 192
KDF_LABEL = b"Wi-Fi Easy and Secure Key Derivation"
# The namespace of MAC-derived UUIDs.
UUID_NAMESPACE = bytes.fromhex("526480f8c99b4be5a65558ed5f5d6084")


# --- Attributes -------------------------------------------------------------------------

def tlv(attr_type, value):
    return struct.pack(">HH", attr_type, len(value)) + value


def u8(attr_type, value):
    return tlv(attr_type, bytes([value]))


def u16(attr_type, value):
    return tlv(attr_type, struct.pack(">H", value))


def wfa_extension(request_to_enroll=False, authorized_macs=()):
    body = WFA_VERSION2.to_bytes(1, "big") + b"\x01\x20"
    if request_to_enroll:
        body += bytes([WFA_REQUEST_TO_ENROLL, 1, 1])
    if authorized_macs:
        macs = b"".join(authorized_macs)
        body += bytes([WFA_AUTHORIZED_MACS, len(macs)]) + macs
    return tlv(VENDOR_EXTENSION, WFA_VENDOR_ID + body)


class Attributes:
    """A received attribute list in order; ValueError when it does not parse."""

    def __init__(self, data):
        self.items = []
        position = 0
        while position < len(data):
            if len(data) - position < 4:
                raise ValueError("short attribute header")
            attr_type, length = struct.unpack_from(">HH", data, position)
            if position + 4 + length > len(data):
                raise ValueError("attribute past the end")
            self.items.append((attr_type, data[position + 4:position + 4 + length]))
            position += 4 + length

    def get(self, attr_type):
        for found, value in self.items:
            if found == attr_type:
                return value
        return None

    def all(self, attr_type):
        return [value for found, value in self.items if found == attr_type]

    def number(self, attr_type):
        value = self.get(attr_type)
        return None if value is None else int.from_bytes(value, "big")

    def wfa(self, element):
        """A subelement of the Wi-Fi Alliance vendor extension, or None."""
        for value in self.all(VENDOR_EXTENSION):
            if value[:3] != WFA_VENDOR_ID:
                continue
            body, position = value[3:], 0
            while position + 2 <= len(body):
                found, length = body[position], body[position + 1]
                if found == element:
                    return body[position + 2:position + 2 + length]
                position += 2 + length
        return None


def message_type(message):
    try:
        return Attributes(message).number(MESSAGE_TYPE)
    except ValueError:
        return None


def message_name(op_code, message):
    if op_code == OP_ACK:
        return "ACK"
    if op_code == OP_NACK:
        return "NACK"
    if op_code == OP_DONE:
        return "Done"
    names = {M1: "M1", M2: "M2", M2D: "M2D", M3: "M3", M4: "M4", M5: "M5", M6: "M6", M7: "M7",
             M8: "M8"}
    return names.get(message_type(message), "?")


def credential(ssid, auth, encr, key, mac=b"\x02\x00\x00\x00\x00\x01", key_index=None):
    """A Credential attribute (the network settings inside M8)."""
    body = u8(NETWORK_INDEX, 1) + tlv(SSID, ssid) + u16(AUTH_TYPE, auth) + u16(ENCR_TYPE, encr)
    if key_index is not None:
        body += u8(NETWORK_KEY_INDEX, key_index)
    body += tlv(NETWORK_KEY, key) + tlv(MAC_ADDRESS, mac)
    return tlv(CREDENTIAL, body)


def read_settings(attributes):
    """Network settings (a credential's, or an AP's in M7) as a dict."""
    return {"ssid": attributes.get(SSID), "auth": attributes.number(AUTH_TYPE),
            "encr": attributes.number(ENCR_TYPE), "key": attributes.get(NETWORK_KEY),
            "mac": attributes.get(MAC_ADDRESS)}


# --- Keys -------------------------------------------------------------------------------

def kdf(key, label, bits):
    """HMAC-SHA-256 in counter mode: i, the label, the length in bits (both 32-bit)."""
    out, counter = b"", 1
    while len(out) * 8 < bits:
        out += hmac.new(key, struct.pack(">I", counter) + label + struct.pack(">I", bits),
                        hashlib.sha256).digest()
        counter += 1
    return out[:bits // 8]


def session_keys(secret, enrollee_nonce, enrollee_mac, registrar_nonce):
    """AuthKey, KeyWrapKey and EMSK from the Diffie-Hellman secret."""
    dhkey = hashlib.sha256(secret.rjust(PUBLIC_KEY_LENGTH, b"\x00")).digest()
    kdk = hmac.new(dhkey, enrollee_nonce + enrollee_mac + registrar_nonce,
                   hashlib.sha256).digest()
    keys = kdf(kdk, KDF_LABEL, 640)
    return keys[:32], keys[32:48], keys[48:]


def password_halves(authkey, password):
    """PSK1 and PSK2 from the first and second half of the device password."""
    first = (len(password) + 1) // 2
    return (hmac.new(authkey, password[:first], hashlib.sha256).digest()[:16],
            hmac.new(authkey, password[first:], hashlib.sha256).digest()[:16])


def commitment(authkey, secret_nonce, psk, enrollee_public, registrar_public):
    """E-Hash or R-Hash."""
    return hmac.new(authkey, secret_nonce + psk + enrollee_public + registrar_public,
                    hashlib.sha256).digest()


def encrypt_settings(keywrapkey, iv, plain):
    pad = 16 - len(plain) % 16
    encryptor = Cipher(algorithms.AES(keywrapkey), modes.CBC(iv)).encryptor()
    return iv + encryptor.update(plain + bytes([pad]) * pad) + encryptor.finalize()


def decrypt_settings(keywrapkey, value):
    """The plaintext, or None for a bad length or padding."""
    if len(value) < 32 or len(value) % 16:
        return None
    decryptor = Cipher(algorithms.AES(keywrapkey), modes.CBC(value[:16])).decryptor()
    plain = decryptor.update(value[16:]) + decryptor.finalize()
    pad = plain[-1]
    if pad < 1 or pad > 16 or plain[-pad:] != bytes([pad]) * pad:
        return None
    return plain[:-pad]


def authenticator(authkey, previous, current):
    return hmac.new(authkey, previous + current, hashlib.sha256).digest()[:8]


def key_wrap_authenticator(authkey, data):
    return hmac.new(authkey, data, hashlib.sha256).digest()[:8]


def uuid_from_mac(mac):
    """The name-based UUID of a MAC address in the WPS namespace: SHA-1 of the namespace
    and the address, version 5, variant 10."""
    digest = bytearray(hashlib.sha1(UUID_NAMESPACE + mac).digest()[:16])
    digest[6] = (digest[6] & 0x0F) | 0x50
    digest[8] = (digest[8] & 0x3F) | 0x80
    return bytes(digest)


class KeyPair:
    """A fresh Diffie-Hellman key pair in group 5."""
    parameters = dh.DHParameterNumbers(PRIME_1536, 2).parameters()

    def __init__(self):
        self.private = self.parameters.generate_private_key()
        self.public = self.private.public_key().public_numbers().y.to_bytes(
            PUBLIC_KEY_LENGTH, "big")

    def secret(self, peer_public):
        peer = dh.DHPublicNumbers(int.from_bytes(peer_public, "big"),
                                  self.parameters.parameter_numbers()).public_key()
        return self.private.exchange(peer)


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

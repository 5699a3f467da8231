"""The wire format and keys of Wi-Fi Simple Configuration, for wps_model.py.

Written from the Wi-Fi Simple Configuration Technical Specification v2.0: the attribute
list (type, length, value, big-endian) with its type numbers, the Wi-Fi Alliance vendor
extension, the key derivation (DHKey, KDK, the KDF with its "Wi-Fi Easy and Secure Key
Derivation" label giving AuthKey, KeyWrapKey and EMSK), the device password halves
PSK1/PSK2, the commitment hashes E-Hash/R-Hash, the Authenticator and the Key Wrap
Authenticator, Encrypted Settings (a random IV and AES-128-CBC with PKCS#5 padding), and the
MAC-derived UUID. Diffie-Hellman uses the 1536-bit MODP group of RFC 3526. Crypto comes from
hashlib and hmac, and from python3-cryptography; run with Debian's /usr/bin/python3.
"""
import hashlib
import hmac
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

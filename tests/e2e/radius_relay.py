"""An IEEE 802.1X authenticator for the tests: EAPOL on one port, EAP carried to a RADIUS
server (freeradius on the switch's loopback).

    radius_relay.py PORT [--bridge BRIDGE] [--server HOST:PORT] [--secret TEXT]
                         [--rc4-keys] [--leap USER:PASSWORD] [--otp USER:OTP]
                         [--mschapv2-retry USER:PASSWORD] [--garbage] [--spoof-failure]

It listens for EAPOL (0x888E) and for RSN pre-authentication (0x88C7, EAPOL frames sent to
the port's own address; once the port is in BRIDGE they come up through the bridge, as an
access point's arrive over its distribution system) and answers on the port, with the
ethertype the supplicant last used. It answers
EAPOL-Start with EAP-Request/Identity and forwards every EAP packet of the supplicant, of any code (LEAP's peer challenge is an EAP-Request), as an Access-Request:
EAP-Message cut at 253 bytes, Message-Authenticator, State, User-Name, NAS-Port-Type 15
(Ethernet), Framed-MTU 1400. Access-Challenge EAP-Messages go back as EAPOL; on Access-Accept
or Access-Reject the final EAP packet goes back, and an Accept's MS-MPPE keys (RFC 2548) are
printed. With --bridge the port is controlled: PORT joins BRIDGE on success and leaves it on
logoff or failure.

Models for what freeradius lacks: --leap (the AP side of LEAP), --otp (EAP-OTP), and
--mschapv2-retry (an MS-CHAPv2 server that fails the first response with "E=691 R=1" and a new
challenge, and takes the retry). --rc4-keys sends RC4 EAPOL-Key frames after a success: a
broadcast key with a flipped signature bit, a good broadcast key, a unicast key with a stale
replay counter and a good unicast key. --garbage sends bad frames first (EAPOL under 4 bytes,
a length beyond the frame, an unknown EAP code, a Notification with control bytes, a server
looping past 50 rounds), then authenticates as usual.

Lines printed: "ready", "start", "identity NAME", "accept", "reject", "mppe recv=HEX send=HEX",
"leap session=HEX", "key unicast=U idx=N key=HEX", "logoff", "port open", "port closed",
"spoofed failure".
Runs with Debian's python3 until SIGTERM.
"""
import argparse
import hashlib
import hmac
import os
import select
import signal
import socket
import struct
import subprocess
import sys

import eap_models

ETH_P_PAE = 0x888E
ETH_P_PREAUTH = 0x88C7
SPOOFED_SOURCE = bytes.fromhex("02deadbeef01")
EAPOL_EAP, EAPOL_START, EAPOL_LOGOFF, EAPOL_KEY = 0, 1, 2, 3
EAP_REQUEST, EAP_RESPONSE, EAP_SUCCESS, EAP_FAILURE = 1, 2, 3, 4
TYPE_IDENTITY, TYPE_NOTIFICATION, TYPE_OTP, TYPE_LEAP, TYPE_MSCHAPV2 = 1, 2, 5, 17, 26
RADIUS_ACCESS_REQUEST, RADIUS_ACCEPT, RADIUS_REJECT, RADIUS_CHALLENGE = 1, 2, 3, 11
ATTR_USER_NAME, ATTR_FRAMED_MTU, ATTR_STATE, ATTR_VENDOR = 1, 12, 24, 26
ATTR_NAS_PORT_TYPE, ATTR_EAP_MESSAGE, ATTR_MESSAGE_AUTHENTICATOR = 61, 79, 80
VENDOR_MICROSOFT, MS_MPPE_SEND_KEY, MS_MPPE_RECV_KEY = 311, 16, 17


def say(text):
    print(text, flush=True)


def eap(code, identifier, type_=None, payload=b""):
    body = (bytes([type_]) if type_ is not None else b"") + payload
    return struct.pack("!BBH", code, identifier, 4 + len(body)) + body


def rc4(key, data):
    """RC4 of its own: the key of an EAPOL-Key frame is its IV and the 32-byte encryption key
    (48 bytes after a 64-byte MSK), longer than the cryptography package takes."""
    state = list(range(256))
    j = 0
    for i in range(256):
        j = (j + state[i] + key[i % len(key)]) % 256
        state[i], state[j] = state[j], state[i]
    i = j = 0
    out = bytearray()
    for byte in data:
        i = (i + 1) % 256
        j = (j + state[i]) % 256
        state[i], state[j] = state[j], state[i]
        out.append(byte ^ state[(state[i] + state[j]) % 256])
    return bytes(out)


def mppe_decrypt(value, secret, authenticator):
    """RFC 2548 2.4.2: the salt, then the string in 16-byte blocks; the first byte of the
    plain text is the key's length."""
    salt, cipher = value[:2], value[2:]
    plain, previous = b"", authenticator + salt
    for offset in range(0, len(cipher), 16):
        block = cipher[offset:offset + 16]
        pad = hashlib.md5(secret + previous).digest()
        plain += bytes(a ^ b for a, b in zip(block, pad))
        previous = block
    return plain[1:1 + plain[0]]


class Radius:
    def __init__(self, server, secret):
        host, port = server.rsplit(":", 1)
        self.address = (host, int(port))
        self.secret = secret
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.identifier = 0

    def exchange(self, attributes):
        """One Access-Request: the answer's code, attributes and the request authenticator."""
        self.identifier = (self.identifier + 1) % 256
        authenticator = os.urandom(16)
        body = b"".join(struct.pack("!BB", kind, 2 + len(value)) + value
                        for kind, value in attributes)
        body += struct.pack("!BB", ATTR_MESSAGE_AUTHENTICATOR, 18) + b"\0" * 16
        header = struct.pack("!BBH", RADIUS_ACCESS_REQUEST, self.identifier, 20 + len(body))
        packet = header + authenticator + body
        signature = hmac.new(self.secret, packet, "md5").digest()
        packet = packet[:-16] + signature
        for _ in range(5):
            self.sock.sendto(packet, self.address)
            ready, _, _ = select.select([self.sock], [], [], 3)
            if not ready:
                continue
            answer = self.sock.recv(4096)
            if len(answer) < 20 or answer[1] != self.identifier:
                continue
            expected = hashlib.md5(answer[:4] + authenticator + answer[20:] + self.secret)
            if expected.digest() != answer[4:20]:
                continue
            return answer[0], self.parse(answer[20:]), authenticator
        raise RuntimeError("the RADIUS server does not answer")

    @staticmethod
    def parse(data):
        attributes = []
        while len(data) >= 2 and data[1] >= 2:
            attributes.append((data[0], data[2:data[1]]))
            data = data[data[1]:]
        return attributes


class Relay:
    def __init__(self, options):
        self.options = options
        self.port = options.port
        self.sockets = {}  # the port's, by ethertype: what is sent goes out there
        self.listening = []  # (socket, ethertype) pairs read
        for ethertype in (ETH_P_PAE, ETH_P_PREAUTH):
            self.sockets[ethertype] = self.listen(self.port, ethertype)
        if options.bridge:
            self.listen(options.bridge, ETH_P_PREAUTH)
        self.ethertype = ETH_P_PAE  # the one the supplicant last used
        self.sock = self.sockets[ETH_P_PAE]
        self.radius = Radius(options.server, options.secret.encode())
        self.supplicant = None
        self.identifier = 0
        self.state = None
        self.identity = b""
        self.model = None  # the local model running this authentication
        self.model_data = {}
        self.replay = 0
        self.garbage_pending = options.garbage
        if options.bridge:
            # A port left open by an earlier authenticator closes first.
            subprocess.run(["ip", "link", "set", self.port, "nomaster"], check=True)

    # EAPOL.
    def send_eapol(self, kind, body=b"", version=2, length=None):
        length = len(body) if length is None else length
        frame = struct.pack("!BBH", version, kind, length) + body
        self.sock.sendto(frame, (self.port, self.ethertype, 0, 0, self.supplicant))

    def send_eap(self, packet):
        self.send_eapol(EAPOL_EAP, packet)

    def next_id(self):
        self.identifier = (self.identifier + 1) % 256
        return self.identifier

    def set_port(self, open_):
        if not self.options.bridge:
            return
        if open_:
            subprocess.run(["ip", "link", "set", self.port, "master", self.options.bridge],
                           check=True)
        else:
            subprocess.run(["ip", "link", "set", self.port, "nomaster"], check=True)
        say("port open" if open_ else "port closed")

    def succeeded(self, recv_key, send_key):
        if self.options.rc4_keys:
            self.send_rc4_keys(recv_key, send_key)
        self.set_port(True)

    def failed(self):
        self.set_port(False)

    def rc4_key_frame(self, encryption, signing, index, key, counter, flip=False):
        iv = os.urandom(16)
        data = rc4(iv + encryption, key)
        body = struct.pack("!BH", 1, len(key)) + struct.pack("!Q", counter) + iv
        body += bytes([index]) + b"\0" * 16 + data
        frame = struct.pack("!BBH", 2, EAPOL_KEY, len(body)) + body
        signature = hmac.new(signing, frame, "md5").digest()
        if flip:
            signature = bytes([signature[0] ^ 0x01]) + signature[1:]
        return body[:28] + signature + body[44:]

    def send_rc4_keys(self, encryption, signing):
        broadcast, unicast = os.urandom(13), os.urandom(13)
        self.replay += 1
        self.send_eapol(EAPOL_KEY, self.rc4_key_frame(encryption, signing, 0x01,
                                                      os.urandom(13), self.replay, flip=True))
        self.replay += 1
        self.send_eapol(EAPOL_KEY, self.rc4_key_frame(encryption, signing, 0x01, broadcast,
                                                      self.replay))
        say(f"key unicast=0 idx=1 key={broadcast.hex()}")
        self.send_eapol(EAPOL_KEY, self.rc4_key_frame(encryption, signing, 0x80,
                                                      os.urandom(13), self.replay))
        self.replay += 1
        self.send_eapol(EAPOL_KEY, self.rc4_key_frame(encryption, signing, 0x80, unicast,
                                                      self.replay))
        say(f"key unicast=1 idx=0 key={unicast.hex()}")

    # Garbage before an authentication, sent in one burst: the peer takes the frames in turn.
    def send_garbage(self):
        self.sock.sendto(b"\x02\x00\x00", (self.port, self.ethertype, 0, 0, self.supplicant))
        self.send_eapol(EAPOL_EAP, eap(EAP_REQUEST, self.next_id(), TYPE_IDENTITY), length=200)
        self.send_eap(eap(9, self.next_id()))
        self.send_eap(eap(EAP_REQUEST, self.next_id(), TYPE_NOTIFICATION,
                          b"hello\x01\x1bworld"))
        # A server that never ends: past 50 rounds the peer gives up; the request after that
        # starts a new authentication.
        for _ in range(52):
            self.send_eap(eap(EAP_REQUEST, self.next_id(), TYPE_NOTIFICATION, b"again"))
        self.send_eap(eap(EAP_REQUEST, self.next_id(), TYPE_IDENTITY))

    def send_spoofed(self, packet):
        """An EAPOL frame carrying the EAP packet from another source address."""
        raw = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
        try:
            body = struct.pack("!BBH", 2, EAPOL_EAP, len(packet)) + packet
            header = self.supplicant + SPOOFED_SOURCE + struct.pack("!H", self.ethertype)
            raw.sendto(header + body, (self.port, 0))
        finally:
            raw.close()
        say("spoofed failure")

    def listen(self, interface, ethertype):
        sock = socket.socket(socket.AF_PACKET, socket.SOCK_DGRAM, socket.htons(ethertype))
        sock.bind((interface, ethertype))
        self.listening.append((sock, ethertype))
        return sock

    # The supplicant's frames.
    def on_frame(self, sock, ethertype):
        frame, address = sock.recvfrom(4096)
        if address[2] == socket.PACKET_OUTGOING or len(frame) < 4:
            return
        self.supplicant = address[4][:6]
        self.ethertype = ethertype
        self.sock = self.sockets[ethertype]
        kind = frame[1]
        length = struct.unpack("!H", frame[2:4])[0]
        body = frame[4:4 + length]
        if kind == EAPOL_START:
            say("start")
            self.state, self.model = None, None
            if self.garbage_pending:
                self.garbage_pending = False
                self.send_garbage()
                return
            self.send_eap(eap(EAP_REQUEST, self.next_id(), TYPE_IDENTITY))
        elif kind == EAPOL_LOGOFF:
            say("logoff")
            self.failed()
        elif kind == EAPOL_EAP and len(body) >= 4:
            self.on_eap(body)

    def on_eap(self, packet):
        code = packet[0]
        if code == EAP_RESPONSE and len(packet) >= 5 and packet[4] == TYPE_NOTIFICATION:
            return
        if code == EAP_RESPONSE and len(packet) >= 5 and packet[4] == TYPE_IDENTITY:
            self.identity = packet[5:]
            self.state = None
            say(f"identity {self.identity.decode(errors='replace')}")
            self.model = self.pick_model()
            if self.options.spoof_failure:
                self.send_spoofed(eap(EAP_FAILURE, packet[1]))
            if self.model:
                self.model(packet, start=True)
                return
        if self.model:
            self.model(packet, start=False)
            return
        self.forward(packet)

    def pick_model(self):
        for option, model in ((self.options.leap, self.leap_model),
                              (self.options.otp, self.otp_model),
                              (self.options.mschapv2_retry, self.mschapv2_retry_model)):
            if option and option.split(":", 1)[0].encode() == self.identity:
                self.model_data = {"secret": option.split(":", 1)[1]}
                return model
        return None

    # RADIUS.
    def forward(self, packet):
        attributes = [(ATTR_USER_NAME, self.identity or b"unknown"),
                      (ATTR_NAS_PORT_TYPE, struct.pack("!I", 15)),
                      (ATTR_FRAMED_MTU, struct.pack("!I", 1400))]
        attributes += [(ATTR_EAP_MESSAGE, packet[i:i + 253]) for i in range(0, len(packet), 253)]
        if self.state is not None:
            attributes.append((ATTR_STATE, self.state))
        code, answer, authenticator = self.radius.exchange(attributes)
        message = b"".join(value for kind, value in answer if kind == ATTR_EAP_MESSAGE)
        self.state = next((value for kind, value in answer if kind == ATTR_STATE), None)
        if message:
            self.send_eap(message)
        if code == RADIUS_ACCEPT:
            say("accept")
            keys = {}
            for kind, value in answer:
                if kind != ATTR_VENDOR or len(value) < 6:
                    continue
                vendor, sub, sub_length = struct.unpack("!IBB", value[:6])
                if vendor == VENDOR_MICROSOFT and sub in (MS_MPPE_SEND_KEY, MS_MPPE_RECV_KEY):
                    keys[sub] = mppe_decrypt(value[6:4 + sub_length], self.radius.secret,
                                             authenticator)
            recv_key, send_key = keys.get(MS_MPPE_RECV_KEY, b""), keys.get(MS_MPPE_SEND_KEY, b"")
            say(f"mppe recv={recv_key.hex()} send={send_key.hex()}")
            self.succeeded(recv_key, send_key)
        elif code == RADIUS_REJECT:
            say("reject")
            self.failed()

    # Models.
    def leap_model(self, packet, start):
        data = self.model_data
        if start:
            data["peer_challenge"] = os.urandom(8)
            self.send_eap(eap(EAP_REQUEST, self.next_id(), TYPE_LEAP,
                              b"\x01\x00\x08" + data["peer_challenge"] + b"relay"))
            return
        code = packet[0]
        if code == EAP_RESPONSE and len(packet) >= 32 and packet[4] == TYPE_LEAP:
            response = packet[8:32]
            expected = eap_models.challenge_response(
                data["peer_challenge"], eap_models.nt_password_hash(data["secret"]))
            if response != expected:
                self.send_eap(eap(EAP_FAILURE, packet[1]))
                say("reject")
                self.failed()
                return
            data["peer_response"] = response
            self.send_eap(eap(EAP_SUCCESS, packet[1]))
        elif code == EAP_REQUEST and len(packet) >= 16 and packet[4] == TYPE_LEAP:
            ap_challenge = packet[8:16]
            password_hash = eap_models.nt_password_hash(data["secret"])
            ap_response = eap_models.challenge_response(ap_challenge,
                                                        eap_models.md4(password_hash))
            self.send_eap(eap(EAP_RESPONSE, packet[1], TYPE_LEAP,
                              b"\x01\x00\x18" + ap_response + b"relay"))
            session = eap_models.leap_session_key(data["secret"], ap_challenge, ap_response,
                                                  data["peer_challenge"], data["peer_response"])
            say("accept")
            say(f"leap session={session.hex()}")
            self.model = None
            self.succeeded(session, session)

    def otp_model(self, packet, start):
        if start:
            self.send_eap(eap(EAP_REQUEST, self.next_id(), TYPE_OTP, b"otp-md5 99 seed"))
            return
        if packet[0] == EAP_RESPONSE and len(packet) >= 5 and packet[4] == TYPE_OTP:
            right = packet[5:] == self.model_data["secret"].encode()
            self.send_eap(eap(EAP_SUCCESS if right else EAP_FAILURE, packet[1]))
            say("accept" if right else "reject")
            self.model = None
            self.succeeded(b"", b"") if right else self.failed()

    def mschapv2_challenge(self, ms_id, challenge):
        payload = struct.pack("!BBHB", 1, ms_id, 5 + 16 + 5, 16) + challenge + b"relay"
        return eap(EAP_REQUEST, self.next_id(), TYPE_MSCHAPV2, payload)

    def mschapv2_retry_model(self, packet, start):
        data = self.model_data
        if start:
            data["challenge"], data["retried"] = os.urandom(16), False
            self.send_eap(self.mschapv2_challenge(1, data["challenge"]))
            return
        if packet[0] != EAP_RESPONSE or len(packet) < 6 or packet[4] != TYPE_MSCHAPV2:
            return
        op, ms_id = packet[5], packet[6] if len(packet) > 6 else 0
        if op == 2 and len(packet) >= 59:
            peer_challenge, nt = packet[10:26], packet[34:58]
            name = packet[59:]
            user = name.split(b"\\", 1)[-1]
            if not data["retried"]:
                # The first response fails whatever it holds; the new challenge comes along.
                data["retried"] = True
                data["challenge"] = os.urandom(16)
                text = f"E=691 R=1 C={data['challenge'].hex().upper()} V=3 M=try again"
                payload = struct.pack("!BBH", 4, ms_id, 4 + len(text)) + text.encode()
                self.send_eap(eap(EAP_REQUEST, self.next_id(), TYPE_MSCHAPV2, payload))
                return
            expected = eap_models.nt_response(data["challenge"], peer_challenge, user,
                                              data["secret"])
            if nt != expected:
                self.send_eap(eap(EAP_FAILURE, packet[1]))
                say("reject")
                self.failed()
                return
            auth = eap_models.authenticator_response(data["secret"], nt, peer_challenge,
                                                     data["challenge"], user)
            text = "S=" + auth.hex().upper() + " M=welcome"
            payload = struct.pack("!BBH", 3, ms_id, 4 + len(text)) + text.encode()
            self.send_eap(eap(EAP_REQUEST, self.next_id(), TYPE_MSCHAPV2, payload))
        elif op == 3:
            self.send_eap(eap(EAP_SUCCESS, packet[1]))
            say("accept")
            self.model = None
            self.succeeded(b"", b"")

    def run(self):
        say("ready")
        by_descriptor = {sock.fileno(): (sock, ethertype) for sock, ethertype in self.listening}
        while True:
            ready, _, _ = select.select(list(by_descriptor), [], [])
            for descriptor in ready:
                self.on_frame(*by_descriptor[descriptor])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port")
    parser.add_argument("--bridge")
    parser.add_argument("--server", default="127.0.0.1:1812")
    parser.add_argument("--secret", default="printsrv-radius-test")
    parser.add_argument("--rc4-keys", action="store_true")
    parser.add_argument("--leap")
    parser.add_argument("--otp")
    parser.add_argument("--mschapv2-retry")
    parser.add_argument("--garbage", action="store_true")
    parser.add_argument("--spoof-failure", action="store_true")
    options = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    Relay(options).run()


if __name__ == "__main__":
    main()

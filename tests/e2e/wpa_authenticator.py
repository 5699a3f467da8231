"""A WPA/WPA2-PSK authenticator for one station on an Ethernet interface, written from IEEE
802.11's description of the 4-way and group key handshakes with Python's hashlib and hmac and
python3-cryptography's AES key wrap and RC4. It runs one handshake and prints its result as
JSON: the keys the station's driver must get, and whether every station message was right.

    wpa_authenticator.py IFACE STATION_MAC SSID PASSPHRASE [--wpa]

WPA2 (default): CCMP, descriptor version 2, the GTK in message 3/4. --wpa: WPA with TKIP,
descriptor version 1, then a group key handshake with the GTK under RC4. Message 1/4 is resent
every 0.3 s until message 2/4 comes (the station may still be starting). After a message 2/4
with a wrong MIC it still sends message 3/4, so that the station's side of a wrong key shows,
and ends. As a module, a WPA2 Authenticator whose handshake completed also runs a GTK rekey
(rekey()), on a socket opened again with open(). With forge_message_1 set (true, or a number
N), every message 1/4 is followed by one (or N) forged ones (forged_message_1()), as somebody
without the PMK sends them in the access point's name. A station's answer counts only when it
carries the replay counter of the message it answers. As a module, its frames go out under an
exchange (ap_exchange.py): once an access point ended it, the next frame raises Superseded
instead. Runs with Debian's python3, in the namespace of the interface.
"""
import hashlib
import hmac
import json
import os
import select
import socket
import struct
import sys
import time
import warnings

from ap_exchange import Exchange
from cryptography.hazmat.primitives.keywrap import aes_key_wrap

ETH_P_EAPOL = 0x888E
RSN_IE = bytes.fromhex("30140100000fac040100000fac040100000fac020000")
WPA_IE = bytes.fromhex("dd160050f20101000050f20201000050f20201000050f202")
PAIRWISE, INSTALL, ACK, MIC, SECURE, ENCRYPTED = 0x8, 0x40, 0x80, 0x100, 0x200, 0x1000


def prf(key, label, data, length):
    out = b""
    counter = 0
    while len(out) < length:
        out += hmac.new(key, label + b"\0" + data + bytes([counter]), hashlib.sha1).digest()
        counter += 1
    return out[:length]


def rc4(key, data, skip):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        from cryptography.hazmat.primitives.ciphers import Cipher, algorithms
        encryptor = Cipher(algorithms.ARC4(key), None).encryptor()
    encryptor.update(bytes(skip))
    return encryptor.update(data)


def swapped_michael(key):
    return key[:16] + key[24:32] + key[16:24] if len(key) == 32 else key


class Authenticator:
    def __init__(self, iface, station, ssid, passphrase, wpa):
        self.wpa = wpa
        self.version = 1 if wpa else 2
        self.tk_length = 32 if wpa else 16
        self.element = WPA_IE if wpa else RSN_IE
        # The element message 2/4 must carry: the station's own from its (Re)Association
        # Request, when it may differ from the access point's (a PMKID list); None: element.
        self.station_element = None
        # Key data of message 1/4 (with an 802.1X AKM: the PMKID KDE).
        self.message_1_data = b""
        self.pmk = hashlib.pbkdf2_hmac("sha1", passphrase.encode(), ssid.encode(), 4096, 32)
        self.station = bytes.fromhex(station.replace(":", ""))
        self.open(iface)
        self.own = self.sock.getsockname()[4][:6]
        self.replay = 0
        self.gtk = os.urandom(32 if wpa else 16)
        self.gtk_index = 1
        self.rsc = bytes([7, 0, 0, 0, 0, 0, 0, 0])
        self.checks = {}
        self.forge_message_1 = False
        self.exchange = Exchange()

    def open(self, iface):
        """A packet socket of its own on the interface (again after close())."""
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_EAPOL))
        self.sock.bind((iface, ETH_P_EAPOL))

    def close(self):
        self.sock.close()

    def frame(self, key_info, key_length, nonce=bytes(32), iv=bytes(16), rsc=bytes(8),
              key_data=b""):
        self.replay += 1
        body = struct.pack(">BHHQ", 254 if self.wpa else 2, key_info, key_length, self.replay)
        body += nonce + iv + rsc + bytes(8) + bytes(16) + struct.pack(">H", len(key_data))
        body += key_data
        return bytearray(struct.pack(">BBH", 2, 3, len(body)) + body)

    def mic(self, frame):
        zeroed = bytes(frame[:81]) + bytes(16) + bytes(frame[97:])
        digest = hashlib.md5 if self.version == 1 else hashlib.sha1
        return hmac.new(self.kck, zeroed, digest).digest()[:16]

    def signed(self, frame):
        frame[81:97] = self.mic(frame)
        return bytes(frame)

    def send(self, payload):
        with self.exchange.sending():
            self.sock.send(self.station + self.own + struct.pack(">H", ETH_P_EAPOL) + payload)

    def forged_message_1(self):
        """Message 1/4 as a stranger sends it in the access point's name: the replay counter
        of the last message, a random ANonce, no MIC."""
        body = struct.pack(">BHHQ", 254 if self.wpa else 2, self.version | PAIRWISE | ACK,
                           self.tk_length, self.replay)
        body += os.urandom(32) + bytes(16 + 8 + 8 + 16) + struct.pack(">H", 0)
        return struct.pack(">BBH", 2, 3, len(body)) + body

    def receive(self, timeout, replay=None):
        """The station's next EAPOL-Key frame (with the replay counter, when given), or None."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.sock], [], [], deadline - time.monotonic())
            if not ready:
                break
            packet = self.sock.recv(2048)
            if packet[6:12] != self.station or packet[14 + 1] != 3:
                continue
            if replay is not None and packet[14 + 9:14 + 17] != struct.pack(">Q", replay):
                continue
            return packet[14:]
        return None

    def derive(self, anonce, snonce):
        """The PTK of the nonces: sets the KCK and the KEK, returns the TK."""
        data = (min(self.own, self.station) + max(self.own, self.station) +
                min(anonce, snonce) + max(anonce, snonce))
        ptk = prf(self.pmk, b"Pairwise key expansion", data, 32 + self.tk_length)
        self.kck, self.kek = ptk[:16], ptk[16:32]
        return ptk[32:]

    def answers(self, anonce, message_2):
        """Whether message 2/4's MIC holds under the PTK of the ANonce."""
        self.derive(anonce, bytes(message_2[17:49]))
        return self.mic(message_2) == bytes(message_2[81:97])

    def run(self):
        anonce = os.urandom(32)
        message_2 = None
        # Message 1/4 goes out again while no message 2/4 answers it (the station may still
        # be starting, or slow): the result counts how often it went out.
        message_1_sent = 0
        for _ in range(30):
            self.send(bytes(self.frame(self.version | PAIRWISE | ACK, self.tk_length, anonce,
                                       key_data=self.message_1_data)))
            message_1_sent += 1
            for _ in range(int(self.forge_message_1)):
                self.send(self.forged_message_1())
            deadline = time.monotonic() + 0.3
            while True:
                message_2 = self.receive(max(deadline - time.monotonic(), 0))
                if not message_2 or not self.forge_message_1 or self.answers(anonce, message_2):
                    break
                # The station's answer to a forged message 1/4: dropped, as an access point
                # drops any message 2/4 whose MIC fails.
            if message_2:
                break
        if not message_2:
            return {"error": "no message 2/4"}
        tk = self.derive(anonce, bytes(message_2[17:49]))
        key_data_length = struct.unpack(">H", message_2[97:99])[0]
        self.checks["2/4 mic"] = self.mic(message_2) == bytes(message_2[81:97])
        self.checks["2/4 element"] = (bytes(message_2[99:99 + key_data_length]) ==
                                      (self.station_element or self.element))

        if self.wpa:
            message_3 = self.frame(self.version | PAIRWISE | INSTALL | ACK | MIC, self.tk_length,
                                   anonce, key_data=self.element)
        else:
            plain = self.element + bytes([0xDD, 6 + len(self.gtk), 0x00, 0x0F, 0xAC, 0x01,
                                          self.gtk_index, 0]) + self.gtk
            plain += b"\xdd" + bytes((-len(plain) - 1) % 8)
            message_3 = self.frame(self.version | PAIRWISE | INSTALL | ACK | MIC | SECURE |
                                   ENCRYPTED, self.tk_length, anonce, rsc=self.rsc,
                                   key_data=aes_key_wrap(self.kek, plain))
        self.send(self.signed(message_3))
        if not self.checks["2/4 mic"]:
            # A station with another PMK: message 3/4 went out only to show its side of it.
            return {"checks": self.checks}
        message_4 = self.receive(3, self.replay)
        self.checks["4/4 mic"] = bool(message_4) and self.mic(message_4) == bytes(message_4[81:97])

        if self.wpa:
            iv = os.urandom(16)
            encrypted = rc4(iv + self.kek, self.gtk, 256)
            group = self.frame(self.version | ACK | MIC | SECURE | self.gtk_index << 4,
                               len(self.gtk), iv=iv, rsc=self.rsc, key_data=encrypted)
            self.send(self.signed(group))
            reply = self.receive(3, self.replay)
            self.checks["2/2 mic"] = bool(reply) and self.mic(reply) == bytes(reply[81:97])
        return {
            "tk": swapped_michael(tk).hex(),
            "gtk": swapped_michael(self.gtk).hex(),
            "gtk_index": self.gtk_index,
            "rsc": self.rsc[:6].hex(),
            "checks": self.checks,
            "message_1_sent": message_1_sent,
        }

    def rekey(self):
        """WPA2's group key handshake after a completed 4-way handshake: a new GTK under the
        other index in message 1/2, wrapped under the KEK. The keys the station's driver must
        get, and whether its message 2/2 was right."""
        self.gtk = os.urandom(len(self.gtk))
        self.gtk_index = 3 - self.gtk_index
        plain = bytes([0xDD, 6 + len(self.gtk), 0x00, 0x0F, 0xAC, 0x01, self.gtk_index, 0])
        plain += self.gtk
        if len(plain) % 8:
            plain += b"\xdd" + bytes(7 - len(plain) % 8)
        # RSN's group message 1/2 carries no key length.
        group = self.frame(self.version | ACK | MIC | SECURE | ENCRYPTED, 0, rsc=self.rsc,
                           key_data=aes_key_wrap(self.kek, plain))
        self.send(self.signed(group))
        reply = self.receive(10, self.replay)
        checks = {"2/2 mic": bool(reply) and self.mic(reply) == bytes(reply[81:97])}
        return {"gtk": self.gtk.hex(), "gtk_index": self.gtk_index, "checks": checks}


def main(arguments):
    if len(arguments) not in (4, 5) or (len(arguments) == 5 and arguments[4] != "--wpa"):
        print(__doc__, file=sys.stderr)
        return 2
    iface, station, ssid, passphrase = arguments[:4]
    result = Authenticator(iface, station, ssid, passphrase, len(arguments) == 5).run()
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

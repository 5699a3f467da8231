"""MS-CHAP computations for the test's server models (LEAP, the MS-CHAPv2 retry), written from
RFC 1320 (MD4), RFC 2759 and RFC 2433 with hashlib and python3-cryptography; independent of
the code under test.
"""
import hashlib
import struct

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def md4(data):
    """RFC 1320."""
    def rotate(x, n):
        return ((x << n) | (x >> (32 - n))) & 0xFFFFFFFF

    message = bytearray(data)
    length = (8 * len(data)) & 0xFFFFFFFFFFFFFFFF
    message.append(0x80)
    while len(message) % 64 != 56:
        message.append(0)
    message += struct.pack("<Q", length)
    a, b, c, d = 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476
    for offset in range(0, len(message), 64):
        x = list(struct.unpack("<16I", message[offset:offset + 64]))
        aa, bb, cc, dd = a, b, c, d

        def f(x_, y, z):
            return (x_ & y) | (~x_ & z)

        def g(x_, y, z):
            return (x_ & y) | (x_ & z) | (y & z)

        def h(x_, y, z):
            return x_ ^ y ^ z

        shifts1 = (3, 7, 11, 19)
        for k in range(16):
            i = k
            s = shifts1[i % 4]
            if i % 4 == 0:
                a = rotate((a + f(b, c, d) + x[k]) & 0xFFFFFFFF, s)
            elif i % 4 == 1:
                d = rotate((d + f(a, b, c) + x[k]) & 0xFFFFFFFF, s)
            elif i % 4 == 2:
                c = rotate((c + f(d, a, b) + x[k]) & 0xFFFFFFFF, s)
            else:
                b = rotate((b + f(c, d, a) + x[k]) & 0xFFFFFFFF, s)
        order2 = (0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15)
        shifts2 = (3, 5, 9, 13)
        for i, k in enumerate(order2):
            s = shifts2[i % 4]
            t = 0x5A827999
            if i % 4 == 0:
                a = rotate((a + g(b, c, d) + x[k] + t) & 0xFFFFFFFF, s)
            elif i % 4 == 1:
                d = rotate((d + g(a, b, c) + x[k] + t) & 0xFFFFFFFF, s)
            elif i % 4 == 2:
                c = rotate((c + g(d, a, b) + x[k] + t) & 0xFFFFFFFF, s)
            else:
                b = rotate((b + g(c, d, a) + x[k] + t) & 0xFFFFFFFF, s)
        order3 = (0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15)
        shifts3 = (3, 9, 11, 15)
        for i, k in enumerate(order3):
            s = shifts3[i % 4]
            t = 0x6ED9EBA1
            if i % 4 == 0:
                a = rotate((a + h(b, c, d) + x[k] + t) & 0xFFFFFFFF, s)
            elif i % 4 == 1:
                d = rotate((d + h(a, b, c) + x[k] + t) & 0xFFFFFFFF, s)
            elif i % 4 == 2:
                c = rotate((c + h(d, a, b) + x[k] + t) & 0xFFFFFFFF, s)
            else:
                b = rotate((b + h(c, d, a) + x[k] + t) & 0xFFFFFFFF, s)
        a, b, c, d = ((a + aa) & 0xFFFFFFFF, (b + bb) & 0xFFFFFFFF, (c + cc) & 0xFFFFFFFF,
                      (d + dd) & 0xFFFFFFFF)
    return struct.pack("<4I", a, b, c, d)


def des_encrypt(key7, block):
    """One DES block under a 7-byte key spread over 8 bytes with parity bits."""
    key = bytearray(8)
    bits = int.from_bytes(key7, "big")
    for i in range(8):
        seven = (bits >> (49 - 7 * i)) & 0x7F
        byte = seven << 1
        byte |= (bin(byte).count("1") + 1) % 2
        key[i] = byte
    cipher = Cipher(algorithms.TripleDES(bytes(key) * 3), modes.ECB())
    encryptor = cipher.encryptor()
    return encryptor.update(block) + encryptor.finalize()


def nt_password_hash(password):
    return md4(password.encode("utf-16-le"))


def challenge_response(challenge, password_hash):
    hash21 = password_hash + b"\0" * 5
    return b"".join(des_encrypt(hash21[i:i + 7], challenge) for i in (0, 7, 14))


def challenge_hash(peer_challenge, auth_challenge, user):
    return hashlib.sha1(peer_challenge + auth_challenge + user).digest()[:8]


def nt_response(auth_challenge, peer_challenge, user, password):
    return challenge_response(challenge_hash(peer_challenge, auth_challenge, user),
                              nt_password_hash(password))


def authenticator_response(password, nt, peer_challenge, auth_challenge, user):
    hash_hash = md4(nt_password_hash(password))
    digest = hashlib.sha1(hash_hash + nt + b"Magic server to client signing constant").digest()
    challenge = challenge_hash(peer_challenge, auth_challenge, user)
    return hashlib.sha1(digest + challenge +
                        b"Pad to make it do more than one iteration").digest()


def leap_session_key(password, ap_challenge, ap_response, peer_challenge, peer_response):
    hash_hash = md4(nt_password_hash(password))
    return hashlib.md5(hash_hash + ap_challenge + ap_response + peer_challenge +
                       peer_response).digest()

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

    rounds = (
        (lambda x, y, z: (x & y) | (~x & z), 0, range(16), (3, 7, 11, 19)),
        (lambda x, y, z: (x & y) | (x & z) | (y & z), 0x5A827999,
         (0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15), (3, 5, 9, 13)),
        (lambda x, y, z: x ^ y ^ z, 0x6ED9EBA1,
         (0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15), (3, 9, 11, 15)),
    )
    message = bytearray(data)
    length = (8 * len(data)) & 0xFFFFFFFFFFFFFFFF
    message.append(0x80)
    while len(message) % 64 != 56:
        message.append(0)
    message += struct.pack("<Q", length)
    state = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476]
    for offset in range(0, len(message), 64):
        x = struct.unpack("<16I", message[offset:offset + 64])
        words = list(state)
        for function, constant, order, shifts in rounds:
            for i, k in enumerate(order):
                # a, d, c, b in turn take the step.
                target = (0, 3, 2, 1)[i % 4]
                a, b, c, d = (words[(target + j) % 4] for j in range(4))
                words[target] = rotate((a + function(b, c, d) + x[k] + constant) & 0xFFFFFFFF,
                                       shifts[i % 4])
        state = [(s + w) & 0xFFFFFFFF for s, w in zip(state, words)]
    return struct.pack("<4I", *state)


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

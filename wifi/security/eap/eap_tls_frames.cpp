// The RFC 5216 framing of the TLS-based methods: a request's flags and length, reassembly of
// incoming fragments, the handshake driver, fragmenting of outgoing records, and the
// tunnel's encryption and decryption.
#include "wifi/security/eap/eap_tls_common.h"

#include "wifi/crypto/crypto_lib.h"
#include "wifi/crypto/tlslib.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/security/eap/eap_packet.h"
#include "wifi/security/eap/eap_peer.h"

#include <openssl/err.h>

#include <cstring>

namespace {

uint32_t read_be32(const uint8_t* at) {
    // Each octet is widened before the shift, because a plain int would overflow for a first octet
    // of 0x80 or more. The caller checks that four octets are there.
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

void clear_output(EapTlsData* data) {
    bytebuf_free(data->tlsOut);
    data->tlsOut = nullptr;
    // The position has to go back to 0 with the buffer, since eaptls_process_output takes 0 to
    // mean the first packet of a message.
    data->tlsOutPos = 0;
}

} // namespace

void eaptls_clear_input(EapTlsData* data) {
    bytebuf_free(data->tlsIn);
    data->tlsIn = nullptr;
    // A count of 0 tells eaptls_process_init that the next length field starts a new message, so
    // it must not outlive the buffer.
    data->tlsInLeft = 0;
    data->tlsInTotal = 0;
}

// Returns the TLS data inside the request, or null with result->ignore set when the request is to
// be dropped. length and flags are written only on success.
const uint8_t* eaptls_process_init(EapPeerMachine* sm, EapTlsData* data, uint8_t type,
                                   EapMethodResult* result, const ByteBuffer* request,
                                   size_t* length, uint8_t* flags) {
    // Every OpenSSL caller of the Wi-Fi code drains the queue after a failing call, so an
    // error here was left by nobody's request: this one is dropped, the next is taken.
    if (ERR_peek_error() != 0) {
        crypt_lib_drain_errors();
        result->ignore = 1;
        return nullptr;
    }
    size_t left = 0;
    const uint8_t* at = eap_packet_payload(EAP_VENDOR_IETF, type, request, &left);
    if (!at) {
        result->ignore = 1;
        return nullptr;
    }
    uint8_t bits = 0;
    if (left == 0) {
        // An empty payload is a broken acknowledgement some servers send.
        if (!sm->workaround) {
            result->ignore = 1;
            return nullptr;
        }
    } else {
        bits = *at++;
        left--;
    }
    if (bits & EAP_TLS_FLAGS_LENGTH_INCLUDED) {
        if (left < 4) {
            result->ignore = 1;
            return nullptr;
        }
        const uint32_t announced = read_be32(at);
        at += 4;
        left -= 4;
        // The length is taken only when no bytes are outstanding, because a sender may repeat it
        // in each fragment. With 3000 announced and 1398 received, 1602 are left, and a repeated
        // 3000 must not reset that count.
        if (data->tlsInLeft == 0) {
            bytebuf_free(data->tlsIn);
            data->tlsIn = nullptr;
            data->tlsInTotal = announced;
            data->tlsInLeft = announced;
        }
        if (left > announced) {
            result->ignore = 1;
            return nullptr;
        }
    }
    result->ignore = 0;
    result->methodState = METHOD_MAY_CONT;
    // Failure is the starting verdict, and it stands unless the calling method changes it.
    result->decision = DECISION_FAIL;
    result->allowNotifications = 1;
    *length = left;
    *flags = bits;
    return at;
}

// Returns 1 when more fragments are needed, 0 when tlsIn holds the whole message, and -1 after an
// error. For 3000 bytes in fragments of 1398, 1398 and 204, tlsInLeft goes 1602, 204, 0.
int eaptls_reassemble(EapTlsData* data, const uint8_t* in, size_t in_length) {
    if (data->tlsIn || data->tlsInLeft > in_length) {
        const size_t held = data->tlsIn ? data->tlsIn->used : 0;
        // The buffer grows by what has arrived, never by what was announced, so a large length
        // field alone reserves nothing. The check against tlsInLeft also keeps the unsigned
        // subtraction below from wrapping.
        if ((held == 0 && in_length == 0) || held + in_length > EAP_TLS_MAX_MESSAGE ||
            in_length > data->tlsInLeft ||
            bytebuf_grow(&data->tlsIn, in_length ? in_length : 1) < 0) {
            eaptls_clear_input(data);
            return -1;
        }
        bytebuf_put(data->tlsIn, in, in_length);
        data->tlsInLeft -= in_length;
        return data->tlsInLeft > 0 ? 1 : 0;
    }
    // The message fits in one packet, with or without a length field. An empty packet also ends
    // here and gives an empty buffer.
    data->tlsInLeft = 0;
    bytebuf_free(data->tlsIn);
    data->tlsIn = bytebuf_from_bytes(in, in_length);
    return data->tlsIn ? 0 : -1;
}

// Builds one packet per call and moves tlsOutPos on, so the caller repeats it for each
// acknowledgement. The packet belongs to the caller.
int eaptls_process_output(EapTlsData* data, uint8_t type, int version, uint8_t identifier,
                          ByteBuffer** response) {
    if (!data->tlsOut || data->tlsOutPos > data->tlsOut->used) return -1;
    const size_t total = data->tlsOut->used;
    size_t length = total - data->tlsOutPos;
    // The version sits in the low bits beside the flags: a first PEAPv1 fragment has 0x80, 0x40
    // and 1, which is 0xC1.
    uint8_t flags = uint8_t(version);
    bool more = false;
    if (length > data->tlsOutLimit) {
        length = data->tlsOutLimit;
        flags |= EAP_TLS_FLAGS_MORE_FRAGMENTS;
        more = true;
    }
    bool with_length = data->tlsOutPos == 0 && (more || data->includeTlsLength);
    // PEAPv0 servers expect the length in every packet of the handshake.
    if (type == EAP_TYPE_PEAP && version == 0 &&
        !tlslib_conn_established(data->tlsContext, data->conn))
        with_length = true;
    if (with_length) flags |= EAP_TLS_FLAGS_LENGTH_INCLUDED;
    ByteBuffer* packet =
        eaptls_msg_new(type, 1 + (with_length ? 4 : 0) + length, EAP_CODE_RESPONSE, identifier);
    if (!packet) return -1;
    *bytebuf_put_space(packet, 1) = flags;
    if (with_length) {
        uint8_t* at = bytebuf_put_space(packet, 4);
        at[0] = uint8_t(total >> 24);
        at[1] = uint8_t(total >> 16);
        at[2] = uint8_t(total >> 8);
        at[3] = uint8_t(total);
    }
    bytebuf_put(packet, data->tlsOut->data + data->tlsOutPos, length);
    data->tlsOutPos += length;
    // The buffer can be freed only now, after its last bytes were copied into the packet.
    if (!more) clear_output(data);
    *response = packet;
    return 0;
}

// Returns 0 with a packet to send, 1 when there is nothing to send but an acknowledgement, 2 with
// decrypted application data in response, and -1 on failure. A failure may still come with a
// packet, which holds the alert.
int eaptls_process(EapPeerMachine*, EapTlsData* data, uint8_t type, int version, uint8_t identifier,
                   const uint8_t* in, size_t in_length, ByteBuffer** response) {
    *response = nullptr;
    const bool pending = data->tlsOut && data->tlsOut->used > 0;
    // While our fragments go out the server only acknowledges.
    if (pending && in_length > 0) return -1;
    // With output pending, an empty request acknowledges the last fragment, so the handshake is
    // skipped and the next fragment goes out.
    if (!pending) {
        int reassembled = eaptls_reassemble(data, in, in_length);
        if (reassembled != 0) return reassembled > 0 ? 1 : -1;
        ByteBuffer* appl = nullptr;
        // Null records let the handshake begin without input, as when a start request carries no
        // TLS data.
        const ByteBuffer* records = data->tlsIn && data->tlsIn->used ? data->tlsIn : nullptr;
        bytebuf_free(data->tlsOut);
        data->tlsOutPos = 0;
        data->tlsOut = tlslib_conn_handshake(data->tlsContext, data->conn, records, &appl);
        eaptls_clear_input(data);
        if (appl) {
            // Application data is passed up only from an established connection that has not
            // failed. Otherwise it is freed and the handshake output is handled as usual.
            if (tlslib_conn_established(data->tlsContext, data->conn) &&
                tlslib_conn_failed(data->tlsContext, data->conn) == 0) {
                *response = appl;
                return 2;
            }
            bytebuf_free(appl);
        }
    }
    if (!data->tlsOut) {
        clear_output(data);
        return -1;
    }
    int result = 0;
    if (tlslib_conn_failed(data->tlsContext, data->conn) > 0) {
        // The alert records still go out.
        result = -1;
        if (data->tlsOut->used == 0) {
            clear_output(data);
            return -1;
        }
    }
    if (data->tlsOut->used == 0) {
        clear_output(data);
        return 1;
    }
    if (eaptls_process_output(data, type, version, identifier, response) < 0) return -1;
    return result;
}

int eaptls_encrypt(EapPeerMachine*, EapTlsData* data, uint8_t type, int version, uint8_t identifier,
                   const ByteBuffer* plain, ByteBuffer** response) {
    *response = nullptr;
    // A null plain continues the fragments of the previous message. New plaintext discards any
    // output still waiting and starts from position 0.
    if (plain) {
        clear_output(data);
        data->tlsOut = tlslib_conn_encrypt(data->tlsContext, data->conn, plain);
        if (!data->tlsOut) return -1;
    }
    return eaptls_process_output(data, type, version, identifier, response);
}

int eaptls_decrypt(EapPeerMachine*, EapTlsData* data, const uint8_t* in, size_t in_length,
                   ByteBuffer** plain) {
    *plain = nullptr;
    int reassembled = eaptls_reassemble(data, in, in_length);
    if (reassembled != 0) return reassembled;
    *plain = tlslib_conn_decrypt(data->tlsContext, data->conn, data->tlsIn);
    // The input is cleared even when decryption fails, so the next message starts empty.
    eaptls_clear_input(data);
    return *plain ? 0 : -1;
}

// Returns true while the check governs the exchange, and the caller then goes no further with the
// request. An answer of 2 releases the held packet, 3 ends the method in failure, and any other
// value, or missing settings, keeps waiting with a null response.
bool eaptls_answer_held(EapPeerMachine* sm, ByteBuffer** held, EapMethodResult* result,
                        ByteBuffer** response) {
    *response = nullptr;
    if (!(sm->flags & EAP_FLAG_WAITING_EXT_CERT_CHECK) || !*held) return false;
    const EapPeerSettings* settings = eappeer_config(sm);
    const int answer = settings ? settings->pending_ext_cert_check : 0;
    if (answer == 2) {
        *response = *held;
        *held = nullptr;
        sm->flags &= ~EAP_FLAG_WAITING_EXT_CERT_CHECK;
    } else if (answer == 3) {
        result->methodState = METHOD_DONE;
        result->decision = DECISION_FAIL;
        sm->flags &= ~EAP_FLAG_WAITING_EXT_CERT_CHECK;
    }
    return true;
}

// Moves the response into held, replacing an older one, so that nothing is sent until
// eaptls_answer_held releases it. Without the waiting flag or a response it changes nothing.
bool eaptls_hold_for_check(EapPeerMachine* sm, ByteBuffer** held, ByteBuffer** response) {
    if (!(sm->flags & EAP_FLAG_WAITING_EXT_CERT_CHECK) || !*response) return false;
    bytebuf_free(*held);
    *held = *response;
    *response = nullptr;
    return true;
}

// EAP-OTP (type 5) and EAP-GTC (type 6): the one-time password, or else the password, as the
// answer to the server's challenge text; GTC inside EAP-FAST answers in its prefix form
// ("CHALLENGE=" in, "RESPONSE=identity\0secret" out).
#include "wifi/helpers/byte_buffer.h"
#include "wifi/security/eap/eap_packet.h"
#include "wifi/security/eap/eap_peer.h"

#include <cstring>
#include <new>

namespace {

uint8_t otp_gtc_no_state; // OTP keeps nothing between requests

struct GtcState {
    // Set once in gtc_create and read-only in gtc_handle, where it selects the challenge check,
    // the method state and the layout of the response.
    bool prefix = false;
};

// As arrays these constants include their terminating zero, so each use subtracts 1 from sizeof:
// 10 bytes are compared for the challenge and 9 are written for the response.
constexpr char CHALLENGE_PREFIX[] = "CHALLENGE=";
constexpr char RESPONSE_PREFIX[] = "RESPONSE=";

// The one-time password, else the password, with the result of a request answered with it
// (done, or may continue in GTC's prefix mode; conditional success; no notifications).
// nullptr, and the request ignored, after asking for the one-time password with the
// challenge text.
const uint8_t* take_secret(EapPeerMachine* sm, const uint8_t* challenge, size_t challenge_length,
                           EapMethodState method_state, EapMethodResult* result, size_t* length,
                           bool* one_time) {
    const uint8_t* secret = eappeer_get_otp(sm, length);
    *one_time = secret != nullptr;
    if (!secret) secret = eappeer_get_password(sm, length);
    if (!secret) {
        // The challenge points into the request packet and has no terminating zero, so its length
        // has to go with it.
        eappeer_request_otp(sm, reinterpret_cast<const char*>(challenge), challenge_length);
        result->ignore = 1;
        return nullptr;
    }
    result->ignore = 0;
    result->methodState = method_state;
    // Success is conditional because the peer has only handed over its secret; it can't tell from
    // this exchange whether the server accepted it.
    result->decision = DECISION_COND_SUCC;
    result->allowNotifications = 0;
    return secret;
}

void* otp_create(EapPeerMachine*) {
    // A shared static address gives a non-null state without allocating, which is why otp_destroy
    // has nothing to free.
    return &otp_gtc_no_state;
}

void otp_destroy(EapPeerMachine*, void*) {}

ByteBuffer* otp_handle(EapPeerMachine* sm, void*, EapMethodResult* result,
                       const ByteBuffer* request) {
    size_t length = 0;
    const uint8_t* challenge = eap_packet_payload(EAP_VENDOR_IETF, EAP_TYPE_OTP, request, &length);
    // A malformed header or another method's type also ends here, and the length is not set in
    // that case.
    if (!challenge) {
        result->ignore = 1;
        return nullptr;
    }
    size_t secret_length = 0;
    bool one_time = false;
    // The challenge is not hashed or parsed: it only serves as text for the user, and the secret
    // itself becomes the whole answer.
    const uint8_t* secret =
        take_secret(sm, challenge, length, METHOD_DONE, result, &secret_length, &one_time);
    if (!secret) return nullptr;
    ByteBuffer* response = eap_packet_new(EAP_VENDOR_IETF, EAP_TYPE_OTP, secret_length,
                                          EAP_CODE_RESPONSE, eap_packet_identifier(request));
    if (response) bytebuf_put(response, secret, secret_length);
    // Cleared only after the copy into the response, because the secret pointer came from the
    // machine that is now told to drop it.
    if (one_time) eappeer_clear_otp(sm);
    return response;
}

void* gtc_create(EapPeerMachine* sm) {
    auto* state = new (std::nothrow) GtcState;
    // The machine's own method is the outer one, so when GTC runs inside a tunnel this sees the
    // tunnel's type. It is true only for EAP-FAST; GTC on its own or inside PEAP answers with the
    // bare secret.
    if (state)
        state->prefix = sm->method && sm->method->vendor == EAP_VENDOR_IETF &&
                        sm->method->method == EAP_TYPE_FAST;
    return state;
}

void gtc_destroy(EapPeerMachine*, void* state) {
    delete static_cast<GtcState*>(state);
}

ByteBuffer* gtc_handle(EapPeerMachine* sm, void* priv, EapMethodResult* result,
                       const ByteBuffer* request) {
    const GtcState* state = static_cast<const GtcState*>(priv);
    size_t length = 0;
    const uint8_t* challenge = eap_packet_payload(EAP_VENDOR_IETF, EAP_TYPE_GTC, request, &length);
    if (!challenge) {
        result->ignore = 1;
        return nullptr;
    }
    const uint8_t identifier = eap_packet_identifier(request);
    // The length test comes first so that memcmp stays within the payload; a 9-byte payload fails
    // without being compared. A challenge without the prefix gets a GTC response with an empty
    // payload, and neither the secret nor the user is asked for.
    if (state->prefix && (length < sizeof(CHALLENGE_PREFIX) - 1 ||
                          memcmp(challenge, CHALLENGE_PREFIX, sizeof(CHALLENGE_PREFIX) - 1) != 0))
        return eap_packet_new(EAP_VENDOR_IETF, EAP_TYPE_GTC, 0, EAP_CODE_RESPONSE, identifier);
    size_t secret_length = 0;
    bool one_time = false;
    // In prefix mode the tunnel may send further requests, so the method stays open; plain GTC is
    // done after one answer.
    const uint8_t* secret =
        take_secret(sm, challenge, length, state->prefix ? METHOD_MAY_CONT : METHOD_DONE, result,
                    &secret_length, &one_time);
    if (!secret) return nullptr;
    size_t identity_length = 0;
    const uint8_t* identity = eappeer_get_identity(sm, &identity_length);
    if (!identity) return nullptr;
    size_t payload = secret_length;
    // The extra 1 is the zero byte between identity and secret. With the identity "bob" and a
    // 6-byte secret the payload is 9 + 3 + 1 + 6 = 19 bytes, and the packet 24 with its 5-byte
    // header.
    if (state->prefix) payload += sizeof(RESPONSE_PREFIX) - 1 + identity_length + 1;
    ByteBuffer* response =
        eap_packet_new(EAP_VENDOR_IETF, EAP_TYPE_GTC, payload, EAP_CODE_RESPONSE, identifier);
    if (response) {
        // The writes below must add up to exactly the payload counted above, since the header's
        // length field was already filled from that count.
        if (state->prefix) {
            bytebuf_put(response, RESPONSE_PREFIX, sizeof(RESPONSE_PREFIX) - 1);
            bytebuf_put(response, identity, identity_length);
            *bytebuf_put_space(response, 1) = 0;
        }
        bytebuf_put(response, secret, secret_length);
    }
    if (one_time) eappeer_clear_otp(sm);
    return response;
}

} // namespace

int eapmeth_add_otp() {
    EapMethodOps* record =
        eapmeth_alloc(EAP_METHOD_INTERFACE_VERSION, EAP_VENDOR_IETF, EAP_TYPE_OTP, "OTP");
    if (!record) return -1;
    // No key hooks are set here or in eapmeth_add_gtc, as neither method derives a key.
    record->create_state = otp_create;
    record->destroy_state = otp_destroy;
    record->handle_request = otp_handle;
    return eapmeth_register(record);
}

int eapmeth_add_gtc() {
    EapMethodOps* record =
        eapmeth_alloc(EAP_METHOD_INTERFACE_VERSION, EAP_VENDOR_IETF, EAP_TYPE_GTC, "GTC");
    if (!record) return -1;
    record->create_state = gtc_create;
    record->destroy_state = gtc_destroy;
    record->handle_request = gtc_handle;
    return eapmeth_register(record);
}

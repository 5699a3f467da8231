// EAP-TTLS's phase 2: the server's AVPs, the inner EAP method in EAP-Message AVPs, and the
// non-EAP kinds (MS-CHAPv2, MS-CHAP, PAP, CHAP), whose challenge is implicit: derived from
// the TLS session ("ttls challenge") instead of sent by the server.
#include "wifi/crypto/tlslib.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/eap/eap_mschapv2.h"
#include "wifi/security/eap/eap_packet.h"
#include "wifi/security/eap/eap_peer.h"
#include "wifi/security/eap/eap_ttls_internal.h"
#include "wifi/security/eap/mschap.h"

#include <cstring>

namespace {

// Both MS-CHAP versions fill 50 bytes: identifier and flags (2), then either a 16-byte peer
// challenge with 8 reserved bytes, or 24 bytes for the LM response, and last the 24-byte NT
// response.
constexpr size_t MSCHAP2_RESPONSE_ATTRIBUTE_LENGTH = 50;
constexpr size_t CHAP_CHALLENGE_LENGTH = 16;

// Used by the kinds that get no confirmation inside the tunnel: the peer has said all it has to
// say, and whether it was accepted shows only in the server's outer answer.
void done_conditionally(EapMethodResult* result) {
    result->methodState = METHOD_DONE;
    result->decision = DECISION_COND_SUCC;
}

// The implicit challenge: length bytes of the TLS exporter; nullptr on failure.
uint8_t* implicit_challenge(EapPeerMachine* sm, TtlsState* state, size_t length) {
    return eaptls_derive_key(sm, &state->ssl, "ttls challenge", length);
}

// A buffer holding the User-Name AVP, with room for extra more bytes of AVPs.
ByteBuffer* with_user_name(const uint8_t* identity, size_t identity_length, size_t extra) {
    // The caller adds up extra with ttls_avp_room for exactly the AVPs it appends later, because
    // ttls_put_avp does not enlarge the buffer.
    ByteBuffer* reply = bytebuf_new(ttls_avp_room(identity_length, 0) + extra);
    if (reply) ttls_put_avp(reply, RADIUS_ATTR_USER_NAME, 0, identity, identity_length);
    return reply;
}

// Leaves the method's result untouched, unlike the other non-EAP kinds: this exchange is finished
// only when ttls_phase2_plain has verified the server's MS-CHAP2-Success. For that it stores the
// identifier and the expected authenticator response in the state.
ByteBuffer* mschapv2_reply(EapPeerMachine* sm, TtlsState* state, const uint8_t* identity,
                           size_t identity_length, const uint8_t* password, size_t password_length,
                           int is_hash) {
    // One byte more than the challenge is derived; the last one becomes the MS-CHAP identifier, so
    // both sides know it without sending it beforehand.
    uint8_t* challenge = implicit_challenge(sm, state, MSCHAPV2_CHAL_LENGTH + 1);
    if (!challenge) return nullptr;
    state->ident = challenge[MSCHAPV2_CHAL_LENGTH];
    uint8_t response[MSCHAP2_RESPONSE_ATTRIBUTE_LENGTH] = {};
    response[0] = state->ident;
    uint8_t* peer_challenge = response + 2;
    // Offset 2 + 16 + 8 = 26. The 8 reserved bytes in between stay zero from the initialization.
    uint8_t* nt_response = response + 2 + MSCHAPV2_CHAL_LENGTH + 8;
    ByteBuffer* reply = nullptr;
    // If the random fill or the derivation fails, reply stays null. The wiping below still runs,
    // and credentials_reply fails the method.
    if (os_random_fill(peer_challenge, MSCHAPV2_CHAL_LENGTH) == 0 &&
        mschapv2_derive_response(identity, identity_length, password, password_length, is_hash,
                                 challenge, peer_challenge, nt_response, state->authResponse,
                                 state->masterKey) == 0) {
        // From now on a success message from the server can be checked. Before this point
        // authResponse holds nothing to compare with.
        state->authResponseValid = 1;
        reply = with_user_name(identity, identity_length,
                               ttls_avp_room(MSCHAPV2_CHAL_LENGTH, TTLS_VENDOR_MICROSOFT) +
                                   ttls_avp_room(sizeof(response), TTLS_VENDOR_MICROSOFT));
    }
    if (reply) {
        ttls_put_avp(reply, MS_CHAP_CHALLENGE, TTLS_VENDOR_MICROSOFT, challenge,
                     MSCHAPV2_CHAL_LENGTH);
        ttls_put_avp(reply, MS_CHAP2_RESPONSE, TTLS_VENDOR_MICROSOFT, response, sizeof(response));
    }
    os_wipe(response, sizeof(response));
    os_free_wiped(challenge, MSCHAPV2_CHAL_LENGTH + 1);
    return reply;
}

ByteBuffer* mschap_reply(EapPeerMachine* sm, TtlsState* state, EapMethodResult* result,
                         const uint8_t* identity, size_t identity_length, const uint8_t* password,
                         size_t password_length, int is_hash) {
    constexpr size_t CHALLENGE = 8;
    // 8 bytes of challenge and, as the ninth, the identifier.
    uint8_t* challenge = implicit_challenge(sm, state, CHALLENGE + 1);
    if (!challenge) return nullptr;
    state->ident = challenge[CHALLENGE];
    uint8_t response[MSCHAP2_RESPONSE_ATTRIBUTE_LENGTH] = {};
    response[0] = state->ident;
    response[1] = 1; // the NT response is the one to use
    // The 24 bytes skipped here are the LM response, which is left as zeros.
    uint8_t* nt_response = response + 2 + 24;
    // A stored hash goes straight into the challenge response, but only if it has the exact hash
    // length; a plain password is hashed on the way. A wrong length counts as a failed
    // computation.
    int computed =
        is_hash ? (password_length == MSCHAP_HASH_LENGTH
                       ? mschap_challenge_response(challenge, password, nt_response)
                       : -1)
                : mschap_nt_challenge_response(challenge, password, password_length, nt_response);
    ByteBuffer* reply = nullptr;
    if (computed == 0)
        reply = with_user_name(identity, identity_length,
                               ttls_avp_room(CHALLENGE, TTLS_VENDOR_MICROSOFT) +
                                   ttls_avp_room(sizeof(response), TTLS_VENDOR_MICROSOFT));
    if (reply) {
        ttls_put_avp(reply, MS_CHAP_CHALLENGE, TTLS_VENDOR_MICROSOFT, challenge, CHALLENGE);
        ttls_put_avp(reply, MS_CHAP_RESPONSE, TTLS_VENDOR_MICROSOFT, response, sizeof(response));
        done_conditionally(result);
    }
    os_wipe(response, sizeof(response));
    os_free_wiped(challenge, CHALLENGE + 1);
    return reply;
}

ByteBuffer* pap_reply(EapMethodResult* result, const uint8_t* identity, size_t identity_length,
                      const uint8_t* password, size_t password_length) {
    // The password padded with zeros to a multiple of 16; an empty one is 16 zeros.
    size_t padded = (password_length + 15) / 16 * 16;
    if (padded == 0) padded = 16;
    ByteBuffer* reply = with_user_name(identity, identity_length, ttls_avp_room(padded, 0));
    if (!reply) return nullptr;
    auto* value = static_cast<uint8_t*>(os_alloc_zeroed(padded));
    if (!value) {
        bytebuf_free_wiped(reply);
        return nullptr;
    }
    // The rest of the zeroed buffer is the padding. The padded length is never below
    // password_length, so the copy fits.
    memcpy(value, password, password_length);
    ttls_put_avp(reply, RADIUS_ATTR_USER_PASSWORD, 0, value, padded);
    os_free_wiped(value, padded);
    done_conditionally(result);
    return reply;
}

ByteBuffer* chap_reply(EapPeerMachine* sm, TtlsState* state, EapMethodResult* result,
                       const uint8_t* identity, size_t identity_length, const uint8_t* password,
                       size_t password_length) {
    uint8_t* challenge = implicit_challenge(sm, state, CHAP_CHALLENGE_LENGTH + 1);
    if (!challenge) return nullptr;
    state->ident = challenge[CHAP_CHALLENGE_LENGTH];
    // The identifier followed by the MD5 digest, 17 bytes in all. The digest happens to be as long
    // as the challenge, so one constant serves for both.
    uint8_t chap_password[1 + CHAP_CHALLENGE_LENGTH];
    chap_password[0] = state->ident;
    ByteBuffer* reply = nullptr;
    // The identifier goes into the hash and is also sent as the first byte of CHAP-Password, where
    // the server can compare it with its own derived value.
    if (chap_md5(state->ident, password, password_length, challenge, CHAP_CHALLENGE_LENGTH,
                 chap_password + 1) == 0)
        reply = with_user_name(identity, identity_length,
                               ttls_avp_room(CHAP_CHALLENGE_LENGTH, 0) +
                                   ttls_avp_room(sizeof(chap_password), 0));
    if (reply) {
        ttls_put_avp(reply, RADIUS_ATTR_CHAP_CHALLENGE, 0, challenge, CHAP_CHALLENGE_LENGTH);
        ttls_put_avp(reply, RADIUS_ATTR_CHAP_PASSWORD, 0, chap_password, sizeof(chap_password));
        done_conditionally(result);
    }
    os_wipe(chap_password, sizeof(chap_password));
    os_free_wiped(challenge, CHAP_CHALLENGE_LENGTH + 1);
    return reply;
}

// A non-EAP kind answers the (implicit) Identity request with its credentials; a missing one
// is asked of the user and nothing goes yet.
ByteBuffer* credentials_reply(EapPeerMachine* sm, TtlsState* state, EapMethodResult* result) {
    size_t identity_length = 0, password_length = 0;
    int is_hash = 0;
    const uint8_t* identity = eappeer_get_identity(sm, &identity_length);
    const uint8_t* password = eappeer_get_password_hash(sm, &password_length, &is_hash);
    // When both are missing, both are requested at once. The null reply is not a failure here: the
    // result stays as it is, and ttls_implicit_identity keeps a marker for the retry.
    if (!identity) {
        eappeer_request_identity(sm);
        if (!password) eappeer_request_password(sm);
        return nullptr;
    }
    if (!password) {
        eappeer_request_password(sm);
        return nullptr;
    }
    ByteBuffer* reply = nullptr;
    switch (state->phase2Kind) {
    case TtlsPhase2::Mschapv2:
        reply = mschapv2_reply(sm, state, identity, identity_length, password, password_length,
                               is_hash);
        break;
    case TtlsPhase2::Mschap:
        reply = mschap_reply(sm, state, result, identity, identity_length, password,
                             password_length, is_hash);
        break;
    case TtlsPhase2::Pap:
        reply = pap_reply(result, identity, identity_length, password, password_length);
        break;
    case TtlsPhase2::Chap:
        reply = chap_reply(sm, state, result, identity, identity_length, password, password_length);
        break;
    case TtlsPhase2::Eap:
        break;
    }
    // The credentials were present at this point, so a null reply means that a derivation or an
    // allocation failed, and waiting for the user would not help.
    if (!reply) eap_method_fail(result);
    return reply;
}

// An inner EAP request (a full packet): the inner response in an EAP-Message AVP.
ByteBuffer* eap_reply(EapPeerMachine* sm, TtlsState* state, EapMethodResult* result,
                      const ByteBuffer* request) {
    // The EAP header is 4 bytes and the type byte follows at offset 4, so a request needs at least
    // 5 bytes before data[4] is read.
    if (request->used <= 4) {
        eap_method_fail(result);
        return nullptr;
    }
    ByteBuffer* inner = nullptr;
    // Identity is answered directly, with the request's own identifier, and does not start or
    // change an inner method.
    if (request->data[4] == EAP_TYPE_IDENTITY) {
        inner = eaptls_identity_response(sm, request->data[1]);
    } else {
        switch (eaptls_phase2_choose(sm, &state->inner, state->innerTypes, state->innerTypeCount,
                                     request->data[4])) {
        // The inner type offered is not one to run; the answer names the configured types instead,
        // and the method goes on.
        case Phase2Choice::Nak:
            if (eaptls_phase2_nak(state->innerTypes, state->innerTypeCount, request->data, &inner) <
                0)
                inner = nullptr;
            break;
        case Phase2Choice::Fail:
            eap_method_fail(result);
            return nullptr;
        case Phase2Choice::Run: {
            EapMethodResult inner_result{};
            inner =
                state->inner.method->handle_request(sm, state->inner.state, &inner_result, request);
            // Only these two states are carried over to the outer result. In others the inner
            // method is still under way, and the outer result keeps what it had. The inner result
            // is a separate variable so that its remaining fields do not spill over.
            if (inner_result.methodState == METHOD_DONE ||
                inner_result.methodState == METHOD_MAY_CONT) {
                result->methodState = inner_result.methodState;
                result->decision = inner_result.decision;
            }
            break;
        }
        }
    }
    if (!inner) {
        // No inner response is acceptable while the user is being asked for credentials, because
        // the callers keep the request for a replay. Otherwise the method could not go on, so it
        // fails.
        if (!eaptls_credentials_pending(sm)) eap_method_fail(result);
        return nullptr;
    }
    ByteBuffer* reply = bytebuf_new(ttls_avp_room(inner->used, 0));
    if (reply) ttls_put_avp(reply, RADIUS_ATTR_EAP_MESSAGE, 0, inner->data, inner->used);
    bytebuf_free_wiped(inner);
    if (!reply) eap_method_fail(result);
    return reply;
}

} // namespace

void ttls_implicit_identity(EapPeerMachine* sm, TtlsState* state, EapMethodResult* result,
                            ByteBuffer** reply) {
    // A complete EAP packet with identifier 0, length 5 and just the type byte, so eap_reply
    // handles it like one from the server.
    static const uint8_t IDENTITY_REQUEST[] = {EAP_CODE_REQUEST, 0, 0, 5, EAP_TYPE_IDENTITY};
    *reply = nullptr;
    if (state->phase2Kind == TtlsPhase2::Eap) {
        ByteBuffer* request = bytebuf_from_bytes(IDENTITY_REQUEST, sizeof(IDENTITY_REQUEST));
        if (!request) {
            eap_method_fail(result);
            return;
        }
        *reply = eap_reply(sm, state, result, request);
        bytebuf_free(request);
    } else {
        *reply = credentials_reply(sm, state, result);
    }
    // The marker must have a used length of 0, since ttls_phase2 tells it from real server data by
    // that. A failed allocation leaves the pointer null, and nothing is replayed.
    if (!*reply && eaptls_credentials_pending(sm)) {
        // Redone once the user answers: an empty kept request stands for this one.
        bytebuf_free(state->pendingInnerRequest);
        state->pendingInnerRequest = bytebuf_new(0);
    }
}

// Works only on decrypted data and never encrypts: the caller sends *reply through the tunnel. The
// parsed AVPs may point into plain, so plain must stay alive until this returns.
int ttls_phase2_plain(EapPeerMachine* sm, TtlsState* state, EapMethodResult* result,
                      const ByteBuffer* plain, ByteBuffer** reply) {
    *reply = nullptr;
    TtlsAvps avps;
    if (plain->used < TTLS_AVP_HEADER || ttls_parse_avps(plain->data, plain->used, &avps) < 0) {
        eap_method_fail(result);
        return 0;
    }
    int ack = 0;
    switch (state->phase2Kind) {
    case TtlsPhase2::Eap: {
        const ByteBuffer* request = avps.eapMessage;
        // The order of the tests matters: the size test comes first so that bytes 2 and 3 can be
        // read. Their big-endian length must lie between 4 and the bytes received; 0x00 0x10 means
        // 16, so a joined message of 12 bytes is refused, while one of 20 is cut to 16.
        if (!request || request->used < 4 ||
            size_t(request->data[2] << 8 | request->data[3]) > request->used ||
            size_t(request->data[2] << 8 | request->data[3]) < 4 ||
            request->data[0] != EAP_CODE_REQUEST) {
            eap_method_fail(result);
            break;
        }
        // Only the packet its length field names.
        avps.eapMessage->used = size_t(request->data[2] << 8 | request->data[3]);
        *reply = eap_reply(sm, state, result, avps.eapMessage);
        break;
    }
    case TtlsPhase2::Mschapv2:
        // An error report is still acknowledged, so the server gets an answer even though the
        // method has failed.
        if (avps.mschapError) {
            eap_method_fail(result);
            ack = 1;
        } else if (avps.mschap2Success && avps.mschap2Success[0] == state->ident &&
                   state->authResponseValid &&
                   mschapv2_verify_auth_response(state->authResponse, avps.mschap2Success + 1,
                                                 MS_CHAP2_SUCCESS_LENGTH - 1) == 0) {
            result->methodState = METHOD_DONE;
            result->decision = DECISION_UNCOND_SUCC;
            // Makes the keys available. The decision is unconditional, because the server has now
            // proved that it knows the password too.
            state->innerSuccess = 1;
            ack = 1;
        } else {
            eap_method_fail(result);
        }
        break;
    case TtlsPhase2::Mschap:
    case TtlsPhase2::Pap:
    case TtlsPhase2::Chap:
        // These kinds expect nothing from the server inside the tunnel.
        eap_method_fail(result);
        break;
    }
    // The whole decrypted data is kept, not just the EAP packet, because the replay in ttls_phase2
    // passes through this function again and parses it anew. It has to be a copy, as the caller
    // wipes plain after the return. A finished method or a reply already made leaves nothing to
    // retry.
    if (!*reply && !ack && eaptls_credentials_pending(sm) && result->methodState != METHOD_DONE) {
        bytebuf_free_wiped(state->pendingInnerRequest);
        state->pendingInnerRequest = bytebuf_clone(plain);
    }
    // The joined message is a separate buffer owned here, and it may hold inner authentication
    // data.
    bytebuf_free_wiped(avps.eapMessage);
    return ack;
}

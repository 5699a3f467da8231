// PEAP's phase 2: a decrypted packet, its header (PEAPv0 sends inner packets without one),
// and what it asks for: the inner Identity, the extensions, the inner method, or (PEAPv1)
// the tunnelled EAP-Success and EAP-Failure.
#include "wifi/crypto/tlslib.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/security/eap/eap_packet.h"
#include "wifi/security/eap/eap_peap_internal.h"
#include "wifi/security/eap/eap_peer.h"

#include <cstring>

namespace {

constexpr size_t EAP_HEADER = 4;

uint16_t length_field(const ByteBuffer* packet) {
    return uint16_t(packet->data[2] << 8 | packet->data[3]);
}

// A packet that already carries its header: a 5-byte Identity request or an extensions
// request.
bool has_own_header(const ByteBuffer* plain) {
    const uint8_t* d = plain->data;
    if (plain->used == 5 && d[0] == EAP_CODE_REQUEST && length_field(plain) == 5 &&
        d[4] == EAP_TYPE_IDENTITY)
        return true;
    return plain->used >= 5 && d[0] == EAP_CODE_REQUEST && d[4] == EAP_TYPE_TLV;
}

// A 4-byte header before the bare packet: the outer request's code and identifier, the
// length of the whole. Frees plain; nullptr when out of memory.
ByteBuffer* with_header(ByteBuffer* plain, uint8_t outer_identifier) {
    const size_t total = plain->used + EAP_HEADER;
    ByteBuffer* full = total <= 0xFFFF ? bytebuf_new(total) : nullptr;
    if (full) {
        uint8_t* at = bytebuf_put_space(full, EAP_HEADER);
        at[0] = EAP_CODE_REQUEST;
        at[1] = outer_identifier;
        at[2] = uint8_t(total >> 8);
        at[3] = uint8_t(total);
        bytebuf_put(full, plain->data, plain->used);
    }
    bytebuf_free_wiped(plain);
    return full;
}

// A tunnelled EAP-Success or EAP-Failure with the identifier.
ByteBuffer* bare_packet(uint8_t code, uint8_t identifier) {
    ByteBuffer* packet = bytebuf_new(EAP_HEADER);
    if (!packet) return nullptr;
    uint8_t* at = bytebuf_put_space(packet, EAP_HEADER);
    at[0] = code;
    at[1] = identifier;
    at[2] = 0;
    at[3] = EAP_HEADER;
    return packet;
}

void set_failure(EapMethodResult* result) {
    result->methodState = METHOD_DONE;
    result->decision = DECISION_FAIL;
}

// An inner request for the inner method.
PeapReply inner_request(EapPeerMachine* sm, PeapState* state, EapMethodResult* result,
                        const ByteBuffer* request, ByteBuffer** inner) {
    const uint8_t type = request->data[4];
    switch (
        eaptls_phase2_choose(sm, &state->inner, state->innerTypes, state->innerTypeCount, type)) {
    case Phase2Choice::Nak:
        return eaptls_phase2_nak(state->innerTypes, state->innerTypeCount, request->data, inner) < 0
                   ? PeapReply::None
                   : PeapReply::Encrypt;
    case Phase2Choice::Fail:
        set_failure(result);
        return PeapReply::None;
    case Phase2Choice::Run:
        break;
    }
    state->innerEapStarted = 1;
    EapMethodResult inner_result{};
    *inner = state->inner.method->handle_request(sm, state->inner.state, &inner_result, request);
    if ((inner_result.methodState == METHOD_DONE || inner_result.methodState == METHOD_MAY_CONT) &&
        (inner_result.decision == DECISION_COND_SUCC ||
         inner_result.decision == DECISION_UNCOND_SUCC)) {
        state->innerEapSuccess = 1;
        state->innerSuccess = 1;
    }
    return *inner ? PeapReply::Encrypt : PeapReply::None;
}

PeapReply request_packet(EapPeerMachine* sm, PeapState* state, EapMethodResult* result,
                         const ByteBuffer* request, ByteBuffer** inner) {
    if (length_field(request) < 5) return PeapReply::None;
    switch (request->data[4]) {
    case EAP_TYPE_IDENTITY:
        *inner = eaptls_identity_response(sm, request->data[1]);
        return *inner ? PeapReply::Encrypt : PeapReply::None;
    case EAP_TYPE_TLV:
        return peap_tlv_exchange(sm, state, result, request, inner);
    default:
        return inner_request(sm, state, result, request, inner);
    }
}

PeapReply success_packet(EapPeerMachine* sm, PeapState* state, EapMethodResult* result,
                         const ByteBuffer* packet, ByteBuffer** inner) {
    if (state->peapVersion != 1) return PeapReply::None;
    // A server that has not proven itself through the inner method (or a resumed session)
    // cannot end PEAP in success: that would let a rogue access point in without any
    // credential.
    if (!peap_inner_proven(state)) {
        set_failure(result);
        return PeapReply::None;
    }
    result->decision = DECISION_UNCOND_SUCC;
    result->methodState = METHOD_DONE;
    state->innerSuccess = 1;
    switch (state->outerSuccess) {
    case 0:
        sm->peapDone = 1;
        return PeapReply::None;
    case 1:
        *inner = bare_packet(EAP_CODE_SUCCESS, packet->data[1]);
        return *inner ? PeapReply::Encrypt : PeapReply::None;
    default:
        return PeapReply::Ack;
    }
}

} // namespace

bool peap_inner_proven(const PeapState* state) {
    return state->innerEapSuccess ||
           tlslib_conn_resumed(state->ssl.tlsContext, state->ssl.conn) == 1;
}

PeapReply peap_phase2_packet(EapPeerMachine* sm, PeapState* state, EapMethodResult* result,
                             uint8_t outer_identifier, ByteBuffer* plain, bool full,
                             ByteBuffer** inner) {
    *inner = nullptr;
    if (!plain) return PeapReply::None;
    if (!full && state->peapVersion == 0 && !has_own_header(plain)) {
        plain = with_header(plain, outer_identifier);
        if (!plain) return PeapReply::None;
    }
    if (plain->used < EAP_HEADER || length_field(plain) > plain->used || length_field(plain) < EAP_HEADER) {
        bytebuf_free_wiped(plain);
        return PeapReply::None;
    }
    PeapReply reply = PeapReply::None;
    switch (plain->data[0]) {
    case EAP_CODE_REQUEST:
        reply = request_packet(sm, state, result, plain, inner);
        // Asked the user for a credential: the request runs again once it is answered.
        if (!*inner && reply != PeapReply::Ack && eaptls_credentials_pending(sm) &&
            result->methodState != METHOD_DONE) {
            bytebuf_free_wiped(state->pendingInnerRequest);
            state->pendingInnerRequest = bytebuf_clone(plain);
        }
        break;
    case EAP_CODE_SUCCESS:
        reply = success_packet(sm, state, result, plain, inner);
        break;
    case EAP_CODE_FAILURE:
        result->decision = DECISION_FAIL;
        result->methodState = METHOD_MAY_CONT;
        result->allowNotifications = 0;
        *inner = bare_packet(EAP_CODE_FAILURE, plain->data[1]);
        reply = *inner ? PeapReply::Encrypt : PeapReply::None;
        break;
    default:
        break;
    }
    bytebuf_free_wiped(plain);
    return reply;
}

// PEAP (type 25), versions 0 and 1: TLS protects an inner EAP conversation with another
// registered method; the server's extensions (Result and Crypto-Binding TLVs) end it. The
// keys come from the TLS session, or with crypto binding from the inner method's keys too.
// Phase 2 is in eap_peap_phase2.cpp, the extensions in eap_peap_tlv.cpp.
#include "wifi/crypto/eap_prf.h"
#include "wifi/crypto/tlslib.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/eap/eap_packet.h"
#include "wifi/security/eap/eap_peap_internal.h"
#include "wifi/security/eap/eap_peer.h"
#include "wifi/security/eap/eap_tls_common.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {


PeapState* peap_state(void* state) {
    return static_cast<PeapState*>(state);
}

// The pointers are reset because peap_suspend runs this on a state that lives on, and peap_destroy
// may run it again later.
void drop_kept(PeapState* state) {
    bytebuf_free(state->pendingInnerRequest);
    state->pendingInnerRequest = nullptr;
    bytebuf_free(state->heldResponse);
    state->heldResponse = nullptr;
}

// Also the cleanup path for a state that peap_create or peap_resume could not finish. The key
// material is wiped before the memory goes back to the heap.
void peap_destroy(EapPeerMachine* sm, void* priv) {
    PeapState* state = peap_state(priv);
    if (!state) return;
    eaptls_phase2_drop(sm, &state->inner);
    delete[] state->innerTypes;
    eaptls_deinit(sm, &state->ssl);
    eaptls_keys_free(&state->keys);
    drop_kept(state);
    os_wipe(state->ipmk, sizeof(state->ipmk));
    os_wipe(state->cmk, sizeof(state->cmk));
    delete state;
}

// Options are found by substring anywhere in the text, and an absent option keeps the default from
// PeapState.
void parse_phase1(PeapState* state, const char* phase1) {
    if (!phase1) return;
    if (const char* at = strstr(phase1, "peapver=")) {
        // The 8 skips "peapver=", so "peapver=0" gives 0. The forced version is also the starting
        // version, which peap_handle can lower but not raise.
        state->forcedVersion = atoi(at + 8);
        state->peapVersion = state->forcedVersion;
    }
    if (strstr(phase1, "peaplabel=1")) state->newLabel = 1;
    if (strstr(phase1, "peap_outer_success=0"))
        state->outerSuccess = 0;
    else if (strstr(phase1, "peap_outer_success=1"))
        state->outerSuccess = 1;
    if (strstr(phase1, "crypto_binding=0"))
        state->cryptoBinding = 0;
    else if (strstr(phase1, "crypto_binding=1"))
        state->cryptoBinding = 1;
    else if (strstr(phase1, "crypto_binding=2"))
        state->cryptoBinding = 2;
}

void* peap_create(EapPeerMachine* sm) {
    const EapPeerSettings* settings = eappeer_config(sm);
    sm->peapDone = 0;
    if (!settings) return nullptr;
    auto* state = new (std::nothrow) PeapState;
    if (!state) return nullptr;
    parse_phase1(state, settings->phase1);
    // The second call runs only if the first succeeded. Either failure goes through peap_destroy,
    // which also frees an inner type list already selected.
    if (eaptls_select_phase2_methods(settings, "auth=", &state->innerTypes,
                                     &state->innerTypeCount) < 0 ||
        eaptls_init(sm, &state->ssl, settings, EAP_TYPE_PEAP) < 0) {
        peap_destroy(sm, state);
        return nullptr;
    }
    return state;
}

// Phase-2 traffic of one request: the kept request, the TLS data, or (plain) application data
// that came with the end of the handshake. 1 asks for the outer acknowledgement.
int peap_phase2(EapPeerMachine* sm, PeapState* state, EapMethodResult* result, uint8_t identifier,
                const uint8_t* in, size_t in_length, ByteBuffer* appl, ByteBuffer** response) {
    // Ownership of appl passes to this function: it is either freed in favour of a kept request or
    // handed to peap_phase2_packet, which frees it.
    ByteBuffer* plain = appl;
    bool full = false;
    // A kept request was waiting for the user's credential and goes before anything new, so the
    // data of this message is dropped and the TLS input cleared. It was stored after its header
    // had been added, hence full; otherwise PEAPv0 would put a second header in front.
    if (state->pendingInnerRequest) {
        bytebuf_free(plain);
        plain = state->pendingInnerRequest;
        state->pendingInnerRequest = nullptr;
        eaptls_clear_input(&state->ssl);
        full = true;
    } else if (!plain) {
        if (in_length == 0) {
            // An acknowledgement.
            if (sm->workaround && state->innerSuccess) {
                result->methodState = METHOD_DONE;
                result->decision = DECISION_COND_SUCC;
                return 1;
            }
            // Otherwise the empty message acknowledges a fragment of ours, and the next one is
            // sent.
            return eaptls_next_fragment(sm, &state->ssl, state->peapVersion, identifier, response);
        }
        // A result of 1 asks for an acknowledgement without any plaintext yet; a negative one ends
        // the method in failure.
        int decrypted = eaptls_decrypt(sm, &state->ssl, in, in_length, &plain);
        if (decrypted == 1) return 1;
        if (decrypted < 0) {
            result->methodState = METHOD_DONE;
            result->decision = DECISION_FAIL;
            return 0;
        }
    }
    ByteBuffer* inner = nullptr;
    PeapReply reply = peap_phase2_packet(sm, state, result, identifier, plain, full, &inner);
    if (reply == PeapReply::Ack) return 1;
    if (reply != PeapReply::Encrypt || !inner) {
        bytebuf_free(inner);
        return 0;
    }
    // PEAPv0 sends an inner packet without its header, except an extensions response.
    if (state->peapVersion == 0 && !(inner->used >= 5 && inner->data[0] == EAP_CODE_RESPONSE &&
                                     inner->data[4] == EAP_TYPE_TLV)) {
        // Drops the code, identifier and length, so a 9-byte inner response goes out as 5 bytes
        // starting with its type. This mirrors the receiving side, where peap_phase2_packet puts
        // the header back.
        ByteBuffer* bare = bytebuf_from_bytes(inner->data + 4, inner->used - 4);
        bytebuf_free_wiped(inner);
        inner = bare;
        if (!inner) return 0;
    }
    if (eaptls_encrypt(sm, &state->ssl, EAP_TYPE_PEAP, state->peapVersion, identifier, inner,
                       response) < 0) {
        result->methodState = METHOD_DONE;
        result->decision = DECISION_FAIL;
    }
    // Wiped rather than just freed, since an inner response can carry a password; this runs
    // whether or not the encryption succeeded.
    bytebuf_free_wiped(inner);
    return 0;
}

ByteBuffer* peap_handle(EapPeerMachine* sm, void* priv, EapMethodResult* result,
                        const ByteBuffer* request) {
    PeapState* state = peap_state(priv);
    size_t left = 0;
    uint8_t flags = 0;
    const uint8_t* at =
        eaptls_process_init(sm, &state->ssl, EAP_TYPE_PEAP, result, request, &left, &flags);
    if (!at) return nullptr;
    const uint8_t identifier = eap_packet_identifier(request);
    if (flags & EAP_TLS_FLAGS_START) {
        const int offered = flags & EAP_TLS_VERSION_MASK;
        // The lower version wins: with 1 here and 0 offered, 0 is used, while a higher offer
        // leaves 1. If 1 was forced, an offer of 0 then fails the check below instead of
        // downgrading silently.
        if (offered < state->peapVersion) state->peapVersion = offered;
        if (state->forcedVersion >= 0 && state->forcedVersion != state->peapVersion) {
            result->methodState = METHOD_DONE;
            result->decision = DECISION_FAIL;
            result->allowNotifications = 0;
            return nullptr;
        }
        // A Start message only opens the handshake, so bytes after its flags are not passed on as
        // TLS input.
        left = 0;
    }

    ByteBuffer* response = nullptr;
    // A response held back while the user checks the server is dealt with before this message is
    // processed any further.
    if (eaptls_answer_held(sm, &state->heldResponse, result, &response)) return response;

    int processed = 0;
    TlsContext* context = state->ssl.tlsContext;
    // The resuming flag forces the handshake branch for a session being resumed, whose connection
    // might otherwise already count as established and send the message to phase 2.
    if (!tlslib_conn_established(context, state->ssl.conn) || state->resuming) {
        processed = eaptls_handshake_step(sm, &state->ssl, state->peapVersion, identifier, at, left,
                                          result, &response);
        if (processed < 0) {
            result->allowNotifications = 0;
            return response;
        }
        if (tlslib_conn_established(context, state->ssl.conn)) {
            // Derived as soon as the handshake completes and before any phase 2 below, because
            // crypto binding and the exported keys build on this key.
            eaptls_keys_derive(sm, &state->ssl, &state->keys,
                               state->newLabel ? "client PEAP encryption" : "client EAP encryption",
                               PEAP_TK_LENGTH, EAP_TYPE_PEAP);
            if (sm->workaround && state->resuming) {
                // The server may end a resumed session with an outer EAP-Success.
                result->decision = DECISION_COND_SUCC;
                // Lets the keys be exported although no inner method has run in this session.
                state->innerSuccess = 1;
            }
            state->resuming = 0;
            // With 2 the response variable holds decrypted application data that arrived with the
            // end of the handshake, not something to send. It is moved to appl and the variable
            // emptied, so that phase 2 can put its own reply there.
            if (processed == 2) {
                ByteBuffer* appl = response;
                response = nullptr;
                processed = peap_phase2(sm, state, result, identifier, nullptr, 0, appl, &response);
            }
        }
        // Runs after phase 2 so that whatever reply came out is the one kept; eaptls_answer_held
        // deals with it on a later request.
        if (eaptls_hold_for_check(sm, &state->heldResponse, &response)) return nullptr;
    } else {
        processed = peap_phase2(sm, state, result, identifier, at, left, nullptr, &response);
    }
    if (result->methodState == METHOD_DONE) result->allowNotifications = 0;
    // An acknowledgement replaces any response, and it carries the negotiated version.
    if (processed == 1) {
        bytebuf_free(response);
        return eaptls_build_ack(identifier, EAP_TYPE_PEAP, uint8_t(state->peapVersion));
    }
    return response;
}

int peap_key_ready(EapPeerMachine*, void* priv) {
    // The TLS key exists once the handshake ends, but it counts as ready only after phase 2 has
    // succeeded as well.
    return peap_state(priv)->keys.key && peap_state(priv)->innerSuccess;
}

uint8_t* peap_get_msk(EapPeerMachine*, void* priv, size_t* length) {
    PeapState* state = peap_state(priv);
    if (!state->innerSuccess) return nullptr;
    // Without crypto binding the MSK is simply the first MSK_LENGTH bytes of the TLS key.
    if (!state->cryptoBindingUsed) return eaptls_keys_copy(&state->keys, 0, MSK_LENGTH, length);
    if (!state->keys.key) return nullptr;
    // With crypto binding the key binds the inner method's keys too.
    uint8_t csk[128];
    const uint8_t seed = 0;
    // Expands the 40-byte ipmk to 128 bytes, of which the first MSK_LENGTH become the MSK. The
    // buffer is wiped once the part to return is copied.
    if (peap_prfplus(state->peapVersion, state->ipmk, sizeof(state->ipmk),
                     "Session Key Generating Function", &seed, 1, csk, sizeof(csk)) < 0)
        return nullptr;
    uint8_t* key = eaptls_copy_bytes(csk, MSK_LENGTH);
    os_wipe(csk, sizeof(csk));
    // The length is set only if the copy could be allocated, so the caller must test the pointer
    // first.
    if (key) *length = MSK_LENGTH;
    return key;
}

uint8_t* peap_get_session_id(EapPeerMachine*, void* priv, size_t* length) {
    return peap_state(priv)->innerSuccess ? eaptls_keys_session_id(&peap_state(priv)->keys, length) : nullptr;
}

int peap_status(EapPeerMachine* sm, void* priv, char* buffer, size_t size, int) {
    PeapState* state = peap_state(priv);
    int used = eaptls_status_text(sm, &state->ssl, buffer, size);
    if (!state->inner.method) return used;
    // Appends after the bytes already used by the TLS status text.
    return eaptls_status_line(buffer, size, used, "EAP-PEAPv%d Phase2 method=%s\n",
                              state->peapVersion, state->inner.method->name);
}

int peap_can_fast_reauth(EapPeerMachine*, void* priv) {
    const PeapState* state = peap_state(priv);
    // Both are needed: a finished handshake alone says nothing about the inner authentication.
    return tlslib_conn_established(state->ssl.tlsContext, state->ssl.conn) && state->innerSuccess;
}

void peap_suspend(EapPeerMachine*, void* priv) {
    PeapState* state = peap_state(priv);
    drop_kept(state);
    // Keeps the TLS connection for resumption but forgets the binding, so peap_get_msk goes back
    // to the TLS key until binding is used again.
    state->cryptoBindingUsed = 0;
}

void* peap_resume(EapPeerMachine* sm, void* priv) {
    PeapState* state = peap_state(priv);
    if (eaptls_reauth_resume(sm, &state->ssl, &state->keys, &state->inner) < 0) {
        // The state is freed here on failure, so after a nullptr the caller must not use or
        // destroy the old pointer.
        peap_destroy(sm, state);
        return nullptr;
    }
    // Success from the earlier conversation must not carry over: with innerEapSuccess cleared,
    // peap_inner_proven needs a session that TLS really resumed or a new inner success.
    state->innerSuccess = 0;
    state->innerEapSuccess = 0;
    state->innerEapStarted = 0;
    state->resuming = 1;
    state->reauth = 1;
    sm->peapDone = 0;
    return state;
}

} // namespace

int eapmeth_add_peap() {
    EapMethodOps* record =
        eapmeth_alloc(EAP_METHOD_INTERFACE_VERSION, EAP_VENDOR_IETF, EAP_TYPE_PEAP, "PEAP");
    if (!record) return -1;
    record->create_state = peap_create;
    record->destroy_state = peap_destroy;
    record->handle_request = peap_handle;
    record->key_ready = peap_key_ready;
    record->get_msk = peap_get_msk;
    record->get_session_id = peap_get_session_id;
    record->status_text = peap_status;
    record->can_fast_reauth = peap_can_fast_reauth;
    record->suspend_for_reauth = peap_suspend;
    record->resume_for_reauth = peap_resume;
    return eapmeth_register(record);
}

// EAP-TTLS (type 21, version 0, RFC 5281): after the TLS handshake the peer authenticates
// inside the tunnel with AVPs, either with an inner EAP method ("autheap=", or by default) or
// without EAP ("auth=" MSCHAPV2, MSCHAP, PAP or CHAP). The keys come from the TLS session
// ("ttls keying material"). Phase 2 is in eap_ttls_phase2.cpp, the AVPs in eap_ttls_avp.cpp.
#include "wifi/crypto/tlslib.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/eap/eap_packet.h"
#include "wifi/security/eap/eap_peer.h"
#include "wifi/security/eap/eap_ttls_internal.h"
#include "wifi/security/eap/eap_tls_common.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// The exporter output is used as one block. ttls_get_msk copies from offset 0, and ttls_get_emsk
// copies from MSK_LENGTH up to this length, so changing it changes the size of the EMSK.
constexpr size_t KEY_LENGTH = 128; // MSK, then EMSK

TtlsState* ttls_state(void* state) {
    return static_cast<TtlsState*>(state);
}

// The kept inner request can hold decrypted tunnel data, so it is wiped. The held response is an
// outer packet meant for the air, and a plain free is enough. Both pointers are cleared because
// suspend calls this on a state that lives on, and ttls_destroy may call it again later.
void drop_kept(TtlsState* state) {
    bytebuf_free_wiped(state->pendingInnerRequest);
    state->pendingInnerRequest = nullptr;
    bytebuf_free(state->heldResponse);
    state->heldResponse = nullptr;
}

// Also runs on a half-built state when ttls_create fails, and on null, where it does nothing. The
// master key and the expected authenticator response lie inside the state itself, so they must be
// wiped before the delete.
void ttls_destroy(EapPeerMachine* sm, void* priv) {
    TtlsState* state = ttls_state(priv);
    if (!state) return;
    eaptls_phase2_drop(sm, &state->inner);
    delete[] state->innerTypes;
    eaptls_deinit(sm, &state->ssl);
    eaptls_keys_free(&state->keys);
    drop_kept(state);
    os_wipe(state->masterKey, sizeof(state->masterKey));
    os_wipe(state->authResponse, sizeof(state->authResponse));
    delete state;
}

// The phase-2 kind from "auth=" words; -1 for an unknown name, a second "auth=", or "auth="
// together with "autheap=".
int parse_phase2(const char* phase2, TtlsPhase2* kind) {
    *kind = TtlsPhase2::Eap;
    if (!phase2) return 0;
    // The comparison covers the whole word after "auth=" and is case-sensitive, so "MSCHAPV2" does
    // not match the MSCHAP entry.
    static const struct {
        const char* name;
        TtlsPhase2 kind;
    } NAMES[] = {{"MSCHAPV2", TtlsPhase2::Mschapv2},
                 {"MSCHAP", TtlsPhase2::Mschap},
                 {"PAP", TtlsPhase2::Pap},
                 {"CHAP", TtlsPhase2::Chap}};
    const bool autheap = strstr(phase2, "autheap=") != nullptr;
    bool seen = false;
    const std::string text = phase2;
    size_t position = 0;
    while (position < text.size()) {
        // Words are separated by spaces or tabs. Two separators in a row give an empty word, which
        // the prefix test below skips like any other foreign word.
        const size_t end = text.find_first_of(" \t", position);
        const std::string word =
            text.substr(position, end == std::string::npos ? std::string::npos : end - position);
        position = end == std::string::npos ? text.size() : end + 1;
        // "autheap=MD5" is not taken for "auth=", because its fifth character is 'e' and not '='.
        // With "auth=PAP" the prefix matches and "PAP" is left as the name.
        if (word.compare(0, 5, "auth=") != 0) continue;
        if (seen || autheap) return -1;
        seen = true;
        const std::string name = word.substr(5);
        bool known = false;
        for (const auto& entry : NAMES)
            if (name == entry.name) {
                *kind = entry.kind;
                known = true;
            }
        if (!known) return -1;
    }
    return 0;
}

// The order matters: the phase-2 kind is parsed first because the list of inner EAP types is built
// only for the Eap kind. The first step that fails stops the chain, and ttls_destroy releases what
// the earlier ones had set up. Without settings no state is made at all.
void* ttls_create(EapPeerMachine* sm) {
    const EapPeerSettings* settings = eappeer_config(sm);
    if (!settings) return nullptr;
    auto* state = new (std::nothrow) TtlsState;
    if (!state) return nullptr;
    if (parse_phase2(settings->phase2, &state->phase2Kind) < 0 ||
        (state->phase2Kind == TtlsPhase2::Eap &&
         eaptls_select_phase2_methods(settings, "autheap=", &state->innerTypes,
                                      &state->innerTypeCount) < 0) ||
        eaptls_init(sm, &state->ssl, settings, EAP_TYPE_TTLS) < 0) {
        ttls_destroy(sm, state);
        return nullptr;
    }
    return state;
}

bool succeeded(EapDecision decision) {
    return decision == DECISION_COND_SUCC || decision == DECISION_UNCOND_SUCC;
}

// Sends the reply AVPs through the tunnel.
ByteBuffer* encrypted(EapPeerMachine* sm, TtlsState* state, EapMethodResult* result,
                      uint8_t identifier, ByteBuffer* reply) {
    // Stays null when the encryption fails. The result then says failure, and the reply is wiped
    // in both cases, since it may carry credentials. The caller must not touch the reply
    // afterwards.
    ByteBuffer* response = nullptr;
    if (eaptls_encrypt(sm, &state->ssl, EAP_TYPE_TTLS, state->ttlsVersion, identifier, reply,
                       &response) < 0) {
        result->methodState = METHOD_DONE;
        result->decision = DECISION_FAIL;
    }
    bytebuf_free_wiped(reply);
    return response;
}

// Phase-2 traffic of one request (or appl: application data that came with the end of the
// handshake). 1 asks for an acknowledgement.
int ttls_phase2(EapPeerMachine* sm, TtlsState* state, EapMethodResult* result, uint8_t identifier,
                const uint8_t* in, size_t in_length, ByteBuffer* appl, ByteBuffer** response) {
    // This function owns appl from here on: it is either freed unread, when a kept request takes
    // precedence, or wiped after processing.
    ByteBuffer* plain = appl;
    ByteBuffer* reply = nullptr;
    // An inner request was kept because credentials were missing. It is replayed now instead of
    // reading the new input, which is cleared. The pointer is taken out of the state first, so
    // that the processing below can keep the request once more if something is still missing.
    if (state->pendingInnerRequest) {
        bytebuf_free(plain);
        plain = state->pendingInnerRequest;
        state->pendingInnerRequest = nullptr;
        eaptls_clear_input(&state->ssl);
        // An empty buffer is the marker left by ttls_implicit_identity, not server data, so the
        // implicit Identity request is made again.
        if (plain->used == 0) {
            bytebuf_free(plain);
            ttls_implicit_identity(sm, state, result, &reply);
            if (reply) *response = encrypted(sm, state, result, identifier, reply);
            return 0;
        }
    } else if (!plain) {
        // No data from the server has two meanings. Right after the handshake (innerStart set) it
        // is the moment for the peer to begin phase 2; at other times it asks for the next
        // fragment of a message that is still going out.
        if (in_length == 0) {
            if (!state->innerStart)
                return eaptls_next_fragment(sm, &state->ssl, state->ttlsVersion, identifier,
                                            response);
            state->innerStart = 0;
            // Both conditions are needed: reauth says that a resumption was attempted, while the
            // TLS library says whether the server accepted it. If the server insisted on a full
            // handshake, phase 2 runs as usual.
            if (state->reauth && tlslib_conn_resumed(state->ssl.tlsContext, state->ssl.conn)) {
                // A resumed session proves both sides again: no phase 2.
                result->methodState = METHOD_DONE;
                result->decision = DECISION_UNCOND_SUCC;
                state->innerSuccess = 1;
                return 1;
            }
            ttls_implicit_identity(sm, state, result, &reply);
            if (reply) *response = encrypted(sm, state, result, identifier, reply);
            return 0;
        }
        int decrypted = eaptls_decrypt(sm, &state->ssl, in, in_length, &plain);
        // Nothing to process yet; the 1 goes up to ttls_handle, which answers with an
        // acknowledgement.
        if (decrypted == 1) return 1;
        if (decrypted < 0) {
            result->methodState = METHOD_DONE;
            result->decision = DECISION_FAIL;
            return 0;
        }
    }
    // The server spoke first, so the implicit Identity request is no longer due.
    state->innerStart = 0;
    const int ack = ttls_phase2_plain(sm, state, result, plain, &reply);
    bytebuf_free_wiped(plain);
    if (reply) *response = encrypted(sm, state, result, identifier, reply);
    return ack;
}

// Each request goes either to phase 2 or to the handshake. The handshake branch may run straight
// on into phase 2 within the same call when the handshake ends here. The result is then settled in
// one place, and a return of 1 from either path becomes an acknowledgement.
ByteBuffer* ttls_handle(EapPeerMachine* sm, void* priv, EapMethodResult* result,
                        const ByteBuffer* request) {
    TtlsState* state = ttls_state(priv);
    size_t left = 0;
    uint8_t flags = 0;
    const uint8_t* at =
        eaptls_process_init(sm, &state->ssl, EAP_TYPE_TTLS, result, request, &left, &flags);
    if (!at) return nullptr;
    const uint8_t identifier = eap_packet_identifier(request);
    // A Start packet carries no TLS data to process, so any bytes after its flags are ignored.
    if (flags & EAP_TLS_FLAGS_START) left = 0;

    ByteBuffer* response = nullptr;
    // A response held back by an earlier call is dealt with before any new TLS data is touched.
    if (eaptls_answer_held(sm, &state->heldResponse, result, &response)) return response;

    int processed = 0;
    TlsContext* context = state->ssl.tlsContext;
    // While resuming is set, requests go to the handshake even if the connection reports itself as
    // established.
    if (tlslib_conn_established(context, state->ssl.conn) && !state->resuming) {
        processed = ttls_phase2(sm, state, result, identifier, at, left, nullptr, &response);
    } else {
        processed = eaptls_handshake_step(sm, &state->ssl, state->ttlsVersion, identifier, at, left,
                                          result, &response);
        if (processed < 0) {
            processed = 0;
        } else if (tlslib_conn_established(context, state->ssl.conn)) {
            // The success is only conditional and the method may continue, so a server that does
            // want phase 2 can still run it.
            if (state->resuming) {
                // The server may skip phase 2 for a resumed session.
                result->methodState = METHOD_MAY_CONT;
                result->decision = DECISION_COND_SUCC;
            }
            // Set before the calls below, because ttls_phase2 with no input relies on it to start
            // phase 2 rather than look for a next fragment. If handshake data must still go out,
            // it stays set until the server's next request.
            state->innerStart = 1;
            eaptls_keys_derive(sm, &state->ssl, &state->keys, "ttls keying material", KEY_LENGTH,
                               EAP_TYPE_TTLS);
            ByteBuffer* appl = nullptr;
            // With 2, the buffer holds decrypted application data and not a packet to send. It
            // moves to appl, so that response is free for the phase-2 answer.
            if (processed == 2) {
                appl = response;
                response = nullptr;
            } else if (processed == 1) {
                // Nothing left of the handshake: phase 2 starts at once.
                processed =
                    ttls_phase2(sm, state, result, identifier, nullptr, 0, nullptr, &response);
            }
            state->resuming = 0;
            if (appl)
                processed = ttls_phase2(sm, state, result, identifier, nullptr, 0, appl, &response);
        }
        if (eaptls_hold_for_check(sm, &state->heldResponse, &response)) return nullptr;
    }

    // A success is remembered in decisionSucc, because the answer that goes with it may need
    // several fragments. Later requests that only fetch fragments bring no decision of their own;
    // once tlsOut is empty, the last branch restores the remembered one.
    if (result->methodState == METHOD_DONE) {
        result->allowNotifications = 0;
        if (succeeded(result->decision)) {
            state->innerSuccess = 1;
            state->decisionSucc = result->decision;
        }
    } else if (result->methodState == METHOD_MAY_CONT && succeeded(result->decision)) {
        state->innerSuccess = 1;
        state->decisionSucc = result->decision;
    } else if (state->decisionSucc != DECISION_FAIL && state->innerSuccess && !state->ssl.tlsOut) {
        result->decision = state->decisionSucc;
    }
    // An acknowledgement replaces whatever response there was, which is freed first.
    if (processed == 1) {
        bytebuf_free(response);
        return eaptls_build_ack(identifier, EAP_TYPE_TTLS, 0);
    }
    return response;
}

// Keys are derived at the end of the handshake, before the inner authentication, so their presence
// alone is not enough.
int ttls_key_ready(EapPeerMachine*, void* priv) {
    return ttls_state(priv)->keys.key && ttls_state(priv)->innerSuccess;
}

uint8_t* ttls_get_msk(EapPeerMachine*, void* priv, size_t* length) {
    return ttls_state(priv)->innerSuccess ? eaptls_keys_copy(&ttls_state(priv)->keys, 0, MSK_LENGTH, length)
                                  : nullptr;
}

// The EMSK is there as soon as the TLS keys are; the MSK only once phase 2 succeeded.
uint8_t* ttls_get_emsk(EapPeerMachine*, void* priv, size_t* length) {
    return eaptls_keys_copy(&ttls_state(priv)->keys, MSK_LENGTH, KEY_LENGTH - MSK_LENGTH, length);
}

uint8_t* ttls_get_session_id(EapPeerMachine*, void* priv, size_t* length) {
    return ttls_state(priv)->innerSuccess ? eaptls_keys_session_id(&ttls_state(priv)->keys, length) : nullptr;
}

// The TLS text is written first, and the phase-2 line goes after the bytes already used. eap_name
// is declared outside the switch because method points into it until the line is formatted.
int ttls_status(EapPeerMachine* sm, void* priv, char* buffer, size_t size, int) {
    TtlsState* state = ttls_state(priv);
    int used = eaptls_status_text(sm, &state->ssl, buffer, size);
    const char* method = "";
    std::string eap_name;
    switch (state->phase2Kind) {
    case TtlsPhase2::Eap:
        eap_name = std::string("EAP-") + (state->inner.method ? state->inner.method->name : "?");
        method = eap_name.c_str();
        break;
    case TtlsPhase2::Mschapv2:
        method = "MSCHAPV2";
        break;
    case TtlsPhase2::Mschap:
        method = "MSCHAP";
        break;
    case TtlsPhase2::Pap:
        method = "PAP";
        break;
    case TtlsPhase2::Chap:
        method = "CHAP";
        break;
    }
    return eaptls_status_line(buffer, size, used, "EAP-TTLSv%d Phase2 method=%s\n",
                              state->ttlsVersion, method);
}

// Both halves must have finished: an established tunnel whose phase 2 did not succeed is not a
// session to resume.
int ttls_can_fast_reauth(EapPeerMachine*, void* priv) {
    const TtlsState* state = ttls_state(priv);
    return tlslib_conn_established(state->ssl.tlsContext, state->ssl.conn) && state->innerSuccess;
}

// Clears the remembered decision, so that a success from the previous run cannot be restored by
// ttls_handle during the next one.
void ttls_suspend(EapPeerMachine*, void* priv) {
    TtlsState* state = ttls_state(priv);
    drop_kept(state);
    state->decisionSucc = DECISION_FAIL;
}

// On failure the state is already destroyed, and the caller must not use it again. On success
// innerSuccess is cleared, which withholds the MSK and the Session-Id until this run succeeds too.
// resuming lasts until the new handshake ends, while reauth stays set for the later check in
// ttls_phase2.
void* ttls_resume(EapPeerMachine* sm, void* priv) {
    TtlsState* state = ttls_state(priv);
    if (eaptls_reauth_resume(sm, &state->ssl, &state->keys, &state->inner) < 0) {
        ttls_destroy(sm, state);
        return nullptr;
    }
    state->innerStart = 0;
    state->innerSuccess = 0;
    state->resuming = 1;
    state->reauth = 1;
    return state;
}

} // namespace

// Returns -1 if no record could be allocated, otherwise the outcome of the registration.
int eapmeth_add_ttls() {
    EapMethodOps* record =
        eapmeth_alloc(EAP_METHOD_INTERFACE_VERSION, EAP_VENDOR_IETF, EAP_TYPE_TTLS, "TTLS");
    if (!record) return -1;
    record->create_state = ttls_create;
    record->destroy_state = ttls_destroy;
    record->handle_request = ttls_handle;
    record->key_ready = ttls_key_ready;
    record->get_msk = ttls_get_msk;
    record->get_emsk = ttls_get_emsk;
    record->get_session_id = ttls_get_session_id;
    record->status_text = ttls_status;
    record->can_fast_reauth = ttls_can_fast_reauth;
    record->suspend_for_reauth = ttls_suspend;
    record->resume_for_reauth = ttls_resume;
    return eapmeth_register(record);
}

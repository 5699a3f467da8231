// EAP-TLS (type 13, RFC 5216): certificates on both sides; the keys come from the TLS
// session ("client EAP encryption": the MSK, then the EMSK).
#include "wifi/crypto/tlslib.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/eap/eap_packet.h"
#include "wifi/security/eap/eap_peer.h"
#include "wifi/security/eap/eap_tls_common.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr size_t TLS_KEY_LENGTH = 128; // MSK, then EMSK

// One per method instance, made by tls_create and released by tls_destroy, which also ends the TLS
// connection, the keys and the held response.
struct EapTlsState {
    EapTlsData ssl;
    EapTlsKeys keys; // MSK and EMSK, Session-Id
    // Owned here: a response kept back while the user checks the server certificate.
    ByteBuffer* heldResponse = nullptr;
};

EapTlsState* tls_state(void* state) {
    return static_cast<EapTlsState*>(state);
}

// Accepts nullptr. tls_create and tls_resume also call it after a failure, so a caller that gets
// nullptr from either must not use the old state again.
void tls_destroy(EapPeerMachine* sm, void* priv) {
    EapTlsState* state = tls_state(priv);
    if (!state) return;
    eaptls_deinit(sm, &state->ssl);
    eaptls_keys_free(&state->keys);
    bytebuf_free(state->heldResponse);
    delete state;
}

void* tls_create(EapPeerMachine* sm) {
    const EapPeerSettings* settings = eappeer_config(sm);
    if (!settings) return nullptr;
    // eaptls_phase2_choose sets initPhase2 just around this call, which is how a tunnelled
    // instance reads the "...2" key settings.
    const char* private_key = sm->initPhase2 ? settings->private_key2 : settings->private_key;
    const int engine = sm->initPhase2 ? settings->engine2 : settings->engine;
    // Without a key of its own the device cannot run EAP-TLS: the request gets a Nak.
    if (!private_key && !engine) return nullptr;
    auto* state = new (std::nothrow) EapTlsState;
    if (!state) return nullptr;
    if (eaptls_init(sm, &state->ssl, settings, EAP_TYPE_TLS) < 0) {
        if (settings->engine) {
            eappeer_request_pin(sm);
            sm->ignore = 1;
        } else if (settings->private_key && !settings->private_key_passwd) {
            eappeer_request_passphrase(sm);
            sm->ignore = 1;
        }
        tls_destroy(sm, state);
        return nullptr;
    }
    return state;
}

// Takes one request through a fixed order: check the framing, answer from a held response, step
// the handshake, derive the keys, hold the new response if the user must decide, and only then
// acknowledge or send.
ByteBuffer* tls_handle(EapPeerMachine* sm, void* priv, EapMethodResult* result,
                       const ByteBuffer* request) {
    EapTlsState* state = tls_state(priv);
    size_t left = 0;
    uint8_t flags = 0;
    const uint8_t* at =
        eaptls_process_init(sm, &state->ssl, EAP_TYPE_TLS, result, request, &left, &flags);
    if (!at) return nullptr;
    const uint8_t identifier = eap_packet_identifier(request);
    // A Start request only opens the exchange, so none of its payload reaches the handshake as TLS
    // data.
    if (flags & EAP_TLS_FLAGS_START) left = 0;

    ByteBuffer* response = nullptr;
    // This comes before the handshake step: while the user's answer is awaited, the request is
    // settled here and its TLS data is not processed.
    if (eaptls_answer_held(sm, &state->heldResponse, result, &response)) return response;

    int processed =
        eaptls_handshake_step(sm, &state->ssl, 0, identifier, at, left, result, &response);
    // eaptls_handshake_step has already set DONE and FAIL, and response carries the alert or an
    // acknowledgement.
    if (processed < 0) return response;
    // Here response holds decrypted plaintext rather than an EAP packet, so it must not be sent.
    // It is dropped and the step then counts as 1, which ends in an acknowledgement.
    if (processed == 2) {
        // EAP-TLS carries no application data.
        bytebuf_free(response);
        response = nullptr;
        processed = 1;
    }
    // Tested for both outcomes, since the handshake can finish with a last packet still to send
    // (0) or with nothing to send (1).
    if (tlslib_conn_established(state->ssl.tlsContext, state->ssl.conn)) {
        result->methodState = METHOD_DONE;
        result->decision = DECISION_UNCOND_SUCC;
        eaptls_keys_derive(sm, &state->ssl, &state->keys, "client EAP encryption", TLS_KEY_LENGTH,
                           EAP_TYPE_TLS);
    }
    // The keys are derived before this return, because the step that finished the handshake is not
    // run again when the held response is released.
    if (eaptls_hold_for_check(sm, &state->heldResponse, &response)) return nullptr;
    if (processed == 1) return eaptls_build_ack(identifier, EAP_TYPE_TLS, 0);
    return response;
}

int tls_key_ready(EapPeerMachine*, void* priv) {
    return tls_state(priv)->keys.key != nullptr;
}

uint8_t* tls_get_msk(EapPeerMachine*, void* priv, size_t* length) {
    // Bytes 0 to 63 of the 128 exported; nullptr until the keys are derived.
    return eaptls_keys_copy(&tls_state(priv)->keys, 0, MSK_LENGTH, length);
}

uint8_t* tls_get_emsk(EapPeerMachine*, void* priv, size_t* length) {
    // Bytes 64 to 127, the second half of the same export.
    return eaptls_keys_copy(&tls_state(priv)->keys, MSK_LENGTH, TLS_KEY_LENGTH - MSK_LENGTH, length);
}

uint8_t* tls_get_session_id(EapPeerMachine*, void* priv, size_t* length) {
    return eaptls_keys_session_id(&tls_state(priv)->keys, length);
}

int tls_status(EapPeerMachine* sm, void* priv, char* buffer, size_t size, int) {
    return eaptls_status_text(sm, &tls_state(priv)->ssl, buffer, size);
}

int tls_can_fast_reauth(EapPeerMachine*, void* priv) {
    const EapTlsState* state = tls_state(priv);
    return tlslib_conn_established(state->ssl.tlsContext, state->ssl.conn);
}

// Drops only the held response, which belongs to the old exchange. The connection and the keys
// stay until tls_resume.
void tls_suspend(EapPeerMachine*, void* priv) {
    EapTlsState* state = tls_state(priv);
    bytebuf_free(state->heldResponse);
    state->heldResponse = nullptr;
}

void* tls_resume(EapPeerMachine* sm, void* priv) {
    EapTlsState* state = tls_state(priv);
    // EAP-TLS has no inner method, hence the nullptr. On success the same state is handed back
    // with its keys gone, so key_ready reports 0 until the next handshake finishes.
    if (eaptls_reauth_resume(sm, &state->ssl, &state->keys, nullptr) < 0) {
        tls_destroy(sm, state);
        return nullptr;
    }
    return state;
}

} // namespace

// Fills the table of callbacks through which the peer drives the method. eaptls_phase2_choose
// starts inner methods through the same kind of table, so the callbacks must work inside a tunnel
// too.
int eapmeth_add_tls() {
    EapMethodOps* record =
        eapmeth_alloc(EAP_METHOD_INTERFACE_VERSION, EAP_VENDOR_IETF, EAP_TYPE_TLS, "TLS");
    if (!record) return -1;
    record->create_state = tls_create;
    record->destroy_state = tls_destroy;
    record->handle_request = tls_handle;
    record->key_ready = tls_key_ready;
    record->get_msk = tls_get_msk;
    record->get_emsk = tls_get_emsk;
    record->get_session_id = tls_get_session_id;
    record->status_text = tls_status;
    record->can_fast_reauth = tls_can_fast_reauth;
    record->suspend_for_reauth = tls_suspend;
    record->resume_for_reauth = tls_resume;
    return eapmeth_register(record);
}

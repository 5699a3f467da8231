// EAP-FAST (type 43, version 1, RFC 4851) with in-band provisioning of PACs (RFC 5422).
// With a PAC of the server's authority, the PAC-Opaque goes in the ClientHello's SessionTicket
// extension and the TLS master secret comes from the PAC-Key, so the server resumes a session
// without certificates. Without one, a PAC is provisioned over an anonymous Diffie-Hellman
// tunnel ("fast_provisioning=" bit 0) or a server-authenticated one (bit 1). The tunnel
// carries TLVs (eap_fast_tlv.cpp); PACs live in the PAC file (eap_fast_pac*.cpp).
#include "wifi/crypto/eap_prf.h"
#include "wifi/crypto/tlslib.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/eap/eap_fast_internal.h"
#include "wifi/security/eap/eap_packet.h"
#include "wifi/security/eap/eap_peer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// EAP-FAST's cipher codes for the TLS layer (tlslib_conn_set_ciphers).
constexpr uint8_t CIPHER_RC4_SHA = 1;
constexpr uint8_t CIPHER_AES128_SHA = 2;
constexpr uint8_t CIPHER_DHE_RSA_AES128_SHA = 3;
constexpr uint8_t CIPHER_ADH_AES128_SHA = 4;
constexpr uint8_t CIPHER_DHE_RSA_AES256_SHA = 5;
constexpr uint8_t CIPHER_AES256_SHA = 6;

FastState* fast_state(void* state) {
    return static_cast<FastState*>(state);
}

// Also the clean-up for a fast_create that failed halfway, so it has to cope with fields that were
// not filled yet.
void fast_destroy(EapPeerMachine* sm, void* priv) {
    FastState* state = fast_state(priv);
    if (!state) return;
    eaptls_phase2_drop(sm, &state->inner);
    os_free_wiped(state->keyBlockP, FAST_KEY_BLOCK_ANONYMOUS);
    delete[] state->innerTypes;
    // The connection goes before the PAC list: its ticket callback has this state as context and
    // reads the current PAC out of that list.
    eaptls_deinit(sm, &state->ssl);
    fastpac_free_list(state->pacs);
    os_wipe(state->msk, sizeof(state->msk));
    os_wipe(state->emsk, sizeof(state->emsk));
    os_wipe(state->simck, sizeof(state->simck));
    free(state->sessionId);
    bytebuf_free_wiped(state->pendingInnerRequest);
    bytebuf_free(state->heldResponse);
    delete state;
}

// With a current PAC, the master secret comes from its PAC-Key: the server resumes from it.
int ticket_callback(void* context, const uint8_t*, size_t, const uint8_t* client_random,
                    const uint8_t* server_random, uint8_t* master_secret) {
    // Answers 1 when master_secret has been derived. Without a PAC, or when the derivation fails,
    // the answer is 0 and no secret is supplied.
    const FastState* state = static_cast<const FastState*>(context);
    if (!state->currentPac) return 0;
    return eapfast_pac_master_secret(state->currentPac->pacKey, server_random, client_random,
                                     master_secret) == 0
               ? 1
               : 0;
}

// Each option is found anywhere in the string, and one that is absent leaves its field as it was.
// The offsets 18 and 22 are the lengths of the option names with their "=", so
// "fast_provisioning=2" hands "2" to atoi.
void parse_phase1(FastState* state, const char* phase1) {
    if (!phase1) return;
    if (const char* at = strstr(phase1, "fast_provisioning="))
        state->provisioningAllowed = atoi(at + 18);
    if (const char* at = strstr(phase1, "fast_max_pac_list_len=")) {
        const int maximum = atoi(at + 22);
        // Zero, a negative number or text that is no number gives a limit of 1.
        state->maxPacListLength = maximum > 0 ? size_t(maximum) : 1;
    }
    if (strstr(phase1, "fast_pac_format=binary")) state->binaryPacFormat = 1;
}

void* fast_create(EapPeerMachine* sm) {
    const EapPeerSettings* settings = eappeer_config(sm);
    if (!settings) return nullptr;
    auto* state = new (std::nothrow) FastState;
    if (!state) return nullptr;
    // Comes before the PAC file is read, because the options choose the loader and the list's
    // limit.
    parse_phase1(state, settings->phase1);
    // The chain stops at the first step that fails, and the PAC file is opened only once its name
    // is known to be there. The ticket callback gets the state itself as context, so the state
    // must outlive the connection.
    bool good = eaptls_select_phase2_methods(settings, "auth=", &state->innerTypes,
                                             &state->innerTypeCount) == 0 &&
                eaptls_init(sm, &state->ssl, settings, EAP_TYPE_FAST) == 0 &&
                tlslib_conn_set_ticket_cb(state->ssl.tlsContext, state->ssl.conn, ticket_callback,
                                          state) == 0 &&
                tlslib_conn_enable_workaround(state->ssl.tlsContext, state->ssl.conn) == 0 &&
                settings->pac_file != nullptr;
    if (good) {
        good =
            (state->binaryPacFormat ? fastpac_load_binary(sm, &state->pacs, settings->pac_file)
                                    : fastpac_load_text(sm, &state->pacs, settings->pac_file)) == 0;
    }
    if (good) {
        fastpac_truncate(&state->pacs, state->maxPacListLength);
        // With no PAC loaded and no provisioning allowed, start() could do nothing but fail, so
        // the method is refused here already.
        good = state->pacs || state->provisioningAllowed;
    }
    if (!good) {
        fast_destroy(sm, state);
        return nullptr;
    }
    return state;
}

// EAP-FAST/Start: the authority's PAC is presented, or provisioning is prepared. -1 ends the
// request with nothing sent.
int start(FastState* state, uint8_t flags, const uint8_t* payload, size_t length) {
    const int offered = flags & EAP_TLS_VERSION_MASK;
    // The version only goes down: at version 1, an offer of 2 leaves 1 and an offer of 0 lowers it
    // to 0.
    if (offered < state->fastVersion) state->fastVersion = offered;
    // The authority's id: the value of an A-ID attribute, else the whole payload.
    const uint8_t* a_id = payload;
    size_t a_id_length = length;
    // The mask ignores the type's top bit. Testing for 4 bytes first keeps length - 4 from
    // wrapping. An attribute length of 16 fits a payload of 20 bytes; with 19 bytes the test fails
    // and the whole payload serves as the id.
    if (length >= 4 && (eaptls_be16(payload) & 0x7FFF) == FAST_PAC_ATTR_A_ID &&
        eaptls_be16(payload + 2) <= length - 4) {
        a_id = payload + 4;
        a_id_length = eaptls_be16(payload + 2);
    }
    // A tunnel PAC is preferred to a machine authentication PAC. The choice also steers
    // ticket_callback, which derives the master secret from whichever is set here.
    state->currentPac = fastpac_find(state->pacs, a_id, a_id_length, FAST_PAC_TYPE_TUNNEL);
    if (!state->currentPac)
        state->currentPac =
            fastpac_find(state->pacs, a_id, a_id_length, FAST_PAC_TYPE_MACHINE_AUTHENTICATION);
    TlsContext* context = state->ssl.tlsContext;
    if (state->currentPac) {
        // The PAC-Opaque as a PAC-Opaque attribute is the session ticket.
        const FastPacEntry* pac = state->currentPac;
        // The attribute's length field has 16 bits and could not express more.
        if (pac->pacOpaqueLength > 0xFFFF) return -1;
        // For an opaque of 300 bytes the two length bytes are 1 and 44, and the ticket is 304
        // bytes long.
        std::vector<uint8_t> ticket = {0, FAST_PAC_ATTR_PAC_OPAQUE,
                                       uint8_t(pac->pacOpaqueLength >> 8),
                                       uint8_t(pac->pacOpaqueLength)};
        ticket.insert(ticket.end(), pac->pacOpaque, pac->pacOpaque + pac->pacOpaqueLength);
        // 35 is the TLS extension number of SessionTicket.
        return tlslib_conn_hello_ext(context, state->ssl.conn, 35, ticket.data(), ticket.size());
    }
    if (state->provisioningAllowed == 0) return -1;
    // Provisioning from here on. With both bits set the list is the anonymous suite, the five
    // others and the closing 0; with bit 0 alone it is the anonymous suite and the 0.
    std::vector<uint8_t> ciphers;
    if (state->provisioningAllowed & 1) ciphers.push_back(CIPHER_ADH_AES128_SHA);
    if (state->provisioningAllowed & 2)
        ciphers.insert(ciphers.end(), {CIPHER_DHE_RSA_AES256_SHA, CIPHER_DHE_RSA_AES128_SHA,
                                       CIPHER_AES256_SHA, CIPHER_AES128_SHA, CIPHER_RC4_SHA});
    ciphers.push_back(0);
    // There is no PAC-Opaque to present, so the ticket extension is set with a length of 0.
    if (tlslib_conn_set_ciphers(context, state->ssl.conn, ciphers.data()) < 0 ||
        tlslib_conn_hello_ext(context, state->ssl.conn, 35, nullptr, 0) < 0)
        return -1;
    // Set only after both calls succeeded; tunnel_established reads it to tell provisioning from a
    // resumed session.
    state->provisioning = 1;
    return 0;
}

// The handshake has just ended: the kind of provisioning, and S-IMCK[0] from the key block.
int tunnel_established(FastState* state) {
    TlsContext* context = state->ssl.tlsContext;
    char cipher[128];
    const bool named = tlslib_conn_cipher(context, state->ssl.conn, cipher, sizeof(cipher)) == 0;
    // In doubt provisioning counts as anonymous: when bit 1 is clear, whatever the cipher, and
    // when the cipher's name cannot be read. With both bits set, a readable name decides, by
    // containing "ADH-" or "anon".
    state->anonProvisioning =
        state->provisioning && (!(state->provisioningAllowed & 2) || !named ||
                                strstr(cipher, "ADH-") || strstr(cipher, "anon"));
    // A block left by an earlier handshake is wiped first, and the index restarts because a new
    // S-IMCK[0] begins a new chain of keys.
    os_free_wiped(state->keyBlockP, FAST_KEY_BLOCK_ANONYMOUS);
    state->keyBlockP = nullptr;
    state->simckIndex = 0;
    if (state->anonProvisioning) {
        // Anonymous provisioning needs a longer key block. Its first FAST_SIMCK_LENGTH bytes
        // become S-IMCK[0], and the whole block stays in keyBlockP. On failure it stays there too,
        // for the next handshake or fast_destroy to release.
        state->keyBlockP = static_cast<uint8_t*>(os_alloc_zeroed(FAST_KEY_BLOCK_ANONYMOUS));
        if (!state->keyBlockP || tlslib_conn_fast_key(context, state->ssl.conn, state->keyBlockP,
                                                      FAST_KEY_BLOCK_ANONYMOUS) < 0)
            return -1;
        memcpy(state->simck, state->keyBlockP, FAST_SIMCK_LENGTH);
        return 0;
    }
    return tlslib_conn_fast_key(context, state->ssl.conn, state->simck, FAST_SIMCK_LENGTH);
}

// Tunnelled TLVs of one request (or appl: application data that came with the end of the
// handshake). 1 asks for the outer acknowledgement, -1 sends nothing.
int tunnelled(EapPeerMachine* sm, FastState* state, EapMethodResult* result, uint8_t identifier,
              const uint8_t* in, size_t in_length, ByteBuffer* appl, ByteBuffer** response) {
    // This function owns appl from here on and frees it, so the caller must not touch it again.
    ByteBuffer* plain = appl;
    // A request kept from an earlier round takes the place of the new input, which is not
    // decrypted. It moves out of the state first, so that it is handled and freed once.
    if (state->pendingInnerRequest) {
        bytebuf_free(plain);
        plain = state->pendingInnerRequest;
        state->pendingInnerRequest = nullptr;
        eaptls_clear_input(&state->ssl);
    } else if (!plain) {
        // An empty message acknowledges a fragment of our own answer and asks for the next one.
        if (in_length == 0) {
            return eaptls_next_fragment(sm, &state->ssl, state->fastVersion, identifier, response);
        }
        int decrypted = eaptls_decrypt(sm, &state->ssl, in, in_length, &plain);
        if (decrypted == 1) return 1;
        // The result carries the failure, while returning 1 still lets fast_handle send an
        // acknowledgement.
        if (decrypted < 0) {
            result->methodState = METHOD_DONE;
            result->decision = DECISION_FAIL;
            return 1;
        }
    }
    ByteBuffer* reply = nullptr;
    // Fewer than 4 bytes cannot hold a TLV's type and length, and count as the fatal -2. Other
    // negative values drop the request without an answer and without deciding the result here.
    int processed = plain->used < 4 ? -2 : eap_fast_process_tlvs(sm, state, result, plain, &reply);
    bytebuf_free_wiped(plain);
    if (processed == -2) {
        result->methodState = METHOD_DONE;
        result->decision = DECISION_FAIL;
        return 1;
    }
    if (processed < 0) return -1;
    if (!reply) return 1;
    if (eaptls_encrypt(sm, &state->ssl, EAP_TYPE_FAST, state->fastVersion, identifier, reply,
                       response) < 0) {
        result->methodState = METHOD_DONE;
        result->decision = DECISION_FAIL;
    }
    bytebuf_free_wiped(reply);
    // Also after a failed encryption: no acknowledgement is added then, and the failure is in the
    // result.
    return 0;
}

// One round: a Start message picks the PAC, then the data goes to the handshake until the tunnel
// stands, and to tunnelled() afterwards. The round in which the handshake ends may do both.
ByteBuffer* fast_handle(EapPeerMachine* sm, void* priv, EapMethodResult* result,
                        const ByteBuffer* request) {
    FastState* state = fast_state(priv);
    size_t left = 0;
    uint8_t flags = 0;
    const uint8_t* at =
        eaptls_process_init(sm, &state->ssl, EAP_TYPE_FAST, result, request, &left, &flags);
    if (!at) return nullptr;
    const uint8_t identifier = eap_packet_identifier(request);
    if (flags & EAP_TLS_FLAGS_START) {
        if (start(state, flags, at, left) < 0) return nullptr;
        // The Start payload was the authority's id and not TLS data, so the handshake step must
        // see empty input.
        left = 0;
    }

    ByteBuffer* response = nullptr;
    // A response parked by eaptls_hold_for_check in an earlier round is settled before TLS sees
    // any new input.
    if (eaptls_answer_held(sm, &state->heldResponse, result, &response)) return response;

    int processed = 0;
    TlsContext* context = state->ssl.tlsContext;
    if (!tlslib_conn_established(context, state->ssl.conn)) {
        processed = eaptls_handshake_step(sm, &state->ssl, state->fastVersion, identifier, at, left,
                                          result, &response);
        // The handshake step may have left a response even though it failed, so it is passed on.
        if (processed < 0) return response;
        if (tlslib_conn_established(context, state->ssl.conn)) {
            if (tunnel_established(state) < 0) {
                bytebuf_free(response);
                result->methodState = METHOD_DONE;
                result->decision = DECISION_FAIL;
                return nullptr;
            }
            // 2 means that response holds decrypted application data and no outgoing message. It
            // is moved to appl and the pointer cleared, since tunnelled() frees the one and fills
            // the other.
            if (processed == 2) {
                ByteBuffer* appl = response;
                response = nullptr;
                processed = tunnelled(sm, state, result, identifier, nullptr, 0, appl, &response);
            }
        }
        if (eaptls_hold_for_check(sm, &state->heldResponse, &response)) return nullptr;
    } else {
        processed = tunnelled(sm, state, result, identifier, at, left, nullptr, &response);
    }
    if (processed < 0) return nullptr;
    // 1 asks for an acknowledgement only if nothing else is there to send.
    if (processed == 1 && !response)
        return eaptls_build_ack(identifier, EAP_TYPE_FAST, uint8_t(state->fastVersion));
    return response;
}

int fast_key_ready(EapPeerMachine*, void* priv) {
    return fast_state(priv)->keysReady;
}

uint8_t* fast_get_msk(EapPeerMachine*, void* priv, size_t* length) {
    const FastState* state = fast_state(priv);
    if (!state->keysReady) return nullptr;
    // The caller gets a copy, and the state's own key stays for fast_destroy to wipe. The length
    // is written only when the copy succeeded.
    uint8_t* key = eaptls_copy_bytes(state->msk, sizeof(state->msk));
    if (key) *length = sizeof(state->msk);
    return key;
}

uint8_t* fast_get_emsk(EapPeerMachine*, void* priv, size_t* length) {
    const FastState* state = fast_state(priv);
    if (!state->keysReady) return nullptr;
    uint8_t* key = eaptls_copy_bytes(state->emsk, sizeof(state->emsk));
    if (key) *length = sizeof(state->emsk);
    return key;
}

uint8_t* fast_get_session_id(EapPeerMachine*, void* priv, size_t* length) {
    const FastState* state = fast_state(priv);
    // Keys may be ready without a session id, so both are checked.
    if (!state->keysReady || !state->sessionId) return nullptr;
    uint8_t* id = eaptls_copy_bytes(state->sessionId, state->sessionIdLength);
    if (id) *length = state->sessionIdLength;
    return id;
}

int fast_status(EapPeerMachine* sm, void* priv, char* buffer, size_t size, int) {
    FastState* state = fast_state(priv);
    int used = eaptls_status_text(sm, &state->ssl, buffer, size);
    // No inner method is running before phase 2 selects one, and its name can't be read then.
    if (!state->inner.method) return used;
    return eaptls_status_line(buffer, size, used, "EAP-FAST Phase2 method=%s\n",
                              state->inner.method->name);
}

} // namespace

// Returns -1 when no record can be allocated, else the result of registering it.
int eapmeth_add_fast() {
    EapMethodOps* record =
        eapmeth_alloc(EAP_METHOD_INTERFACE_VERSION, EAP_VENDOR_IETF, EAP_TYPE_FAST, "FAST");
    if (!record) return -1;
    record->create_state = fast_create;
    record->destroy_state = fast_destroy;
    record->handle_request = fast_handle;
    record->key_ready = fast_key_ready;
    record->get_msk = fast_get_msk;
    record->get_emsk = fast_get_emsk;
    record->get_session_id = fast_get_session_id;
    record->status_text = fast_status;
    return eapmeth_register(record);
}

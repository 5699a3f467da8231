// The EAP server's Identity method: Request/Identity out, the peer's identity in.
#include "wifi/ap/eap_server/eap_server.h"
#include "wifi/ap/eap_server_methods.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/text/text_escape.h"
#include "wifi/security/eap/eap_packet.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Runs the Request/Identity exchange as one EAP method behind the registry's table of function
// pointers. The init functions allocate a small state record that comes back to the others as
// priv. A request is built, the answer is checked, and processing copies the peer's identity into
// the session, where the policy uses it to look up the user. The state leaves Continue for Success
// or Failure, and the done and success queries just read it.
enum class IdentityState { Continue, Success, Failure };

struct IdentityData {
    IdentityState state = IdentityState::Continue;
    bool pick_up = false;
};

void* identity_init(EapServerSession*) {
    return new (std::nothrow) IdentityData{};
}

// The flag set here makes identity_process run identity_check itself before it takes the response.
void* identity_init_pick_up(EapServerSession*) {
    auto* data = new (std::nothrow) IdentityData{};
    if (data) data->pick_up = true;
    return data;
}

void identity_reset(EapServerSession*, void* priv) {
    delete static_cast<IdentityData*>(priv);
}

ByteBuffer* identity_build_req(EapServerSession* session, void* priv, uint8_t id) {
    auto* data = static_cast<IdentityData*>(priv);
    size_t length = 0;
    const char* text = nullptr;
    if (session->cb && session->cb->get_eap_req_id_text)
        text = session->cb->get_eap_req_id_text(session->auth_ctx, &length);
    // The callback may have written a length and still returned nullptr; length sizes both the
    // packet and the copy, so it must be 0 without a text.
    if (!text) length = 0;
    ByteBuffer* request =
        eap_packet_new(EAP_VENDOR_IETF, EAP_TYPE_IDENTITY, length, EAP_CODE_REQUEST, id);
    if (!request) {
        // Failure makes the method done without success, which eapsrv_policy_decision turns into
        // DECISION_FAILURE.
        data->state = IdentityState::Failure;
        return nullptr;
    }
    bytebuf_put(request, text, length);
    return request;
}

// True means reject. The size test comes first because the code is read from byte 0.
bool identity_check(EapServerSession*, void*, const ByteBuffer* response) {
    size_t length = 0;
    if (!response || response->used < 1 || response->data[0] != EAP_CODE_RESPONSE) return true;
    return eap_packet_payload(EAP_VENDOR_IETF, EAP_TYPE_IDENTITY, response, &length) == nullptr;
}

void identity_process(EapServerSession* session, void* priv, const ByteBuffer* response) {
    auto* data = static_cast<IdentityData*>(priv);
    if (data->pick_up) {
        if (identity_check(session, priv, response)) {
            data->state = IdentityState::Failure;
            return;
        }
        data->pick_up = false;
    }
    size_t length = 0;
    const uint8_t* payload =
        eap_packet_payload(EAP_VENDOR_IETF, EAP_TYPE_IDENTITY, response, &length);
    if (!payload) return;
    if (session->cb && session->cb->log_msg) {
        char escaped[256];
        text_escape_printf(escaped, sizeof(escaped), payload, length);
        // Holds the longest line: 23 characters before the escaped text, up to 255 of it and the
        // closing quote make 279, plus the terminator.
        char text[300];
        snprintf(text, sizeof(text), "EAP-Response/Identity '%s'", escaped);
        session->cb->log_msg(session->auth_ctx, text);
    }
    // A user looked up for the earlier identity is stale; the flag makes the next policy decision
    // look it up again.
    if (session->identity) session->update_user = true;
    free(session->identity);
    // The payload lies inside the response, so the session keeps its own copy. An empty identity
    // still gets one byte, since malloc(0) may return nullptr and the policy reads a null identity
    // as none received.
    session->identity = static_cast<uint8_t*>(malloc(length ? length : 1));
    if (!session->identity) {
        session->identity_len = 0;
        data->state = IdentityState::Failure;
        return;
    }
    memcpy(session->identity, payload, length);
    session->identity_len = length;
    data->state = IdentityState::Success;
}

bool identity_is_done(EapServerSession*, void* priv) {
    return static_cast<IdentityData*>(priv)->state != IdentityState::Continue;
}

bool identity_is_success(EapServerSession*, void* priv) {
    return static_cast<IdentityData*>(priv)->state == IdentityState::Success;
}

} // namespace

int eapsrv_identity_register() {
    // Registered once per process: a second start of the supplicant finds it there.
    if (eapsrv_method_find(EAP_VENDOR_IETF, EAP_TYPE_IDENTITY)) return 0;
    EapServerMethod* method = eapsrv_method_alloc(EAP_SERVER_METHOD_INTERFACE_VERSION,
                                                  EAP_VENDOR_IETF, EAP_TYPE_IDENTITY, "Identity");
    if (!method) return -1;
    method->init = identity_init;
    method->initPickUp = identity_init_pick_up;
    method->reset = identity_reset;
    method->buildReq = identity_build_req;
    method->check = identity_check;
    method->process = identity_process;
    method->isDone = identity_is_done;
    method->isSuccess = identity_is_success;
    // Registration frees the record when it refuses it, so nothing is released here on failure.
    return eapsrv_method_register(method);
}

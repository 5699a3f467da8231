// The EAP server's WSC method: WPS messages between a station and a run of the BSS's WPS
// context, carried in EAP-WSC requests. A station with the enrollee identity meets the access
// point as registrar; one with the registrar identity meets it as enrollee, with the AP PIN
// (the user's password) as its password. Messages are cut into fragments and the station's
// fragments put together again; the method always ends in EAP-Failure.
#include "wifi/ap/eap_server/eap_server.h"
#include "wifi/ap/eap_server_methods.h"

#include "wifi/ap/ap_p2p_hooks.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/security/eap/eap_packet.h"
#include "wifi/security/eap/eap_wsc.h"
#include "wifi/security/wps/wsc_common.h"

#include <cstring>
#include <new>

namespace {

// Drives a WPS run from the EAP server's method callbacks. wsc_init picks the access point's role
// from the station's identity and creates the run; after that wsc_process feeds the run what the
// station sent, and wsc_build_req sends what the run wants to say next. The two meet only in
// WscServerData, whose state, set mostly by wsc_process, decides what kind of request is built. A
// run that has to wait leaves the session pending under a timer, and wsc_reset must cancel that
// timer before the data goes.
enum class WscServerState { SEND_START, EXCHANGE, SEND_FRAG_ACK, AWAIT_FRAG_ACK, SUCCEEDED, ENDED };

// With WSC_MAX_RETRANS at 2, an unanswered request goes out three times, five seconds apart.
constexpr int WSC_TIMEOUT_SECONDS = 5;
constexpr int WSC_MAX_RETRANS = 2;
constexpr unsigned PENDING_TIMEOUT_SECONDS = 5;
// The smallest fragment that still carries one byte after the op code, flags and length.
constexpr size_t MIN_FRAGMENT_SIZE = 5;

// in_message exists only while fragments are being collected, with the announced length as its
// capacity. out_message is kept until its last fragment is built, and out_sent counts the bytes of
// it already sent. The data owns both buffers and the run, but not the session.
struct WscServerData {
    WscServerState state = WscServerState::SEND_START;
    bool registrar = false; // the access point's role
    ByteBuffer* in_message = nullptr;
    int in_op = 0;
    ByteBuffer* out_message = nullptr;
    int out_op = 0;
    size_t out_sent = 0;
    size_t fragment_size = EAPWSC_DEFAULT_FRAGMENT_SIZE;
    WscRun* run = nullptr;
    bool pending_timeout = false;
    EapServerSession* session = nullptr;
};

// Compares the length as well as the bytes, so a longer identity that merely starts with the text
// does not match.
bool identity_is(const EapServerSession* session, const char* text) {
    const size_t length = strlen(text);
    return session->identity && session->identity_len == length &&
           memcmp(session->identity, text, length) == 0;
}

void pending_expired(void* context, void*) {
    auto* data = static_cast<WscServerData*>(context);
    // The timer only leaves this mark and lets the session continue; the next wsc_process sees it
    // and ends the method.
    data->pending_timeout = true;
    eapsrv_pending_continue(data->session);
}

void* wsc_init(EapServerSession* session) {
    bool registrar;
    if (identity_is(session, EAPWSC_ID_REGISTRAR))
        registrar = false; // the station registers: the access point is the enrollee
    else if (identity_is(session, EAPWSC_ID_ENROLLEE))
        registrar = true;
    else
        return nullptr;
    WscRunConfig config{};
    config.wps = session->wps;
    config.registrar = registrar ? 1 : 0;
    if (!config.wps) return nullptr;
    if (registrar) {
        // Acting as registrar needs one in the WPS context; returning null here declines the
        // method before anything is allocated.
        if (!config.wps->registrar) return nullptr;
    } else if (session->user && session->user->password) {
        // Without an AP PIN the station may read M1, but its M2 is refused.
        config.pin = session->user->password;
        config.pin_len = session->user->password_len;
    }
    config.assoc_wps_ie = session->assoc_wps_ie;
    config.peer_addr = session->peer_addr;
    if (session->assoc_p2p_ie) {
        config.use_psk_key = 1;
        config.p2p_dev_addr = ap_p2p().ie_dev_addr(session->assoc_p2p_ie);
    }
    config.pbc_in_m1 = session->pbc_in_m1;
    WscRun* run = wsc_run_create(&config);
    if (!run) return nullptr;
    auto* data = new (std::nothrow) WscServerData;
    if (!data) {
        // The data would have owned the run, so without it the run has to be freed here.
        wsc_run_free(run);
        return nullptr;
    }
    data->registrar = registrar;
    // As registrar the access point sends WSC_Start and waits for M1. As enrollee it sends M1
    // itself, so it starts in EXCHANGE and its first request already comes from the run.
    data->state = registrar ? WscServerState::SEND_START : WscServerState::EXCHANGE;
    data->run = run;
    data->session = session;
    if (session->fragment_size > 0) data->fragment_size = size_t(session->fragment_size);
    // A configured size of zero or less keeps the default, while 1 to 4 is raised to 5: one byte
    // of op code, one of flags, two of length and one of data.
    if (data->fragment_size < MIN_FRAGMENT_SIZE) data->fragment_size = MIN_FRAGMENT_SIZE;
    return data;
}

void wsc_reset(EapServerSession*, void* priv) {
    auto* data = static_cast<WscServerData*>(priv);
    // The timer holds a pointer to the data, so it must be gone before the delete below.
    eloop_remove_timeouts(pending_expired, data, nullptr);
    bytebuf_free(data->in_message);
    bytebuf_free(data->out_message);
    wsc_run_free(data->run);
    delete data;
}

ByteBuffer* build_start(uint8_t id) {
    ByteBuffer* request = eap_packet_new(EAP_VENDOR_WFA, EAP_VENDOR_TYPE_WSC, 2, EAP_CODE_REQUEST, id);
    if (!request) return nullptr;
    uint8_t* body = bytebuf_put_space(request, 2);
    // The state stays SEND_START, so if wsc_process ignores the answer, the next request is
    // WSC_Start again.
    body[0] = WSC_OP_START;
    body[1] = 0;
    return request;
}

ByteBuffer* build_fragment(WscServerData* data, uint8_t id) {
    ByteBuffer* request = eapwsc_build_fragment(data->out_message, data->out_op, &data->out_sent,
                                                data->fragment_size, EAP_CODE_REQUEST, id);
    if (!request) return nullptr;
    // eapwsc_build_fragment has moved out_sent on. For a message of 1500 bytes and a fragment size
    // of 1400, the first fragment carries 1396 bytes, as 4 go to op code, flags and length; 1396
    // is below 1500, so an acknowledgement is awaited. The second carries the remaining 104 and
    // falls through.
    if (data->out_sent < data->out_message->used) {
        data->state = WscServerState::AWAIT_FRAG_ACK;
        return request;
    }
    bytebuf_free(data->out_message);
    data->out_message = nullptr;
    data->out_sent = 0;
    data->state = WscServerState::EXCHANGE;
    return request;
}

ByteBuffer* wsc_build_req(EapServerSession*, void* priv, uint8_t id) {
    auto* data = static_cast<WscServerData*>(priv);
    switch (data->state) {
    case WscServerState::SEND_START:
        return build_start(id);
    case WscServerState::EXCHANGE:
        // A message still held here is one whose fragment was just acknowledged: it goes on from
        // out_sent. The run is asked for a new message only when the last one has been sent in
        // full.
        if (!data->out_message) {
            data->out_message = wsc_run_next_msg(data->run, &data->out_op);
            data->out_sent = 0;
            if (!data->out_message) return nullptr;
        }
        return build_fragment(data, id);
    case WscServerState::AWAIT_FRAG_ACK:
        return build_fragment(data, id);
    case WscServerState::SEND_FRAG_ACK:
        return eapwsc_build_frag_ack(id, EAP_CODE_REQUEST);
    case WscServerState::SUCCEEDED:
    case WscServerState::ENDED:
        break;
    }
    return nullptr;
}

int wsc_get_timeout(EapServerSession* session, void*) {
    // Also lowers the session's retransmission limit from the value eapsrv_session_new gave it.
    session->MaxRetrans = WSC_MAX_RETRANS;
    return WSC_TIMEOUT_SECONDS;
}

// Returns true for a response that cannot be used. The type data needs at least two bytes, the op
// code and the flags; the rest of the header is left to eapwsc_read_header in wsc_process.
bool wsc_check(EapServerSession*, void*, const ByteBuffer* response) {
    size_t length = 0;
    if (!response || response->used < 1 || response->data[0] != EAP_CODE_RESPONSE) return true;
    const uint8_t* payload =
        eap_packet_payload(EAP_VENDOR_WFA, EAP_VENDOR_TYPE_WSC, response, &length);
    return !payload || length < 2;
}

void wsc_process(EapServerSession* session, void* priv, const ByteBuffer* response) {
    auto* data = static_cast<WscServerData*>(priv);
    eloop_remove_timeouts(pending_expired, data, nullptr);
    // Once the wait has expired the method ends, whatever the response holds.
    if (data->pending_timeout) {
        data->state = WscServerState::ENDED;
        return;
    }
    size_t length = 0;
    const uint8_t* payload =
        eap_packet_payload(EAP_VENDOR_WFA, EAP_VENDOR_TYPE_WSC, response, &length);
    EapWscHeader header;
    // A header that cannot be read, such as one announcing 50001 bytes, is ignored and the state
    // stays as it was.
    if (eapwsc_read_header(payload, length, &header) < 0) return;
    // Must come before the op code check below, which does not list WSC_OP_FRAG_ACK and so ends
    // the method when one arrives out of turn.
    if (data->state == WscServerState::AWAIT_FRAG_ACK) {
        data->state = header.op == WSC_OP_FRAG_ACK ? WscServerState::EXCHANGE : WscServerState::ENDED;
        return;
    }
    if (header.op != WSC_OP_ACK && header.op != WSC_OP_NACK && header.op != WSC_OP_MSG &&
        header.op != WSC_OP_DONE) {
        data->state = WscServerState::ENDED;
        return;
    }
    if (data->in_message) {
        ByteBuffer* in = data->in_message;
        // The buffer never grows beyond the announced length. With 4 bytes announced and 3 held, a
        // further 3 exceed the 1 byte left and end the method.
        if (header.op != data->in_op || header.data_length > in->capacity - in->used) {
            data->state = WscServerState::ENDED;
            return;
        }
        bytebuf_put(in, header.data, header.data_length);
    }
    if (header.flags & EAPWSC_FLAG_MORE) {
        // Later fragments were already appended above, so only the first creates the buffer, and
        // only the first has to announce the length.
        if (!data->in_message) {
            if (!(header.flags & EAPWSC_FLAG_LENGTH)) {
                data->state = WscServerState::ENDED;
                return;
            }
            data->in_message = bytebuf_new(header.announced);
            if (!data->in_message) {
                data->state = WscServerState::ENDED;
                return;
            }
            data->in_op = header.op;
            // Fits, because eapwsc_read_header refuses an announced length below the data in the
            // same fragment.
            bytebuf_put(data->in_message, header.data, header.data_length);
        }
        data->state = WscServerState::SEND_FRAG_ACK;
        return;
    }
    // An unfragmented message is processed where it lies.
    ByteBuffer in_place{header.data_length, header.data_length, const_cast<uint8_t*>(header.data),
                        BYTEBUF_SEPARATE_DATA};
    // in_place only borrows the response's bytes and must not be used after this call.
    const ByteBuffer* message = data->in_message ? data->in_message : &in_place;
    switch (wsc_run_process_msg(data->run, header.op, message)) {
    case WSC_RESULT_CONTINUE:
        data->state = WscServerState::EXCHANGE;
        break;
    case WSC_RESULT_PENDING:
        data->state = WscServerState::EXCHANGE;
        session->method_pending = METHOD_PENDING_WAIT;
        // Bounds the wait: if nothing else continues the session within five seconds,
        // pending_expired does. The next wsc_process cancels the timer on entry.
        eloop_add_timeout(PENDING_TIMEOUT_SECONDS, 0, pending_expired, data, nullptr);
        break;
    // Every other result ends the method, a finished registration as much as a failed one.
    default:
        data->state = WscServerState::ENDED;
        break;
    }
    // Without this the next message would be taken for a continuation of this one.
    bytebuf_free(data->in_message);
    data->in_message = nullptr;
}

bool wsc_is_done(EapServerSession*, void* priv) {
    return static_cast<WscServerData*>(priv)->state == WscServerState::ENDED;
}

// Stays false even when the station has received its credential in M8, so the end of the method
// never counts as a success.
bool wsc_is_success(EapServerSession*, void*) {
    return false;
}

} // namespace

int eapsrv_wsc_register() {
    // Registered once per process: a second start of the supplicant finds it there.
    if (eapsrv_method_find(EAP_VENDOR_WFA, EAP_VENDOR_TYPE_WSC)) return 0;
    EapServerMethod* method = eapsrv_method_alloc(EAP_SERVER_METHOD_INTERFACE_VERSION,
                                                  EAP_VENDOR_WFA, EAP_VENDOR_TYPE_WSC, "WSC");
    if (!method) return -1;
    method->init = wsc_init;
    method->reset = wsc_reset;
    method->buildReq = wsc_build_req;
    method->getTimeout = wsc_get_timeout;
    method->check = wsc_check;
    method->process = wsc_process;
    method->isDone = wsc_is_done;
    method->isSuccess = wsc_is_success;
    // The registry owns the record from here, so a refusal needs no clean-up.
    return eapsrv_method_register(method);
}

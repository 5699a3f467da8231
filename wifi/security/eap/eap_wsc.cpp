// The EAP-WSC peer method: one WPS run per authentication, its messages cut into fragments of
// the network's fragment size and the peer's fragments put together again.
#include "wifi/security/eap/eap_wsc.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/eap/eap_packet.h"
#include "wifi/security/eap/eap_peer.h"
#include "wifi/security/wps/registrar/wsc_registrar.h"
#include "wifi/security/wps/wsc_common.h"
#include "wifi/security/wps/wsc_phase1.h"

#include <cstring>
#include <new>

namespace {

// Runs one WPS exchange as an EAP peer method, with the WPS logic itself left to a WscRun.
// wsc_create picks the role and the password and makes the run; wsc_handle then takes each
// request, collects fragments, gives a whole message to the run and sends the run's next message
// through send_next and send_fragment. The state says what may come next: a Start, a message, the
// acknowledgement of a fragment just sent, or nothing more. At most one incoming and one outgoing
// message are held between requests, and wsc_destroy frees what is left.
enum class WscMethodState { AWAIT_START, EXCHANGE, AWAIT_FRAG_ACK, ENDED };

// The smallest fragment that still carries one byte after the op code, flags and length.
constexpr size_t WSC_MIN_FRAGMENT_SIZE = 5;
constexpr int END_CLIENT_TIMEOUT = 2;
constexpr int RUN_CLIENT_TIMEOUT = 30;

// in_message and out_message are owned here and null when nothing is pending, which is how the
// handlers tell a first fragment from a later one. out_sent counts the bytes of out_message
// already carried. run is owned, while wps belongs to the peer and outlives the method.
struct WscMethod {
    WscMethodState state = WscMethodState::AWAIT_START;
    bool registrar = false;
    ByteBuffer* in_message = nullptr; // a message being reassembled
    int in_op = 0;
    ByteBuffer* out_message = nullptr; // the message being sent
    int out_op = 0;
    size_t out_sent = 0;
    size_t fragment_size = EAPWSC_DEFAULT_FRAGMENT_SIZE;
    WscRun* run = nullptr;
    WscContext* wps = nullptr;
};

// The identity comes with a length, so the lengths are compared first; a longer identity that
// merely begins with the text doesn't match.
bool identity_is(const uint8_t* identity, size_t length, const char* text) {
    return identity && length == strlen(text) && memcmp(identity, text, length) == 0;
}

// Returns null, which refuses the method, without a WPS context, an identity equal to one of the
// two WSC names, or phase1 words that give a PIN, push button or NFC. What was made before a
// failure is released on the way out.
void* wsc_create(EapPeerMachine* sm) {
    WscContext* wps = sm->wps;
    size_t identity_length = 0;
    const uint8_t* identity = eappeer_get_identity(sm, &identity_length);
    if (!wps || !identity) return nullptr;
    const bool registrar = identity_is(identity, identity_length, EAPWSC_ID_REGISTRAR);
    if (!registrar && !identity_is(identity, identity_length, EAPWSC_ID_ENROLLEE))
        return nullptr;
    const char* phase1 = eappeer_get_phase1(sm);
    if (!phase1) return nullptr;
    WscPhase1 words;
    const int read = wsc_phase1_read(phase1, &words);
    if (read < 0 || (!words.pin && !words.pbc && !words.nfc)) {
        // Wiped after a failed read too, since words may already have been read into the settings
        // by then.
        wsc_cred_wipe(&words.settings);
        return nullptr;
    }
    WscRunConfig config{};
    config.wps = wps;
    config.registrar = registrar ? 1 : 0;
    config.pin = reinterpret_cast<const uint8_t*>(words.pin);
    config.pin_len = words.pin_length;
    config.pbc = words.pbc ? 1 : 0;
    // For push button, and for NFC other than connection handover, the id keeps the zero from
    // config{}.
    if (words.pin || words.dev_pw_id == DEV_PW_NFC_CONNECTION_HANDOVER)
        config.dev_pw_id = words.dev_pw_id;
    if (words.pkhash_set) config.peer_pubkey_hash = words.pkhash;
    if (words.new_settings) config.new_ap_settings = &words.settings;
    WscRun* run = wsc_run_create(&config);
    // The network settings hold a secret and lie on this stack frame, so they are wiped once the
    // run is created, before its result is looked at.
    wsc_cred_wipe(&words.settings);
    if (!run) return nullptr;
    auto* method = new (std::nothrow) WscMethod;
    if (!method) {
        wsc_run_free(run);
        return nullptr;
    }
    method->registrar = registrar;
    // An enrollee waits for the Start and then speaks first. A registrar waits for the enrollee's
    // message, so it begins in the exchange and a Start is ignored.
    method->state = registrar ? WscMethodState::EXCHANGE : WscMethodState::AWAIT_START;
    method->run = run;
    method->wps = wps;
    const int fragment_size = eappeer_get_fragment_size(sm);
    if (fragment_size > 0) method->fragment_size = size_t(fragment_size);
    // With less than 5, the first fragment would have no room for data after its 4 header bytes,
    // and the subtractions in eapwsc_build_fragment could wrap around.
    if (method->fragment_size < WSC_MIN_FRAGMENT_SIZE) method->fragment_size = WSC_MIN_FRAGMENT_SIZE;
    if (registrar && words.pin && wps->registrar)
        wsc_registrar_add_pin(wps->registrar, nullptr, nullptr,
                              reinterpret_cast<const uint8_t*>(words.pin), words.pin_length, 0);
    // Only lowers the timeout; a shorter one that is already set stays.
    if (sm->ClientTimeout > RUN_CLIENT_TIMEOUT) sm->ClientTimeout = RUN_CLIENT_TIMEOUT;
    return method;
}

void wsc_destroy(EapPeerMachine*, void* state) {
    auto* method = static_cast<WscMethod*>(state);
    if (!method) return;
    bytebuf_free(method->in_message);
    bytebuf_free(method->out_message);
    wsc_run_free(method->run);
    // The network key sits in the shared context, not in the method, so it is wiped here and its
    // fields cleared, or the next run would find a freed pointer.
    if (method->wps) {
        os_free_wiped(method->wps->network_key, method->wps->network_key_len);
        method->wps->network_key = nullptr;
        method->wps->network_key_len = 0;
    }
    delete method;
}

ByteBuffer* ignore(EapMethodResult* result) {
    result->ignore = 1;
    return nullptr;
}

// The decision is FAIL even while all goes well, because EAP-WSC ends with EAP-Failure after a
// successful run too.
void set_continue(EapMethodResult* result) {
    result->ignore = 0;
    result->allowNotifications = 1;
    result->methodState = METHOD_MAY_CONT;
    result->decision = DECISION_FAIL;
}

// The next fragment of the message being sent, as a response with the identifier.
ByteBuffer* send_fragment(WscMethod* method, EapMethodResult* result, uint8_t identifier) {
    // Read before sending, as the message may be freed below. Comparing out_sent with it tells
    // whether this was the last fragment.
    const size_t total = method->out_message->used;
    ByteBuffer* response =
        eapwsc_build_fragment(method->out_message, method->out_op, &method->out_sent,
                              method->fragment_size, EAP_CODE_RESPONSE, identifier);
    if (!response) return ignore(result);
    set_continue(result);
    // The message and out_sent stay as they are, so the acknowledgement can bring the next
    // fragment from the same place.
    if (method->out_sent < total) {
        method->state = WscMethodState::AWAIT_FRAG_ACK;
        return response;
    }
    bytebuf_free(method->out_message);
    method->out_message = nullptr;
    method->out_sent = 0;
    // NACK and Done are the last messages of the peer. The op code is kept after the message is
    // freed, so it can still be tested here.
    if (method->out_op == WSC_OP_NACK || method->out_op == WSC_OP_DONE) {
        method->state = WscMethodState::ENDED;
        result->methodState = METHOD_DONE;
    } else {
        method->state = WscMethodState::EXCHANGE;
    }
    return response;
}

// The run's next message (or the rest of the pending one) as a response.
ByteBuffer* send_next(EapPeerMachine* sm, WscMethod* method, EapMethodResult* result,
                      uint8_t identifier) {
    if (!method->out_message) {
        method->out_message = wsc_run_next_msg(method->run, &method->out_op);
        method->out_sent = 0;
        // The run has nothing more to say: the method ends in failure, with no response to this
        // request.
        if (!method->out_message) {
            method->state = WscMethodState::ENDED;
            result->ignore = 0;
            result->methodState = METHOD_DONE;
            result->decision = DECISION_FAIL;
            return nullptr;
        }
    }
    // The caller may have set ENDED from the run's result, but a message is still to be sent.
    // send_fragment sets the state anew, from the op code and from whether a fragment is left.
    method->state = WscMethodState::EXCHANGE;
    ByteBuffer* response = send_fragment(method, result, identifier);
    if (method->state == WscMethodState::ENDED && result->methodState == METHOD_DONE &&
        sm->ClientTimeout > END_CLIENT_TIMEOUT)
        sm->ClientTimeout = END_CLIENT_TIMEOUT;
    return response;
}

// The order of the checks matters: a pending acknowledgement first, then the ended state and the
// op code range, then the Start, and only then message data. Ignored requests get no response.
ByteBuffer* wsc_handle(EapPeerMachine* sm, void* state, EapMethodResult* result,
                       const ByteBuffer* request) {
    auto* method = static_cast<WscMethod*>(state);
    size_t length = 0;
    const uint8_t* payload =
        eap_packet_payload(EAP_VENDOR_WFA, EAP_VENDOR_TYPE_WSC, request, &length);
    if (!payload || length < 2) return ignore(result);
    const uint8_t identifier = eap_packet_identifier(request);
    EapWscHeader header;
    if (eapwsc_read_header(payload, length, &header) < 0) return ignore(result);
    const int op = header.op;
    const uint8_t flags = header.flags;
    const uint8_t* data = header.data;
    const size_t data_length = header.data_length;
    const size_t announced = header.announced;
    // Comes before the range check, since the op code of an acknowledgement (6) lies beyond
    // WSC_OP_DONE and would be dropped there. Its data, if it has some, is not looked at.
    if (method->state == WscMethodState::AWAIT_FRAG_ACK) {
        if (op != WSC_OP_FRAG_ACK) return ignore(result);
        method->state = WscMethodState::EXCHANGE;
        return send_fragment(method, result, identifier);
    }
    if (method->state == WscMethodState::ENDED) return ignore(result);
    if (op < WSC_OP_START || op > WSC_OP_DONE) return ignore(result);
    if (method->state == WscMethodState::AWAIT_START) {
        if (op != WSC_OP_START) return ignore(result);
        method->state = WscMethodState::EXCHANGE;
        return send_next(sm, method, result, identifier);
    }
    if (op == WSC_OP_START) return ignore(result);
    if (method->in_message) {
        // The fragments of one message carry the same op code; another one is ignored and the
        // bytes collected so far are kept.
        if (op != method->in_op) return ignore(result);
        ByteBuffer* in = method->in_message;
        // The buffer has the size that the first fragment announced. With 3000 announced and 2790
        // held, 210 bytes still fit and a piece of 300 ends the method.
        if (data_length > in->capacity - in->used) {
            method->state = WscMethodState::ENDED;
            return ignore(result);
        }
        bytebuf_put(in, data, data_length);
    }
    if (flags & EAPWSC_FLAG_MORE) {
        if (!method->in_message) {
            // Only the length field of the first fragment tells how big a buffer to make, so a
            // first fragment without it can't be taken.
            if (!(flags & EAPWSC_FLAG_LENGTH)) return ignore(result);
            // eapwsc_read_header has limited the announced length to EAPWSC_MAX_MESSAGE and made
            // sure that it covers this fragment's data, so the first piece fits.
            method->in_message = bytebuf_new(announced);
            if (!method->in_message) return ignore(result);
            method->in_op = op;
            bytebuf_put(method->in_message, data, data_length);
        }
        // Reached for first and middle fragments alike; a middle one was already appended above,
        // so only the acknowledgement is left to do.
        set_continue(result);
        return eapwsc_build_frag_ack(identifier, EAP_CODE_RESPONSE);
    }
    // An unfragmented message is processed where it lies.
    ByteBuffer in_place{data_length, data_length, const_cast<uint8_t*>(data),
                        BYTEBUF_SEPARATE_DATA};
    const ByteBuffer* message = method->in_message ? method->in_message : &in_place;
    const int processed = wsc_run_process_msg(method->run, op, message);
    method->state = processed == WSC_RESULT_CONTINUE ? WscMethodState::EXCHANGE
                                                     : WscMethodState::ENDED;
    // Freed only after the run has read it, and set to null so the next request starts a new
    // message.
    bytebuf_free(method->in_message);
    method->in_message = nullptr;
    return send_next(sm, method, result, identifier);
}

} // namespace

int eapwsc_read_header(const uint8_t* payload, size_t length, EapWscHeader* header) {
    if (!payload || length < 2) return -1;
    header->op = payload[0];
    header->flags = payload[1];
    header->announced = 0;
    header->data = payload + 2;
    header->data_length = length - 2;
    if (header->flags & EAPWSC_FLAG_LENGTH) {
        if (header->data_length < 2) return -1;
        // Two bytes, the high one first: 0x0B 0xB8 is 3000. The data then begins after them.
        header->announced = size_t(header->data[0]) << 8 | header->data[1];
        header->data += 2;
        header->data_length -= 2;
        if (header->announced < header->data_length || header->announced > EAPWSC_MAX_MESSAGE)
            return -1;
    }
    return 0;
}

ByteBuffer* eapwsc_build_fragment(const ByteBuffer* message, int op, size_t* sent,
                                  size_t fragment_size, uint8_t code, uint8_t identifier) {
    const size_t total = message->used;
    // *sent must not be more than the message holds, or this unsigned difference wraps around.
    const size_t remaining = total - *sent;
    size_t length = remaining;
    uint8_t flags = 0;
    // The fragment size counts the op code, flags and length field but not the EAP header before
    // them. With 1400, a rest of 1398 bytes goes out whole. A message of 3000 goes as 1396 bytes
    // with the length field, then 1398, then 206 without flags.
    if (2 + remaining > fragment_size) {
        flags = EAPWSC_FLAG_MORE;
        length = fragment_size - 2;
        if (*sent == 0) {
            flags |= EAPWSC_FLAG_LENGTH;
            length -= 2;
        }
    }
    const size_t header = (flags & EAPWSC_FLAG_LENGTH) ? 4 : 2;
    ByteBuffer* packet =
        eap_packet_new(EAP_VENDOR_WFA, EAP_VENDOR_TYPE_WSC, header + length, code, identifier);
    if (!packet) return nullptr;
    uint8_t* head = bytebuf_put_space(packet, header);
    head[0] = uint8_t(op);
    head[1] = flags;
    if (flags & EAPWSC_FLAG_LENGTH) {
        // The length on the wire has 16 bits, and it is the whole message's length, not this
        // fragment's.
        head[2] = uint8_t(total >> 8);
        head[3] = uint8_t(total);
    }
    bytebuf_put(packet, message->data + *sent, length);
    *sent += length;
    return packet;
}

ByteBuffer* eapwsc_build_frag_ack(uint8_t identifier, uint8_t code) {
    ByteBuffer* packet = eap_packet_new(EAP_VENDOR_WFA, EAP_VENDOR_TYPE_WSC, 2, code, identifier);
    if (!packet) return nullptr;
    uint8_t* body = bytebuf_put_space(packet, 2);
    body[0] = WSC_OP_FRAG_ACK;
    body[1] = 0;
    return packet;
}

// Returns -1 when no record can be made, else what the registration returns. No key functions are
// filled in, in keeping with an exchange that ends in EAP-Failure.
int eapmeth_add_wsc() {
    EapMethodOps* record = eapmeth_alloc(EAP_METHOD_INTERFACE_VERSION, EAP_VENDOR_WFA,
                                         EAP_VENDOR_TYPE_WSC, "WSC");
    if (!record) return -1;
    record->create_state = wsc_create;
    record->destroy_state = wsc_destroy;
    record->handle_request = wsc_handle;
    return eapmeth_register(record);
}

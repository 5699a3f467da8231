// The EAP server's state machine: the global conditions, the transitions of each state and
// every state's entry action.
#include "wifi/ap/eap_server/eap_server.h"

#include "wifi/ap/eap_server/eap_server_internal.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/eap/eap_defs.h"
#include "wifi/security/eap/eap_packet.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr uint8_t EAP_ERP_TYPE_REAUTH_START = 1;
constexpr uint8_t EAP_ERP_TLV_DOMAIN_NAME = 4;

#define MACSTR "%02x:%02x:%02x:%02x:%02x:%02x"
#define MAC2STR(a) (a)[0], (a)[1], (a)[2], (a)[3], (a)[4], (a)[5]

SuppIface* msg_ctx(EapServerSession* session) {
    return static_cast<SuppIface*>(session->msg_ctx);
}

// The old buffer is freed and the place takes ownership of the new one; nullptr just empties the
// place. The new value must not be the buffer already stored there, which is why callers pass a
// clone or a fresh packet.
void replace(ByteBuffer** place, ByteBuffer* value) {
    bytebuf_free(*place);
    *place = value;
}

// The length must still be right at this point because it tells how many bytes to wipe. Pointer
// and length are then cleared together, so later code does not see a freed key or a stale length.
void free_key(uint8_t** key, size_t* length) {
    os_free_wiped(*key, *length);
    *key = nullptr;
    *length = 0;
}

// The method's private data can be released only through the method that made it, so this must run
// before session->m is changed. It leaves session->m itself set, and callers clear or replace it
// afterwards.
void reset_method(EapServerSession* session) {
    if (session->m && session->eap_method_priv && session->m->reset)
        session->m->reset(session, session->eap_method_priv);
    session->eap_method_priv = nullptr;
}

// Every entry sets changed, except a global entry into the state the machine is in.
void enter(EapServerSession* session, EapServerState state, bool global = false) {
    // The exception keeps eapsrv_step from looping forever: while the port stays disabled, each
    // step enters DISABLED again, and that must not count as a change.
    if (!global || session->EAP_state != state) session->changed = true;
    session->EAP_state = state;
}

// Identifiers run modulo 256, so 255 is followed by 0. With no current identifier a random one is
// drawn, and if it equals the last one used it is moved on by one, so that a late response to the
// old request does not match the new one.
int next_id(EapServerSession* session) {
    if (session->currentId < 0) {
        int id = int(os_random_u32() & 0xff);
        if (id == session->lastId) id = (id + 1) & 0xff;
        return id;
    }
    return (session->currentId + 1) & 0xff;
}

// The fields are reset before anything is checked, so a missing, short or truncated packet leaves
// rxResp and rxInitiate false and cannot be taken for the previous response.
void parse_response(EapServerSession* session, const ByteBuffer* response) {
    session->rxResp = false;
    session->rxInitiate = false;
    session->respId = -1;
    session->respMethod = EAP_TYPE_NONE;
    session->respVendor = EAP_VENDOR_IETF;
    session->respVendorMethod = EAP_TYPE_NONE;
    if (!response || response->used < EAP_HEADER_LENGTH) return;
    const uint8_t* data = response->data;
    const size_t length = eap_packet_length_field(response);
    // A length field larger than the received data is rejected. A smaller one is accepted, and the
    // tests below use the field and not the buffer size, so trailing bytes are not read as part of
    // the packet.
    if (length > response->used) return;
    session->respId = data[1];
    if (data[0] == EAP_CODE_RESPONSE)
        session->rxResp = true;
    else if (data[0] == EAP_CODE_INITIATE)
        session->rxInitiate = true;
    if (length > EAP_HEADER_LENGTH) {
        session->respMethod = data[4];
        // The expanded form needs 12 bytes: 4 of header, 1 of type, 3 of vendor and 4 of vendor
        // method. Vendor bytes 00 00 00 and method bytes 00 00 00 03 give vendor 0 and method 3,
        // which is a Nak in expanded form.
        if (session->respMethod == EAP_TYPE_EXPANDED && length > 11) {
            session->respVendor = data[5] << 16 | data[6] << 8 | data[7];
            session->respVendorMethod =
                uint32_t(data[8]) << 24 | uint32_t(data[9]) << 16 | uint32_t(data[10]) << 8 | data[11];
        }
    }
}

// A Nak can arrive as the plain type or as an expanded type under the IETF vendor, and both must
// count as a refusal.
bool response_is_nak(const EapServerSession* session) {
    return session->respMethod == EAP_TYPE_NAK ||
           (session->respMethod == EAP_TYPE_EXPANDED && session->respVendor == EAP_VENDOR_IETF &&
            session->respVendorMethod == EAP_TYPE_NAK);
}

// Success and Failure consist of the header alone, so the length is 4 and its high byte is 0. The
// result is nullptr when the allocation fails.
ByteBuffer* short_packet(uint8_t code, int id) {
    ByteBuffer* packet = bytebuf_new(EAP_HEADER_LENGTH);
    if (!packet) return nullptr;
    uint8_t* header = bytebuf_put_space(packet, EAP_HEADER_LENGTH);
    header[0] = code;
    header[1] = uint8_t(id);
    header[2] = 0;
    header[3] = EAP_HEADER_LENGTH;
    return packet;
}

// A pending re-authentication start has the shortest wait, then a timeout requested by the method
// or the AAA server applies. Otherwise the wait grows with the retransmissions already made: 3, 6,
// 12, then 20 for all later ones.
int retransmit_timeout(EapServerSession* session) {
    if (session->try_initiate_reauth) return 1;
    if (session->methodTimeout) return session->methodTimeout;
    switch (session->retransCount) {
    case 0: return 3;
    case 1: return 6;
    case 2: return 12;
    default: return 20;
    }
}

// --- State entries.

void enter_disabled(EapServerSession* session) {
    enter(session, EAPSRV_DISABLED, true);
}

void enter_initialize(EapServerSession* session, bool global) {
    enter(session, EAPSRV_INITIALIZE, global);
    EapServerInterface& eap_if = session->eap_if;
    // The identity is cleared only on a restart, and only when the session is not its own EAP
    // server. The test has to come before eapRestart is cleared below.
    if (eap_if.eapRestart && !session->eap_server) eapsrv_clear_identity(session);
    session->try_initiate_reauth = false;
    session->currentId = -1;
    eap_if.eapSuccess = false;
    eap_if.eapFail = false;
    eap_if.eapTimeout = false;
    free_key(&eap_if.eapKeyData, &eap_if.eapKeyDataLen);
    free_key(&eap_if.eapSessionId, &eap_if.eapSessionIdLen);
    eap_if.eapKeyAvailable = false;
    // The request must be consumed here, because step_once tests it first and would otherwise
    // enter this state on each call and never get past it.
    eap_if.eapRestart = false;
    reset_method(session);
    session->m = nullptr;
    session->user_eap_method_index = 0;
    // With a backend session the peer's first response may already be here. Its identifier is
    // adopted as the current one, so a response with identifier 5 is followed by a request with 6.
    if (session->backend_auth) {
        session->currentMethod = EAP_TYPE_NONE;
        parse_response(session, eap_if.eapRespData);
        if (session->rxResp) session->currentId = session->respId;
    }
    session->num_rounds = 0;
    session->method_pending = METHOD_PENDING_NONE;
    event_msg(msg_ctx(session), MSG_INFO, "CTRL-EVENT-EAP-STARTED " MACSTR,
              MAC2STR(session->peer_addr));
}

void enter_pick_up_method(EapServerSession* session) {
    enter(session, EAPSRV_PICK_UP_METHOD);
    size_t length = 0;
    // Only an Identity response can be picked up. For anything else currentMethod keeps the
    // EAP_TYPE_NONE set in INITIALIZE, and the next step asks the policy what to do.
    if (eap_packet_payload(EAP_VENDOR_IETF, EAP_TYPE_IDENTITY, session->eap_if.eapRespData,
                           &length)) {
        session->currentMethod = EAP_TYPE_IDENTITY;
        reset_method(session);
        session->m = eapsrv_method_find(EAP_VENDOR_IETF, EAP_TYPE_IDENTITY);
        if (session->m && session->m->initPickUp)
            session->eap_method_priv = session->m->initPickUp(session);
        // A method that is missing, cannot be picked up or fails to start is treated as if nothing
        // had been picked up. Both fields are undone together, since the next step looks only at
        // currentMethod.
        if (!session->eap_method_priv) {
            session->m = nullptr;
            session->currentMethod = EAP_TYPE_NONE;
        }
    }
    event_msg(msg_ctx(session), MSG_INFO, "CTRL-EVENT-EAP-PROPOSED-METHOD method=%u",
              unsigned(session->currentMethod));
}

void enter_idle(EapServerSession* session, EapServerState state) {
    enter(session, state);
    // The timer is set on each entry, including the return from a discarded message, and uses the
    // current retransCount, which makes the waits grow.
    session->eap_if.retransWhile = retransmit_timeout(session);
}

void enter_retransmit(EapServerSession* session, EapServerState state) {
    enter(session, state);
    // The counter goes up before the limit is tested. With MaxRetrans at 5, entries 1 to 5 send
    // the request again; the sixth sends nothing and the next step turns it into a timeout.
    session->retransCount++;
    if (session->retransCount <= session->MaxRetrans && session->lastReqData) {
        // A clone is sent so that lastReqData remains for the next retransmission.
        replace(&session->eap_if.eapReqData, bytebuf_clone(session->lastReqData));
        if (session->eap_if.eapReqData) session->eap_if.eapReq = true;
    }
}

void enter_received(EapServerSession* session, EapServerState state) {
    enter(session, state);
    parse_response(session, session->eap_if.eapRespData);
    // A round is counted for each received message, even one that is discarded afterwards, so a
    // stream of useless responses also reaches the limit in step_once.
    session->num_rounds++;
}

void enter_discard(EapServerSession* session, EapServerState state) {
    enter(session, state);
    session->eap_if.eapResp = false;
    // The flag tells the lower layer that the message was consumed and no request follows from it.
    session->eap_if.eapNoReq = true;
}

void enter_send_request(EapServerSession* session, EapServerState state) {
    enter(session, state);
    EapServerInterface& eap_if = session->eap_if;
    session->retransCount = 0;
    // The response has to be marked as consumed here. Otherwise IDLE would see it again in the
    // same eapsrv_step run and process it twice.
    eap_if.eapResp = false;
    if (eap_if.eapReqData) {
        // The copy for retransmission is made before the request is announced, and eapReq is
        // raised only if the copy succeeded.
        replace(&session->lastReqData, bytebuf_clone(eap_if.eapReqData));
        eap_if.eapReq = session->lastReqData != nullptr;
    } else {
        // With no packet to send, eapNoReq is raised without eapReq. The METHOD_REQUEST step looks
        // for just this pair and turns it into a failure.
        eap_if.eapReq = false;
        eap_if.eapNoReq = true;
    }
}

// The result is left in session->ignore, which the next step reads to choose between discarding
// and processing. A method without a check function accepts each response that has a valid header.
void enter_integrity_check(EapServerSession* session) {
    enter(session, EAPSRV_INTEGRITY_CHECK);
    const ByteBuffer* response = session->eap_if.eapRespData;
    if (!eap_packet_header(response, 1))
        session->ignore = true;
    else if (session->m && session->m->check)
        session->ignore = session->m->check(session, session->eap_method_priv, response);
    else
        session->ignore = false;
}

void enter_method_response(EapServerSession* session) {
    enter(session, EAPSRV_METHOD_RESPONSE);
    const ByteBuffer* response = session->eap_if.eapRespData;
    const EapServerMethod* m = session->m;
    if (!eap_packet_header(response, 1) || !m) return;
    void* priv = session->eap_method_priv;
    // The response is processed before isDone is asked, because processing is what can finish the
    // method. A method without isDone never ends here and stays in METHOD_CONTINUE.
    if (m->process) m->process(session, priv, response);
    if (m->isDone && m->isDone(session, priv)) {
        EapServerInterface& eap_if = session->eap_if;
        // The old key is wiped before the method hands over the new one, which the session then
        // owns and frees through free_key. The length is forced to 0 when no key came back, so
        // pointer and length agree. The session identifier follows the same pattern.
        free_key(&eap_if.eapKeyData, &eap_if.eapKeyDataLen);
        if (m->getKey) eap_if.eapKeyData = m->getKey(session, priv, &eap_if.eapKeyDataLen);
        if (!eap_if.eapKeyData) eap_if.eapKeyDataLen = 0;
        free_key(&eap_if.eapSessionId, &eap_if.eapSessionIdLen);
        if (m->getSessionId)
            eap_if.eapSessionId = m->getSessionId(session, priv, &eap_if.eapSessionIdLen);
        if (!eap_if.eapSessionId) eap_if.eapSessionIdLen = 0;
        session->methodState = METHOD_END;
    } else {
        session->methodState = METHOD_CONTINUE;
    }
}

void enter_method_request(EapServerSession* session) {
    enter(session, EAPSRV_METHOD_REQUEST);
    // With no method, no request is built and the identifier does not advance. The next step sees
    // the null method and enters FAILURE.
    if (!session->m) return;
    session->currentId = next_id(session);
    session->lastId = session->currentId;
    // A method that has no buildReq, or returns no packet, leaves eapReqData null, which
    // enter_send_request and the step after it turn into a failure. A timeout of 0 below means the
    // standard waits apply.
    replace(&session->eap_if.eapReqData,
            session->m->buildReq ? session->m->buildReq(session, session->eap_method_priv,
                                                        uint8_t(session->currentId))
                                 : nullptr);
    session->methodTimeout =
        session->m->getTimeout ? session->m->getTimeout(session, session->eap_method_priv) : 0;
}

void enter_nak(EapServerSession* session) {
    enter(session, EAPSRV_NAK);
    // The refused method is released before the packet is examined, so it is gone even if the
    // header turns out to be bad.
    reset_method(session);
    session->m = nullptr;
    const ByteBuffer* response = session->eap_if.eapRespData;
    if (!eap_packet_header(response, 1)) return;
    const size_t length = eap_packet_length_field(response);
    // The types the peer would accept start at byte 5. A length of 7 means two of them, at bytes 5
    // and 6; a length of 5 carries none. A Nak in expanded form is not passed to the policy, and
    // the refused method is merely dropped.
    if (response->data[4] == EAP_TYPE_NAK && length > 5)
        eapsrv_policy_nak(session, response->data + 5, length - 5);
}

void enter_propose_method(EapServerSession* session) {
    enter(session, EAPSRV_PROPOSE_METHOD);
    session->try_initiate_reauth = false;
    int vendor = EAP_VENDOR_IETF;
    for (;;) {
        // Each pass asks the policy for the next candidate until one starts. The loop ends when a
        // method yields private data or when no implementation is found, so the policy has to move
        // on with each call.
        const uint32_t type = eapsrv_policy_next_method(session, &vendor);
        // A vendor method is recorded as EAP_TYPE_EXPANDED, because that is the type byte its
        // responses carry and the one RECEIVED compares.
        session->currentMethod = vendor == EAP_VENDOR_IETF ? int(type) : int(EAP_TYPE_EXPANDED);
        reset_method(session);
        session->m = eapsrv_method_find(vendor, type);
        if (!session->m) break;
        session->eap_method_priv = session->m->init ? session->m->init(session) : nullptr;
        if (session->eap_method_priv) break;
        session->m = nullptr; // its start failed: the next one
    }
    // With session->m null the following steps pass through METHOD_REQUEST, which builds nothing,
    // and end in FAILURE.
    if (!session->m) {
        eapsrv_log(session, "Could not find suitable EAP method");
        session->decision = DECISION_FAILURE;
        return;
    }
    // RECEIVED accepts a Nak only in METHOD_PROPOSED. Identity and Notification may not be refused
    // that way, so they begin in METHOD_CONTINUE, and a Nak to them is discarded.
    session->methodState = session->currentMethod == int(EAP_TYPE_IDENTITY) ||
                                   session->currentMethod == int(EAP_TYPE_NOTIFICATION)
                               ? METHOD_CONTINUE
                               : METHOD_PROPOSED;
    event_msg(msg_ctx(session), MSG_INFO, "CTRL-EVENT-EAP-PROPOSED-METHOD vendor=%u method=%u",
              unsigned(vendor), unsigned(session->currentMethod));
    eapsrv_log(session, "Propose EAP method vendor=%u method=%u", unsigned(vendor),
               unsigned(session->currentMethod));
}

void enter_select_action(EapServerSession* session) {
    enter(session, EAPSRV_SELECT_ACTION);
    session->decision = eapsrv_policy_decision(session);
}

void enter_success(EapServerSession* session) {
    enter(session, EAPSRV_SUCCESS);
    EapServerInterface& eap_if = session->eap_if;
    // The packet repeats the current identifier, since Success and Failure close the last exchange
    // and do not begin a new one. With lastReqData dropped below, nothing is left to retransmit.
    replace(&eap_if.eapReqData, short_packet(EAP_CODE_SUCCESS, session->currentId));
    replace(&session->lastReqData, nullptr);
    // A method that derives no key still succeeds; only the key flag stays false.
    if (eap_if.eapKeyData) eap_if.eapKeyAvailable = true;
    eap_if.eapSuccess = true;
    event_msg(msg_ctx(session), MSG_INFO, "CTRL-EVENT-EAP-SUCCESS " MACSTR,
              MAC2STR(session->peer_addr));
}

void enter_failure(EapServerSession* session, bool global) {
    enter(session, EAPSRV_FAILURE, global);
    replace(&session->eap_if.eapReqData, short_packet(EAP_CODE_FAILURE, session->currentId));
    replace(&session->lastReqData, nullptr);
    session->eap_if.eapFail = true;
    event_msg(msg_ctx(session), MSG_INFO, "CTRL-EVENT-EAP-FAILURE " MACSTR,
              MAC2STR(session->peer_addr));
}

// No packet is built here. The peer has stopped answering, so only the lower layer is told.
void enter_timeout_failure(EapServerSession* session, EapServerState state) {
    enter(session, state);
    session->eap_if.eapTimeout = true;
}

void enter_send_reauth_start(EapServerSession* session) {
    enter(session, EAPSRV_SEND_REAUTH_START);
    session->initiate_reauth_start_sent = true;
    // This makes the following IDLE wait just 1, and makes it go on to SELECT_ACTION instead of
    // retransmitting when no answer comes, since a peer need not support re-authentication.
    session->try_initiate_reauth = true;
    session->currentId = next_id(session);
    session->lastId = session->currentId;
    const char* domain = session->cb && session->cb->get_erp_domain
                             ? session->cb->get_erp_domain(session->auth_ctx)
                             : nullptr;
    size_t domain_len = domain ? strlen(domain) : 0;
    // The name's length travels in a single byte, so a longer name is cut to 255 bytes.
    if (domain_len > 255) domain_len = 255;
    // The header takes 4 bytes, the type and reserved byte 2, and the optional name 2 plus its
    // length. For "example.com", 11 characters, that is 4 + 2 + 2 + 11 = 19.
    const size_t length = EAP_HEADER_LENGTH + 2 + (domain ? 2 + domain_len : 0);
    ByteBuffer* packet = bytebuf_new(length);
    if (packet) {
        uint8_t* pos = bytebuf_put_space(packet, length);
        pos[0] = EAP_CODE_INITIATE;
        pos[1] = uint8_t(session->currentId);
        pos[2] = uint8_t(length >> 8);
        pos[3] = uint8_t(length);
        pos[4] = EAP_ERP_TYPE_REAUTH_START;
        pos[5] = 0; // reserved
        if (domain) {
            pos[6] = EAP_ERP_TLV_DOMAIN_NAME;
            pos[7] = uint8_t(domain_len);
            memcpy(pos + 8, domain, domain_len);
        }
    }
    replace(&session->eap_if.eapReqData, packet);
    replace(&session->lastReqData, nullptr);
}

void enter_aaa_request(EapServerSession* session) {
    enter(session, EAPSRV_AAA_REQUEST);
    // The AAA side gets its own copy, so its buffer stays valid when eapRespData is replaced by
    // the peer's next message.
    replace(&session->eap_if.aaaEapRespData,
            session->eap_if.eapRespData ? bytebuf_clone(session->eap_if.eapRespData) : nullptr);
}

void enter_initialize_passthrough(EapServerSession* session) {
    enter(session, EAPSRV_INITIALIZE_PASSTHROUGH);
    // An identifier of -1 means no response from the peer has been adopted yet, so there is
    // nothing to forward, and the step function goes straight to AAA_IDLE.
    if (session->currentId != -1)
        replace(&session->eap_if.aaaEapRespData,
                session->eap_if.eapRespData ? bytebuf_clone(session->eap_if.eapRespData) : nullptr);
}

void enter_aaa_idle(EapServerSession* session) {
    enter(session, EAPSRV_AAA_IDLE);
    EapServerInterface& eap_if = session->eap_if;
    // The earlier answers are cleared before aaaEapResp announces the new response, so AAA_IDLE
    // cannot act on the result of the previous exchange.
    eap_if.aaaFail = false;
    eap_if.aaaSuccess = false;
    eap_if.aaaEapReq = false;
    eap_if.aaaEapNoReq = false;
    eap_if.aaaEapResp = true;
}

ByteBuffer* copy_of(const ByteBuffer* buffer) {
    return buffer ? bytebuf_clone(buffer) : nullptr;
}

void enter_aaa_response(EapServerSession* session) {
    enter(session, EAPSRV_AAA_RESPONSE);
    EapServerInterface& eap_if = session->eap_if;
    replace(&eap_if.eapReqData, copy_of(eap_if.aaaEapReqData));
    // The identifier is read from the server's packet, as the server chose it, and RECEIVED2
    // compares the peer's response with it. A missing or short packet gives -1, which no parsed
    // response can match.
    session->currentId = eap_if.eapReqData && eap_if.eapReqData->used >= EAP_HEADER_LENGTH
                             ? eap_if.eapReqData->data[1]
                             : -1;
    session->methodTimeout = eap_if.aaaMethodTimeout;
}

void enter_failure2(EapServerSession* session) {
    enter(session, EAPSRV_FAILURE2);
    // The final packet is the one the AAA server supplied; enter_success2 does the same. Only the
    // local states build their own with short_packet.
    replace(&session->eap_if.eapReqData, copy_of(session->eap_if.aaaEapReqData));
    session->eap_if.eapFail = true;
}

void enter_success2(EapServerSession* session) {
    enter(session, EAPSRV_SUCCESS2);
    EapServerInterface& eap_if = session->eap_if;
    replace(&eap_if.eapReqData, copy_of(eap_if.aaaEapReqData));
    eap_if.eapKeyAvailable = eap_if.aaaEapKeyAvailable;
    free_key(&eap_if.eapKeyData, &eap_if.eapKeyDataLen);
    if (eap_if.aaaEapKeyData) {
        // The key is copied and not moved, so freeing eapKeyData later leaves the AAA buffer
        // alone. The length is set only after the copy is made, which keeps it at 0 if the
        // allocation fails.
        eap_if.eapKeyData = static_cast<uint8_t*>(malloc(eap_if.aaaEapKeyDataLen));
        if (eap_if.eapKeyData) {
            memcpy(eap_if.eapKeyData, eap_if.aaaEapKeyData, eap_if.aaaEapKeyDataLen);
            eap_if.eapKeyDataLen = eap_if.aaaEapKeyDataLen;
        }
    }
    eap_if.eapSuccess = true;
    session->start_reauth = true; // after AAA success
}

// The rxResp test is needed as well as the identifier, because both identifiers can be -1 when
// nothing valid has been received.
bool response_to_current(const EapServerSession* session) {
    return session->rxResp && session->respId == session->currentId;
}

// One call makes at most one step of the table. The global conditions come first and in this
// order: restart, disabled port, too many rounds.
void step_once(EapServerSession* session) {
    EapServerInterface& eap_if = session->eap_if;
    if (eap_if.eapRestart && eap_if.portEnabled) {
        enter_initialize(session, true);
        return;
    }
    if (!eap_if.portEnabled) {
        enter_disabled(session);
        return;
    }
    if (session->num_rounds > EAPSRV_MAX_AUTH_ROUNDS) {
        // The count rises by one per received message, so this equality is met once. Raising it
        // again makes later calls return without another Failure, and the session stays put until
        // a restart resets the count.
        if (session->num_rounds == EAPSRV_MAX_AUTH_ROUNDS + 1) {
            eapsrv_log(session, "EAP: more than %d authentication rounds - abort",
                       EAPSRV_MAX_AUTH_ROUNDS);
            session->num_rounds++;
            enter_failure(session, true);
        }
        return;
    }
    switch (session->EAP_state) {
    case EAPSRV_DISABLED:
        enter_initialize(session, false);
        break;
    case EAPSRV_INITIALIZE:
        if (session->backend_auth && session->rxResp) {
            if (response_is_nak(session))
                enter_nak(session);
            else
                enter_pick_up_method(session);
        } else {
            enter_select_action(session);
        }
        break;
    case EAPSRV_IDLE:
        // A run-out timer is tested before a waiting response here, whereas IDLE2 tests the
        // response first.
        if (eap_if.retransWhile == 0) {
            if (session->try_initiate_reauth) {
                session->try_initiate_reauth = false;
                enter_select_action(session);
            } else {
                enter_retransmit(session, EAPSRV_RETRANSMIT);
            }
        } else if (eap_if.eapResp) {
            enter_received(session, EAPSRV_RECEIVED);
        }
        break;
    case EAPSRV_RECEIVED:
        // A Nak counts only while the method is merely proposed. Once the method has begun, a Nak
        // matches neither branch and is discarded.
        if (response_to_current(session) && response_is_nak(session) &&
            session->methodState == METHOD_PROPOSED) {
            enter_nak(session);
        } else if (response_to_current(session) &&
                   (int(session->respMethod) == session->currentMethod ||
                    (session->respMethod == EAP_TYPE_EXPANDED &&
                     session->respVendor == EAP_VENDOR_IETF &&
                     int(session->respVendorMethod) == session->currentMethod))) {
            enter_integrity_check(session);
        } else {
            eapsrv_log(session, "Discard received EAP message");
            enter_discard(session, EAPSRV_DISCARD);
        }
        break;
    case EAPSRV_INTEGRITY_CHECK:
        if (session->ignore)
            enter_discard(session, EAPSRV_DISCARD);
        else
            enter_method_response(session);
        break;
    case EAPSRV_METHOD_RESPONSE:
        if (session->methodState == METHOD_END) {
            enter_select_action(session);
        } else if (session->method_pending == METHOD_PENDING_WAIT) {
            // the method waits for something outside
        } else if (session->method_pending == METHOD_PENDING_CONT) {
            // The mark is cleared before the method runs again on the same response, because the
            // method may set it once more if it has to wait again.
            session->method_pending = METHOD_PENDING_NONE;
            enter_method_response(session);
        } else {
            enter_method_request(session);
        }
        break;
    case EAPSRV_METHOD_REQUEST:
        if (!session->m) {
            enter_failure(session, false);
        } else {
            enter_send_request(session, EAPSRV_SEND_REQUEST);
            // With no request built, a second state is entered within this step, so the machine
            // ends in FAILURE and does not idle for an answer to nothing.
            if (eap_if.eapNoReq && !eap_if.eapReq) enter_failure(session, false);
        }
        break;
    case EAPSRV_PROPOSE_METHOD:
        if (session->method_pending == METHOD_PENDING_WAIT) {
            if (session->user_eap_method_index > 0) session->user_eap_method_index--;
        } else if (session->method_pending == METHOD_PENDING_CONT) {
            session->method_pending = METHOD_PENDING_NONE;
            enter_propose_method(session);
        } else {
            enter_method_request(session);
        }
        break;
    case EAPSRV_SELECT_ACTION:
        switch (session->decision) {
        case DECISION_FAILURE: enter_failure(session, false); break;
        case DECISION_SUCCESS: enter_success(session); break;
        case DECISION_PASSTHROUGH: enter_initialize_passthrough(session); break;
        case DECISION_REAUTH_START: enter_send_reauth_start(session); break;
        case DECISION_CONTINUE: enter_propose_method(session); break;
        }
        break;
    case EAPSRV_SEND_REQUEST:
    case EAPSRV_DISCARD:
        enter_idle(session, EAPSRV_IDLE);
        break;
    case EAPSRV_NAK:
        enter_select_action(session);
        break;
    case EAPSRV_RETRANSMIT:
        if (session->retransCount > session->MaxRetrans)
            enter_timeout_failure(session, EAPSRV_TIMEOUT_FAILURE);
        else
            enter_idle(session, EAPSRV_IDLE);
        break;
    // These states end the session. Only the global conditions at the top of this function lead
    // out of them.
    case EAPSRV_SUCCESS:
    case EAPSRV_FAILURE:
    case EAPSRV_TIMEOUT_FAILURE:
    case EAPSRV_TIMEOUT_FAILURE2:
    case EAPSRV_FAILURE2:
    case EAPSRV_SUCCESS2:
        break;
    case EAPSRV_PICK_UP_METHOD:
        // A picked-up method already has its response, so it goes straight to METHOD_RESPONSE
        // without sending a request first.
        if (session->currentMethod == int(EAP_TYPE_NONE))
            enter_select_action(session);
        else
            enter_method_response(session);
        break;
    case EAPSRV_INITIALIZE_PASSTHROUGH:
        if (session->currentId == -1)
            enter_aaa_idle(session);
        else
            enter_aaa_request(session);
        break;
    case EAPSRV_IDLE2:
        if (eap_if.eapResp)
            enter_received(session, EAPSRV_RECEIVED2);
        else if (eap_if.retransWhile == 0)
            enter_retransmit(session, EAPSRV_RETRANSMIT2);
        break;
    case EAPSRV_RETRANSMIT2:
        if (session->retransCount > session->MaxRetrans)
            enter_timeout_failure(session, EAPSRV_TIMEOUT_FAILURE2);
        else
            enter_idle(session, EAPSRV_IDLE2);
        break;
    case EAPSRV_RECEIVED2:
        // Only the identifier is checked in pass-through. The method type is left to the AAA
        // server, which runs the method.
        if (response_to_current(session))
            enter_aaa_request(session);
        else
            enter_discard(session, EAPSRV_DISCARD2);
        break;
    case EAPSRV_DISCARD2:
    case EAPSRV_SEND_REQUEST2:
        enter_idle(session, EAPSRV_IDLE2);
        break;
    case EAPSRV_AAA_REQUEST:
        enter_aaa_idle(session);
        break;
    case EAPSRV_AAA_RESPONSE:
        enter_send_request(session, EAPSRV_SEND_REQUEST2);
        break;
    case EAPSRV_AAA_IDLE:
        // The order ranks the answers: a failure wins over a success, then comes a further
        // request, and a timeout counts only when none of them is set. With no flag set the
        // machine waits here.
        if (eap_if.aaaFail)
            enter_failure2(session);
        else if (eap_if.aaaSuccess)
            enter_success2(session);
        else if (eap_if.aaaEapReq)
            enter_aaa_response(session);
        else if (eap_if.aaaTimeout)
            enter_timeout_failure(session, EAPSRV_TIMEOUT_FAILURE2);
        break;
    case EAPSRV_SEND_REAUTH_START:
        enter_send_request(session, EAPSRV_SEND_REQUEST);
        break;
    case EAPSRV_INITIATE_SEEN:
        if (!session->eap_server) enter_select_action(session);
        break;
    }
}

} // namespace

// Steps are repeated until one changes nothing, so a single call can run from IDLE through
// RECEIVED, INTEGRITY_CHECK, METHOD_RESPONSE, METHOD_REQUEST and SEND_REQUEST back to IDLE. The
// result is 1 if any step made a change, and 0 for a null session.
int eapsrv_step(EapServerSession* session) {
    if (!session) return 0;
    int result = 0;
    do {
        session->changed = false;
        step_once(session);
        if (session->changed) result = 1;
    } while (session->changed);
    return result;
}

// This opens the local helper to other units. The caller still has session->m set afterwards, but
// without private data.
void eapsrv_reset_method(EapServerSession* session) {
    reset_method(session);
}

// The EAP peer's state actions: what each state does on entry.
#include "wifi/crypto/crypto.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/eap/eap_packet.h"
#include "wifi/security/eap/eap_peer_internal.h"

#include <cstdlib>
#include <cstring>

namespace {

// Carries out the work tied to entering each EAP peer state. eappeer_enter records the state and
// enter_actions dispatches on it. RECEIVED parses the packet into the rx and req fields, so it has
// to run before the states that read them; GET_METHOD, METHOD, IDENTITY and NOTIFICATION may then
// leave an answer in eapRespData. SEND_RESPONSE signals that answer to the owner and keeps a copy,
// from which RETRANSMIT can answer again. Settings, the raw packet and the Boolean and timer
// signals all pass through the owner's callbacks.
EapPeerSettings* settings_of(EapPeerMachine* sm) {
    return sm->eapolCallbacks->get_config(sm->eapolContext);
}

// Starts a new authentication. The method's private state survives only if fast reauthentication
// is on, the method agrees, the last run did not fail and the network is the same one; everything
// else about the previous run is reset.
void enter_initialize(EapPeerMachine* sm) {
    const EapPeerSettings* settings = settings_of(sm);
    // The settings are compared by address with those of the last full start, so switching to
    // another network drops the old session. prevFailure is read here and must not be cleared
    // earlier.
    const bool reauth = sm->fastReauth && sm->method && sm->methodPrivate &&
                        sm->method->can_fast_reauth &&
                        sm->method->can_fast_reauth(sm, sm->methodPrivate) && !sm->prevFailure &&
                        settings == sm->lastConfig;
    if (reauth) {
        if (sm->method->suspend_for_reauth) sm->method->suspend_for_reauth(sm, sm->methodPrivate);
    } else {
        sm->lastConfig = settings;
        eappeer_drop_method(sm);
    }
    // Cleared even when the method is kept: sm->method and its private state wait for GET_METHOD,
    // which decides whether the server proposed the same method again.
    sm->selectedMethod = EAP_TYPE_NONE;
    sm->methodState = METHOD_NONE;
    sm->allowNotifications = 1;
    sm->decision = DECISION_FAIL;
    sm->ClientTimeout = EAP_CLIENT_TIMEOUT;
    eapol_set_int(sm, EAPOL_idleWhile, unsigned(sm->ClientTimeout));
    eapol_set_bool(sm, EAPOL_eapSuccess, 0);
    eapol_set_bool(sm, EAPOL_eapFail, 0);
    // Wipes the key of the previous run, so SUCCESS cannot announce it as the result of this one.
    eappeer_free_key(sm);
    sm->eapKeyAvailable = 0;
    eapol_set_bool(sm, EAPOL_eapRestart, 0);
    // Identifiers are 0 to 255, so -1 matches none and the first request cannot pass for a
    // repetition.
    sm->lastId = -1;
    eapol_set_bool(sm, EAPOL_eapResp, 0);
    eapol_set_bool(sm, EAPOL_eapNoResp, 0);
    sm->ignore = 0;
    sm->numRounds = 0;
    sm->prevFailure = 0;
    sm->flags &= ~EAP_FLAG_EXPECTED_FAILURE;
}

// Sorts the packet into exactly one rx flag, or none. The fields are reset first, so a missing,
// truncated or unknown packet leaves no trace of the one before.
void parse_request(EapPeerMachine* sm, const ByteBuffer* request) {
    sm->rxReq = sm->rxSuccess = sm->rxFailure = sm->rxResp = 0;
    sm->reqId = 0;
    sm->reqMethod = EAP_TYPE_NONE;
    sm->reqVendor = EAP_VENDOR_IETF;
    sm->reqVendorMethod = EAP_TYPE_NONE;
    if (!request || request->used < EAP_HEADER_LENGTH) return;
    const size_t length = eap_packet_length_field(request);
    // The length field may be smaller than the buffer, as lower layers can pad, but never larger;
    // from here on length bounds the reads.
    if (length > request->used) return;
    const uint8_t* data = request->data;
    sm->reqId = data[1];
    // The digest covers the whole EAP packet, so two requests with the same identifier but
    // different content can be told apart.
    if (sm->workaround) {
        const uint8_t* address = data;
        crypt_sha1_vec(1, &address, &length, sm->reqSha1);
    }
    switch (data[0]) {
    case EAP_CODE_REQUEST:
        // A request without a type byte sets no flag, so it does not count as a request.
        if (length < 5) break;
        sm->rxReq = 1;
        sm->reqMethod = data[4];
        if (sm->reqMethod == EAP_TYPE_EXPANDED && length >= EAP_EXPANDED_HEADER_LENGTH) {
            // The vendor is 24 bits and the type 32 bits, both big-endian: vendor bytes 00 01 02
            // give 258. An expanded request too short for them keeps vendor IETF and type NONE.
            sm->reqVendor = data[5] << 16 | data[6] << 8 | data[7];
            sm->reqVendorMethod = uint32_t(data[8]) << 24 | uint32_t(data[9]) << 16 |
                                  uint32_t(data[10]) << 8 | data[11];
        }
        break;
    case EAP_CODE_RESPONSE:
        // In LEAP the peer also challenges the access point, whose answer arrives as an EAP
        // Response; for other methods a Response sent to the peer is ignored.
        if (sm->selectedMethod == EAP_TYPE_LEAP && length >= 5) {
            sm->rxResp = 1;
            sm->reqMethod = data[4];
        }
        break;
    case EAP_CODE_SUCCESS:
        eappeer_status(sm, "completion", "success");
        sm->rxSuccess = 1;
        break;
    case EAP_CODE_FAILURE:
        eappeer_status(sm, "completion", "failure");
        sm->rxFailure = 1;
        break;
    case EAP_CODE_INITIATE:
        // Sets no rx flag: the packet only makes the owner start EAPOL anew.
        eapol_set_bool(sm, EAPOL_eapTriggerStart, 1);
        break;
    default:
        break;
    }
}

// The Nak: the allowed registered methods in registry order (for a legacy request) or as
// expanded entries (for an expanded one).
ByteBuffer* build_nak(EapPeerMachine* sm, uint8_t identifier) {
    size_t count = 0;
    const EapMethodOps* first = eapmeth_list(&count);
    const bool expanded = sm->reqMethod == EAP_TYPE_EXPANDED;
    // Room for the worst case: 7 bytes of expanded header and 8 for each registered method, or one
    // byte per method in the legacy form.
    ByteBuffer* nak = eap_packet_new(EAP_VENDOR_IETF, expanded ? EAP_TYPE_EXPANDED : EAP_TYPE_NAK,
                                     8 + 8 * count, EAP_CODE_RESPONSE, identifier);
    if (!nak) return nullptr;
    if (expanded) {
        // Completes the expanded header after its type byte: a vendor of three zero bytes, then
        // the Nak type in four.
        const uint8_t header[7] = {0, 0, 0, 0, 0, 0, uint8_t(EAP_TYPE_NAK)};
        bytebuf_put(nak, header, sizeof(header));
    }
    bool found = false, vendor_listed = false;
    for (const EapMethodOps* m = first; m; m = m->next) {
        if (!eappeer_method_allowed(sm, m->vendor, m->method)) continue;
        if (expanded) {
            // The refused method is left out, or the server could propose it again. This also
            // matters when an allowed method failed to start.
            if (m->vendor == sm->reqVendor && m->method == sm->reqVendorMethod) continue;
            const uint8_t entry[8] = {uint8_t(EAP_TYPE_EXPANDED), uint8_t(m->vendor >> 16),
                                      uint8_t(m->vendor >> 8),    uint8_t(m->vendor),
                                      uint8_t(m->method >> 24),   uint8_t(m->method >> 16),
                                      uint8_t(m->method >> 8),    uint8_t(m->method)};
            // An entry repeats the expanded layout: for IETF type 25 the bytes after the type byte
            // are 0 0 0, 0 0 0 25.
            bytebuf_put(nak, entry, sizeof(entry));
            found = true;
        } else if (m->vendor == EAP_VENDOR_IETF) {
            if (m->method == sm->reqMethod) continue;
            *bytebuf_put_space(nak, 1) = uint8_t(m->method);
            found = true;
        } else if (!vendor_listed) {
            *bytebuf_put_space(nak, 1) = uint8_t(EAP_TYPE_EXPANDED);
            vendor_listed = found = true;
        }
    }
    // A Nak must not be empty; type 0 tells the server that no alternative is acceptable.
    if (!found) {
        if (expanded) {
            const uint8_t none[8] = {uint8_t(EAP_TYPE_EXPANDED), 0, 0, 0, 0, 0, 0, 0};
            bytebuf_put(nak, none, sizeof(none));
        } else {
            *bytebuf_put_space(nak, 1) = 0;
        }
    }
    // The length is known only now, since the buffer was sized for the longest possible list.
    eap_packet_set_length(nak);
    return nak;
}

// Takes ownership of the response. nullptr is valid and leaves nothing to send, as after a failed
// allocation.
void replace_response(EapPeerMachine* sm, ByteBuffer* response) {
    bytebuf_free(sm->eapRespData);
    sm->eapRespData = response;
}

// Accepts or refuses the proposed method. methodPrivate is the measure of success: with it the
// state becomes METHOD_INIT, without it the selection is undone and normally a Nak is built.
void enter_get_method(EapPeerMachine* sm) {
    const bool expanded = sm->reqMethod == EAP_TYPE_EXPANDED;
    const int vendor = expanded ? sm->reqVendor : EAP_VENDOR_IETF;
    // For an expanded request the real method is in the vendor fields, while selectedMethod below
    // keeps the outer type byte, as it arrived.
    const uint32_t type = expanded ? sm->reqVendorMethod : sm->reqMethod;
    const EapMethodOps* record = eapmeth_find(vendor, type);
    if (!eappeer_method_allowed(sm, vendor, type) || !record) {
        event_msg(sm->messageContext, MSG_INFO,
                  "CTRL-EVENT-EAP-PROPOSED-METHOD vendor=%u method=%u -> NAK", unsigned(vendor),
                  type);
        eappeer_status(sm, "refuse proposed method", record ? record->name : "unknown");
        replace_response(sm, build_nak(sm, uint8_t(sm->reqId)));
        return;
    }
    event_msg(sm->messageContext, MSG_INFO, "CTRL-EVENT-EAP-PROPOSED-METHOD vendor=%u method=%u",
              unsigned(vendor), type);
    eappeer_status(sm, "accept proposed method", record->name);

    // Checked again although INITIALIZE asked before, since the server may now propose another
    // method than the one suspended there.
    const bool keep = sm->fastReauth && sm->method && sm->methodPrivate &&
                      sm->method->vendor == vendor && sm->method->method == type &&
                      sm->method->can_fast_reauth &&
                      sm->method->can_fast_reauth(sm, sm->methodPrivate);
    if (!keep) eappeer_drop_method(sm);
    sm->selectedMethod = sm->reqMethod;
    if (!keep) sm->method = record;
    sm->ClientTimeout = EAP_CLIENT_TIMEOUT;
    if (keep) {
        sm->methodPrivate = sm->method->resume_for_reauth
                                ? sm->method->resume_for_reauth(sm, sm->methodPrivate)
                                : sm->methodPrivate;
    } else {
        // The certificate check flags belong to one method run. They are cleared before
        // create_state, so whatever it sets in them is kept.
        sm->flags &= ~(EAP_FLAG_EXT_CERT_CHECK | EAP_FLAG_WAITING_EXT_CERT_CHECK);
        sm->methodPrivate = sm->method->create_state ? sm->method->create_state(sm) : nullptr;
    }
    if (sm->methodPrivate) {
        sm->methodState = METHOD_INIT;
        event_msg(sm->messageContext, MSG_INFO,
                  "CTRL-EVENT-EAP-METHOD EAP vendor %u method %u (%s) selected", unsigned(vendor),
                  type, sm->method->name);
        return;
    }
    event_msg(sm->messageContext, MSG_INFO,
              "EAP: Failed to initialize EAP method: vendor %u method %u (%s)", unsigned(vendor),
              type, record->name);
    sm->method = nullptr;
    sm->methodState = METHOD_NONE;
    sm->selectedMethod = EAP_TYPE_NONE;
    // TLS waiting for a PIN or pass phrase builds no Nak: the same request runs again once the
    // user has answered.
    const EapPeerSettings* settings = settings_of(sm);
    if (sm->reqMethod == EAP_TYPE_TLS && settings &&
        (settings->pending_req_pin || settings->pending_req_passphrase))
        return;
    // The failed method is still registered and allowed, but build_nak skips the requested type,
    // so the server sees only the alternatives.
    replace_response(sm, build_nak(sm, uint8_t(sm->reqId)));
}

// Hands the request to the method and takes over its verdict, response and, once ready, its keys.
void enter_method(EapPeerMachine* sm) {
    if (!sm->method || !sm->method->handle_request) return;
    const ByteBuffer* request = sm->eapolCallbacks->get_eap_req_data(sm->eapolContext);
    const bool leap = sm->method->vendor == EAP_VENDOR_IETF && sm->method->method == EAP_TYPE_LEAP;
    if (!eap_packet_header(request, leap ? 0 : 1)) return;
    // The method works on a copy of the machine's values, so a field it leaves alone keeps its
    // present value when copied back.
    EapMethodResult result;
    result.ignore = sm->ignore;
    result.methodState = sm->methodState;
    result.decision = sm->decision;
    result.allowNotifications = sm->allowNotifications;
    replace_response(sm, sm->method->handle_request(sm, sm->methodPrivate, &result, request));
    sm->ignore = result.ignore;
    // For an ignored request the state, decision and keys stay as they were, but the previous
    // response has already been freed.
    if (sm->ignore) return;
    sm->methodState = result.methodState;
    sm->decision = result.decision;
    sm->allowNotifications = result.allowNotifications;
    if (sm->method->key_ready && sm->method->get_msk &&
        sm->method->key_ready(sm, sm->methodPrivate)) {
        // The old key is wiped with its old length, so this must come before get_msk overwrites
        // eapKeyDataLength. The machine owns the returned buffer and frees it later.
        os_free_wiped(sm->eapKeyData, sm->eapKeyDataLength);
        sm->eapKeyData = sm->method->get_msk(sm, sm->methodPrivate, &sm->eapKeyDataLength);
        if (!sm->eapKeyData) sm->eapKeyDataLength = 0;
        os_free_wiped(sm->eapSessionId, sm->eapSessionIdLength);
        sm->eapSessionId = nullptr;
        sm->eapSessionIdLength = 0;
        if (sm->method->get_session_id) {
            sm->eapSessionId =
                sm->method->get_session_id(sm, sm->methodPrivate, &sm->eapSessionIdLength);
            if (!sm->eapSessionId) sm->eapSessionIdLength = 0;
        }
    }
}

void enter_send_response(EapPeerMachine* sm) {
    bytebuf_free(sm->lastRespData);
    sm->lastRespData = nullptr;
    // Without a response lastId and lastSha1 keep naming the last answered request, so one that
    // waits for credentials is not recorded as answered.
    if (sm->eapRespData) {
        if (sm->workaround) memcpy(sm->lastSha1, sm->reqSha1, EAP_SHA1_LENGTH);
        sm->lastId = sm->reqId;
        // The owner takes eapRespData away with eappeer_take_response, so a retransmission needs a
        // copy of its own.
        sm->lastRespData = bytebuf_clone(sm->eapRespData);
        eapol_set_bool(sm, EAPOL_eapResp, 1);
    }
    eapol_set_bool(sm, EAPOL_eapReq, 0);
    eapol_set_int(sm, EAPOL_idleWhile, unsigned(sm->ClientTimeout));
}

void enter_identity(EapPeerMachine* sm) {
    const ByteBuffer* request = sm->eapolCallbacks->get_eap_req_data(sm->eapolContext);
    if (!eap_packet_header(request, 1)) return;
    event_msg(sm->messageContext, MSG_INFO, "CTRL-EVENT-EAP-STARTED EAP authentication started");
    eappeer_status(sm, "started", "");
    const EapPeerSettings* settings = settings_of(sm);
    if (!settings) return;
    const uint8_t* identity = nullptr;
    size_t length = 0;
    // The order matters: a method's reauthentication identity comes first, then the anonymous one,
    // and the real identity last, since the Identity response travels unencrypted.
    if (sm->method && sm->methodPrivate && sm->method->reauth_identity)
        identity = sm->method->reauth_identity(sm, sm->methodPrivate, &length);
    if (!identity && settings->anonymous_identity) {
        identity = settings->anonymous_identity;
        length = settings->anonymous_identity_len;
    }
    if (!identity && settings->identity) {
        identity = settings->identity;
        length = settings->identity_len;
    }
    if (settings->pcsc) return;
    if (!identity) {
        eappeer_request_identity(sm);
        return;
    }
    ByteBuffer* response = eap_packet_new(EAP_VENDOR_IETF, EAP_TYPE_IDENTITY, length,
                                          EAP_CODE_RESPONSE, uint8_t(sm->reqId));
    if (response) bytebuf_put(response, identity, length);
    replace_response(sm, response);
}

void enter_notification(EapPeerMachine* sm) {
    const ByteBuffer* request = sm->eapolCallbacks->get_eap_req_data(sm->eapolContext);
    if (!eap_packet_header(request, 1)) return;
    size_t length = 0;
    const uint8_t* message =
        eap_packet_payload(EAP_VENDOR_IETF, EAP_TYPE_NOTIFICATION, request, &length);
    if (message) {
        char* text = static_cast<char*>(os_alloc_zeroed(length + 1));
        if (text) {
            for (size_t i = 0; i < length; ++i)
                text[i] = message[i] >= 32 && message[i] < 127 ? char(message[i]) : '_';
            event_msg(sm->messageContext, MSG_INFO, "CTRL-EVENT-EAP-NOTIFICATION %s", text);
            free(text);
        }
    }
    // A notification is always answered, with no data, even if its text was missing or could not
    // be copied.
    replace_response(sm, eap_packet_new(EAP_VENDOR_IETF, EAP_TYPE_NOTIFICATION, 0,
                                        EAP_CODE_RESPONSE, uint8_t(sm->reqId)));
}

void enter_actions(EapPeerMachine* sm, EapPeerState state) {
    switch (state) {
    case EAP_INITIALIZE:
        enter_initialize(sm);
        break;
    case EAP_DISABLED:
        sm->numRounds = 0;
        eapol_set_int(sm, EAPOL_idleWhile, 0);
        break;
    case EAP_IDLE:
        break;
    case EAP_RECEIVED:
        parse_request(sm, sm->eapolCallbacks->get_eap_req_data(sm->eapolContext));
        // Counts every packet taken in, not only requests; INITIALIZE and DISABLED start the count
        // again.
        sm->numRounds++;
        break;
    case EAP_GET_METHOD:
        enter_get_method(sm);
        break;
    case EAP_METHOD:
        enter_method(sm);
        break;
    case EAP_SEND_RESPONSE:
        enter_send_response(sm);
        break;
    case EAP_DISCARD:
        // The request is marked as consumed and eapNoResp tells the owner that no answer will
        // follow; otherwise it would still stand as pending.
        eapol_set_bool(sm, EAPOL_eapReq, 0);
        eapol_set_bool(sm, EAPOL_eapNoResp, 1);
        break;
    case EAP_IDENTITY:
        enter_identity(sm);
        break;
    case EAP_NOTIFICATION:
        enter_notification(sm);
        break;
    case EAP_RETRANSMIT:
        replace_response(sm, sm->lastRespData ? bytebuf_clone(sm->lastRespData) : nullptr);
        break;
    case EAP_SUCCESS:
        // The key is announced only here, though METHOD may have stored it rounds earlier; a
        // method without a key still succeeds.
        if (sm->eapKeyData) sm->eapKeyAvailable = 1;
        eapol_set_bool(sm, EAPOL_eapSuccess, 1);
        eapol_set_bool(sm, EAPOL_eapReq, 0);
        eapol_set_bool(sm, EAPOL_eapNoResp, 1);
        event_msg(sm->messageContext, MSG_INFO,
                  "CTRL-EVENT-EAP-SUCCESS EAP authentication completed successfully");
        break;
    case EAP_FAILURE:
        eapol_set_bool(sm, EAPOL_eapFail, 1);
        eapol_set_bool(sm, EAPOL_eapReq, 0);
        eapol_set_bool(sm, EAPOL_eapNoResp, 1);
        event_msg(sm->messageContext, MSG_INFO, "CTRL-EVENT-EAP-FAILURE EAP authentication failed");
        // Makes the next INITIALIZE drop the method's state, so a failed session is not resumed.
        sm->prevFailure = 1;
        break;
    }
}

} // namespace

void eappeer_enter(EapPeerMachine* sm, EapPeerState state, bool global) {
    // Compared before the state is overwritten. A global transition whose condition still holds
    // would otherwise report a change on each pass, and eappeer_step, which runs until nothing
    // changes, would not end. The actions run in either case.
    if (!global || sm->state != state) sm->changed = 1;
    sm->state = state;
    enter_actions(sm, state);
}

void eappeer_status(EapPeerMachine* sm, const char* status, const char* parameter) {
    if (sm->eapolCallbacks->notify_status)
        sm->eapolCallbacks->notify_status(sm->eapolContext, status, parameter);
}

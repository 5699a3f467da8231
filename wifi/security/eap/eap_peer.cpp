// The EAP peer's life and its transitions; the state actions are eap_peer_states.cpp.
#include "wifi/security/eap/eap_peer.h"

#include "wifi/crypto/tlslib.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/eap/eap_peer_internal.h"

#include <cstring>
#include <new>

namespace {

// Only Success and Failure packets are held to this in step_received; a request is sorted there by
// its method and by the duplicate test. Without the workaround just the identifier of the last
// answered request counts.
bool identifier_matches(const EapPeerMachine* sm) {
    if (sm->reqId == sm->lastId) return true;
    // The workaround's window of the two identifiers ahead also holds before the first answered
    // request (lastId -1): a canned Failure numbered from 0 or 1 then ends the exchange at once.
    if (!sm->workaround) return false;
    // The modulo wraps the one-byte identifier: after lastId 254 the window is 255 and 0, after
    // 255 it is 0 and 1.
    return sm->reqId == (sm->lastId + 1) % 256 || sm->reqId == (sm->lastId + 2) % 256;
}

// Searches the phase1 text for the option as a substring, so its position among other options does
// not matter. No phase1 text means not allowed.
bool canned_success_allowed(EapPeerMachine* sm) {
    const char* phase1 = eappeer_get_phase1(sm);
    return phase1 && strstr(phase1, "allow_canned_success=1") != nullptr;
}

// Picks the next state for a parsed packet. The branches overlap, so their order is the rule: the
// first that holds wins, and a packet that fits none is dropped through EAP_DISCARD.
void step_received(EapPeerMachine* sm) {
    bool duplicate = sm->rxReq && sm->reqId == sm->lastId;
    // Under the workaround an equal identifier is not enough. A request with identifier 5 after an
    // answered 5 is a retransmission only if the SHA-1 digests agree too; with other content it is
    // handled as a new request.
    if (duplicate && sm->workaround)
        duplicate = memcmp(sm->reqSha1, sm->lastSha1, EAP_SHA1_LENGTH) == 0;
    const bool matches = identifier_matches(sm);
    const bool canned = sm->workaround && canned_success_allowed(sm);

    // A Success counts only once the method has decided for it. With decision FAIL it falls
    // through, and unless canned success is allowed, a matching one ends in EAP_FAILURE, or is not
    // acted on as an end while the method is in METHOD_CONT.
    if (sm->rxSuccess && sm->decision != DECISION_FAIL && matches)
        eappeer_enter(sm, EAP_SUCCESS, false);
    else if (canned && sm->lastId == -1 && sm->rxSuccess && !sm->rxFailure && !sm->rxReq)
        eappeer_enter(sm, EAP_SUCCESS, false);
    else if (canned && sm->lastId == -1 && sm->rxFailure && !sm->rxReq &&
             sm->methodState != METHOD_CONT)
        eappeer_enter(sm, EAP_FAILURE, false);
    else if (canned && sm->rxSuccess && !sm->rxFailure && !sm->rxReq &&
             sm->methodState != METHOD_CONT)
        eappeer_enter(sm, EAP_SUCCESS, false);
    else if (sm->methodState != METHOD_CONT &&
             ((sm->rxFailure && sm->decision != DECISION_UNCOND_SUCC) ||
              (sm->rxSuccess && sm->decision == DECISION_FAIL &&
               (sm->selectedMethod != EAP_TYPE_LEAP || sm->methodState != METHOD_MAY_CONT))) &&
             matches)
        eappeer_enter(sm, EAP_FAILURE, false);
    else if (sm->rxReq && duplicate)
        eappeer_enter(sm, EAP_RETRANSMIT, false);
    else if (sm->rxReq && sm->reqMethod == EAP_TYPE_NOTIFICATION && sm->allowNotifications)
        eappeer_enter(sm, EAP_NOTIFICATION, false);
    else if (sm->rxReq && sm->selectedMethod == EAP_TYPE_NONE && sm->reqMethod == EAP_TYPE_IDENTITY)
        eappeer_enter(sm, EAP_IDENTITY, false);
    else if (sm->rxReq && sm->selectedMethod == EAP_TYPE_NONE &&
             sm->reqMethod != EAP_TYPE_IDENTITY && sm->reqMethod != EAP_TYPE_NOTIFICATION)
        eappeer_enter(sm, EAP_GET_METHOD, false);
    else if (sm->rxReq && sm->reqMethod == sm->selectedMethod && sm->methodState != METHOD_DONE)
        eappeer_enter(sm, EAP_METHOD, false);
    else if (sm->selectedMethod == EAP_TYPE_LEAP && (sm->rxSuccess || sm->rxResp))
        eappeer_enter(sm, EAP_METHOD, false);
    else
        eappeer_enter(sm, EAP_DISCARD, false);
}

// If no condition holds, no state is entered and eappeer_step's loop comes to rest in EAP_IDLE.
// LEAP and PEAP can also end here without an outer Success, through leapDone or peapDone, once the
// method is done and its decision is not FAIL.
void step_idle(EapPeerMachine* sm) {
    const bool alt_accept = eapol_get_bool(sm, EAPOL_altAccept);
    const bool alt_reject = eapol_get_bool(sm, EAPOL_altReject);
    // An expired timer succeeds only with an unconditional decision. A conditional success needs
    // altAccept as well, otherwise the timeout turns it into a failure.
    const bool idle_expired = eapol_get_int(sm, EAPOL_idleWhile) == 0;
    // A waiting request goes before the timer and the lower layer's signals, so a packet that
    // arrived in time is still processed.
    if (eapol_get_bool(sm, EAPOL_eapReq))
        eappeer_enter(sm, EAP_RECEIVED, false);
    else if ((alt_accept && sm->decision != DECISION_FAIL) ||
             (idle_expired && sm->decision == DECISION_UNCOND_SUCC))
        eappeer_enter(sm, EAP_SUCCESS, false);
    else if (alt_reject || (idle_expired && sm->decision != DECISION_UNCOND_SUCC) ||
             (alt_accept && sm->methodState != METHOD_CONT && sm->decision == DECISION_FAIL))
        eappeer_enter(sm, EAP_FAILURE, false);
    else if (sm->selectedMethod == EAP_TYPE_LEAP && sm->leapDone && sm->decision != DECISION_FAIL &&
             sm->methodState == METHOD_DONE)
        eappeer_enter(sm, EAP_SUCCESS, false);
    else if (sm->selectedMethod == EAP_TYPE_PEAP && sm->peapDone && sm->decision != DECISION_FAIL &&
             sm->methodState == METHOD_DONE)
        eappeer_enter(sm, EAP_SUCCESS, false);
}

// Makes at most one transition from the current state. step_once has already ruled out a restart,
// a disabled port and too many rounds.
void step_local(EapPeerMachine* sm) {
    switch (sm->state) {
    case EAP_INITIALIZE:
        eappeer_enter(sm, EAP_IDLE, false);
        break;
    case EAP_DISABLED:
        if (eapol_get_bool(sm, EAPOL_portEnabled) && !sm->forceDisabled)
            eappeer_enter(sm, EAP_INITIALIZE, false);
        break;
    case EAP_IDLE:
        step_idle(sm);
        break;
    case EAP_RECEIVED:
        step_received(sm);
        break;
    case EAP_GET_METHOD:
        // Equal methods mean the requested one was selected and can process this same request.
        // Otherwise the method is skipped and the machine goes straight to sending a response.
        eappeer_enter(sm, sm->selectedMethod == sm->reqMethod ? EAP_METHOD : EAP_SEND_RESPONSE,
                      false);
        break;
    case EAP_METHOD:
        // ignore is tested first, so a packet the method rejected cannot end the exchange. A
        // finished, failed method goes directly to EAP_FAILURE only when it left no response; a
        // pending one, such as PEAP's failure Result, is sent first.
        if (sm->ignore)
            eappeer_enter(sm, EAP_DISCARD, false);
        else if (sm->methodState == METHOD_DONE && sm->decision == DECISION_FAIL &&
                 !sm->eapRespData)
            eappeer_enter(sm, EAP_FAILURE, false);
        else
            eappeer_enter(sm, EAP_SEND_RESPONSE, false);
        break;
    case EAP_SEND_RESPONSE:
    case EAP_DISCARD:
        eappeer_enter(sm, EAP_IDLE, false);
        break;
    case EAP_IDENTITY:
    case EAP_NOTIFICATION:
    case EAP_RETRANSMIT:
        eappeer_enter(sm, EAP_SEND_RESPONSE, false);
        break;
    // Both are final here: only the checks in step_once, such as a restart or a lost port, lead
    // out of them.
    case EAP_SUCCESS:
    case EAP_FAILURE:
        break;
    }
}

// The conditions that apply in any state come before the state's own transitions. A restart and a
// disabled port also come before the round limit, so they still work after an abort.
void step_once(EapPeerMachine* sm) {
    if (eapol_get_bool(sm, EAPOL_eapRestart) && eapol_get_bool(sm, EAPOL_portEnabled)) {
        eappeer_enter(sm, EAP_INITIALIZE, true);
    } else if (!eapol_get_bool(sm, EAPOL_portEnabled) || sm->forceDisabled) {
        eappeer_enter(sm, EAP_DISABLED, true);
    } else if (sm->numRounds > EAP_MAX_AUTH_ROUNDS) {
        if (sm->numRounds == EAP_MAX_AUTH_ROUNDS + 1) {
            event_msg(sm->messageContext, MSG_INFO,
                      "EAP: more than %d authentication rounds - abort", EAP_MAX_AUTH_ROUNDS);
            // Moves the count past the equality test, so the next pass of eappeer_step neither
            // logs nor enters EAP_FAILURE again, and the loop can end.
            sm->numRounds++;
            eappeer_enter(sm, EAP_FAILURE, true);
        }
    } else {
        step_local(sm);
    }
}

TlsContext* new_tls_context(EapPeerMachine* sm, const EapPeerCreateSettings* settings) {
    TlsLibSettings tls;
    tls.event_cb = eappeer_tls_event;
    // The TLS events come back with the machine as their context, so a TLS context must not
    // outlive it.
    tls.cb_ctx = sm;
    tls.cert_in_cb = settings ? settings->cert_in_cb : 0;
    tls.openssl_ciphers = settings ? settings->openssl_ciphers : nullptr;
    return tlslib_context_new(&tls);
}

} // namespace

// Returns null if the machine or its first TLS context cannot be made. The callbacks are kept by
// pointer and must stay valid as long as the machine.
EapPeerMachine* eappeer_create(void* eapol_ctx, const EapToEapolCallbacks* callbacks,
                               SuppIface* msg_ctx, const EapPeerCreateSettings* settings) {
    auto* sm = new (std::nothrow) EapPeerMachine;
    if (!sm) return nullptr;
    sm->eapolContext = eapol_ctx;
    sm->eapolCallbacks = callbacks;
    sm->messageContext = msg_ctx;
    sm->ClientTimeout = EAP_CLIENT_TIMEOUT;
    if (settings) sm->wps = settings->wps;
    sm->tlsContext = new_tls_context(sm, settings);
    if (!sm->tlsContext) {
        delete sm;
        return nullptr;
    }
    // Without a second context, TLS inside a tunnel uses the outer one.
    sm->tlsContextPhase2 = new_tls_context(sm, settings);
    return sm;
}

// The method goes first, while the TLS contexts its state may refer to still exist. The EAPOL side
// must still be usable, because eappeer_abort clears eapSuccess through it.
void eappeer_destroy(EapPeerMachine* sm) {
    if (!sm) return;
    eappeer_drop_method(sm);
    eappeer_abort(sm);
    tlslib_context_free(sm->tlsContext);
    tlslib_context_free(sm->tlsContextPhase2);
    bytebuf_free_wiped(sm->extPassword);
    delete sm;
}

// The keys are wiped before their memory is released. Clearing pointers and lengths lets this run
// repeatedly and makes the getters return null.
void eappeer_free_key(EapPeerMachine* sm) {
    os_free_wiped(sm->eapKeyData, sm->eapKeyDataLength);
    sm->eapKeyData = nullptr;
    sm->eapKeyDataLength = 0;
    os_free_wiped(sm->eapSessionId, sm->eapSessionIdLength);
    sm->eapSessionId = nullptr;
    sm->eapSessionIdLength = 0;
}

// Discards responses and keys and withdraws eapSuccess, but leaves the state and the method alone.
void eappeer_abort(EapPeerMachine* sm) {
    bytebuf_free(sm->lastRespData);
    sm->lastRespData = nullptr;
    bytebuf_free(sm->eapRespData);
    sm->eapRespData = nullptr;
    eappeer_free_key(sm);
    eapol_set_bool(sm, EAPOL_eapSuccess, 0);
}

// Runs transitions until a pass changes nothing, so one call can go from EAP_IDLE through
// receiving, the method and sending back to EAP_IDLE. Returns 1 if any pass changed something.
int eappeer_step(EapPeerMachine* sm) {
    int result = 0;
    do {
        sm->changed = 0;
        step_once(sm);
        if (sm->changed) result = 1;
    } while (sm->changed);
    return result;
}

// The caller becomes the owner of the response; a second call returns null until a new one is
// built.
ByteBuffer* eappeer_take_response(EapPeerMachine* sm) {
    ByteBuffer* response = sm->eapRespData;
    sm->eapRespData = nullptr;
    return response;
}

int eappeer_key_available(const EapPeerMachine* sm) {
    return sm ? sm->eapKeyAvailable : 0;
}

// The machine keeps ownership: the pointer is good only until eappeer_free_key runs. The length is
// 0 whenever null is returned.
const uint8_t* eappeer_get_key(const EapPeerMachine* sm, size_t* length) {
    *length = 0;
    if (!sm || !sm->eapKeyData) return nullptr;
    *length = sm->eapKeyDataLength;
    return sm->eapKeyData;
}

const uint8_t* eappeer_get_session_id(const EapPeerMachine* sm, size_t* length) {
    *length = 0;
    if (!sm || !sm->eapSessionId) return nullptr;
    *length = sm->eapSessionIdLength;
    return sm->eapSessionId;
}

int eappeer_failure_expected(const EapPeerMachine* sm) {
    return sm && (sm->flags & EAP_FLAG_EXPECTED_FAILURE) ? 1 : 0;
}

// Sets the state directly instead of through eappeer_enter, so nothing that function does on entry
// happens here.
void eappeer_notify_success(EapPeerMachine* sm) {
    if (!sm) return;
    sm->decision = DECISION_COND_SUCC;
    sm->state = EAP_SUCCESS;
}

// Does nothing if success was already reported, the decision is FAIL, or the method still expects
// to continue.
void eappeer_notify_lower_layer_success(EapPeerMachine* sm) {
    if (!sm || eapol_get_bool(sm, EAPOL_eapSuccess) || sm->decision == DECISION_FAIL ||
        (sm->methodState != METHOD_MAY_CONT && sm->methodState != METHOD_DONE))
        return;
    // The key is marked available before eapSuccess is raised, so whoever reacts to the success
    // finds it.
    if (sm->eapKeyData) sm->eapKeyAvailable = 1;
    eapol_set_bool(sm, EAPOL_eapSuccess, 1);
    event_msg(sm->messageContext, MSG_INFO,
              "CTRL-EVENT-EAP-SUCCESS EAP authentication completed successfully (based on lower "
              "layer success)");
}

// destroy_state is optional and needs the private state, so it runs before the pointers are
// cleared. The external password is wiped even when no method is active.
void eappeer_drop_method(EapPeerMachine* sm) {
    if (sm->method && sm->methodPrivate) {
        if (sm->method->destroy_state) sm->method->destroy_state(sm, sm->methodPrivate);
        sm->method = nullptr;
        sm->methodPrivate = nullptr;
    }
    bytebuf_free_wiped(sm->extPassword);
    sm->extPassword = nullptr;
}

void eappeer_set_fast_reauth(EapPeerMachine* sm, int enabled) {
    if (sm) sm->fastReauth = enabled;
}
void eappeer_set_workaround(EapPeerMachine* sm, int workaround) {
    if (sm) sm->workaround = workaround;
}
// Takes effect at the next eappeer_step, where step_once moves the machine to EAP_DISABLED; it
// stays there until the flag is cleared and the port is enabled.
void eappeer_set_force_disabled(EapPeerMachine* sm, int disabled) {
    if (sm) sm->forceDisabled = disabled;
}
void eappeer_set_external_sim(EapPeerMachine* sm, int external_sim) {
    if (sm) sm->externalSim = external_sim;
}
void eappeer_set_smartcard(EapPeerMachine* sm, void* context) {
    if (sm) sm->smartcardContext = context;
}
void eappeer_set_ext_pw(EapPeerMachine* sm, void* source) {
    if (!sm) return;
    sm->extPasswordSource = source;
    // A password held from the previous source must not be used with the new one.
    bytebuf_free_wiped(sm->extPassword);
    sm->extPassword = nullptr;
}

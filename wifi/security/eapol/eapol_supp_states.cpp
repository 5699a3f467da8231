// The three machines of the IEEE 802.1X-2004 supplicant: Supplicant PAE, Key Receive and
// Supplicant Backend, each a step function and the actions of its states.
#include "wifi/security/eapol/eapol_supp_internal.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/security/eap/eap_peer.h"

namespace {

// Entering a state: a global entry into the state the machine is in is no change.
template <typename State>
void entered(EapolSuppMachine* sm, State* current, State state, bool global) {
    // A global condition can hold round after round, as with a disabled port, and must not keep
    // eapolsupp_step looping. An ordinary transition into the same state does count: CONNECTING
    // enters itself for each further Start.
    if (!global || *current != state) sm->changed = 1;
    *current = state;
}

// Records the new state and runs its entry actions. These run on repeated global entries too, even
// when changed is not set.
void pae_enter(EapolSuppMachine* sm, SuppPaeState state, bool global = false) {
    // Read before entered() overwrites it, because CONNECTING depends on where the machine came
    // from.
    const SuppPaeState previous = sm->SUPP_PAE_state;
    entered(sm, &sm->SUPP_PAE_state, state, global);
    switch (state) {
    case SUPP_PAE_LOGOFF:
        eapolsupp_send_logoff(sm);
        // Stops the global logoff condition from matching again; DISCONNECTED clears it.
        sm->logoffSent = 1;
        eapolsupp_set_port_unauthorized(sm);
        break;
    case SUPP_PAE_DISCONNECTED:
        // Matching sPortMode to an automatic portControl ends the global entry, so the next round
        // can go on to CONNECTING.
        sm->sPortMode = EAPOL_PORT_AUTO;
        sm->startCount = 0;
        sm->eapTriggerStart = 0;
        sm->logoffSent = 0;
        eapolsupp_set_port_unauthorized(sm);
        // The backend answers this by entering INITIALIZE, which aborts the EAP exchange and
        // clears the flag.
        sm->suppAbort = 1;
        sm->unicast_key_received = 0;
        sm->broadcast_key_received = 0;
        // The timer tick stops sooner without a held period running.
        sm->heldWhile = 0;
        break;
    case SUPP_PAE_CONNECTING: {
        bool send_start =
            previous == SUPP_PAE_CONNECTING || previous == SUPP_PAE_HELD || sm->eapTriggerStart;
        sm->eapTriggerStart = 0;
        // With the defaults, a plain entry from DISCONNECTED waits 2 seconds with startCount 0.
        // Each expiry then re-enters, sends a Start and waits 30 seconds. After the third Start
        // has run out, startCount equals maxStart and eapolsupp_step_pae chooses AUTHENTICATED or
        // HELD by portValid.
        if (send_start) {
            sm->startWhen = sm->startPeriod;
            sm->startCount++;
        } else {
            // The authenticator mostly starts EAP right after association: the first
            // EAPOL-Start waits a little (less for WPS with an AP before WPS 2.0).
            sm->startWhen = (sm->conf.wps && !(sm->conf.wps & EAPOL_PEER_IS_WPS20_AP)) ? 1 : 2;
        }
        eapolsupp_enable_timer_tick(sm);
        sm->eapolEap = 0;
        if (send_start) eapolsupp_send_start(sm);
        break;
    }
    case SUPP_PAE_AUTHENTICATING:
        // Results of an earlier run are cleared before suppStart releases the backend from IDLE; a
        // stale suppTimeout would send the machine straight back to CONNECTING.
        sm->startCount = 0;
        sm->suppSuccess = sm->suppFail = sm->suppTimeout = 0;
        sm->keyRun = sm->keyDone = 0;
        sm->suppStart = 1;
        break;
    case SUPP_PAE_HELD:
        sm->heldWhile = sm->heldPeriod;
        eapolsupp_enable_timer_tick(sm);
        eapolsupp_set_port_unauthorized(sm);
        sm->cb_status = EAPOL_CB_FAILURE;
        break;
    case SUPP_PAE_AUTHENTICATED:
        eapolsupp_set_port_authorized(sm);
        sm->cb_status = EAPOL_CB_SUCCESS;
        break;
    case SUPP_PAE_RESTART:
        // The machine stays in RESTART until this flag is cleared again.
        sm->eapRestart = 1;
        if (sm->altAccept) {
            // A success announced from outside must not make the restarted peer fail.
            sm->eapSuccess = 0;
            sm->altAccept = 0;
        }
        break;
    case SUPP_PAE_S_FORCE_AUTH:
        eapolsupp_set_port_authorized(sm);
        // Once sPortMode equals portControl, the forced entry no longer fires. A return to
        // automatic control makes them differ again and leads through DISCONNECTED.
        sm->sPortMode = EAPOL_PORT_FORCE_AUTHORIZED;
        break;
    case SUPP_PAE_S_FORCE_UNAUTH:
        eapolsupp_set_port_unauthorized(sm);
        sm->sPortMode = EAPOL_PORT_FORCE_UNAUTHORIZED;
        eapolsupp_send_logoff(sm);
        break;
    case SUPP_PAE_UNKNOWN:
        break;
    }
}

void key_rx_enter(EapolSuppMachine* sm, KeyRxState state, bool global = false) {
    entered(sm, &sm->KEY_RX_state, state, global);
    if (state == KEY_RX_KEY_RECEIVE) {
        eapolsupp_process_key(sm);
        // Cleared whether or not the key was accepted, so a rejected frame is not tried again in
        // the next round.
        sm->rxKey = 0;
    }
}

// Takes the response from the EAP peer, hands it to the owner's send hook and frees it. Without a
// response nothing is counted or sent.
void send_response(EapolSuppMachine* sm) {
    ByteBuffer* response = eappeer_take_response(sm->eap);
    if (!response) return;
    // The first request after IDLE counts as the identity request. The flag is still set here
    // because RECEIVE, which clears it, comes after RESPONSE.
    if (sm->initial_req)
        sm->dot1xSuppEapolReqIdFramesRx++;
    else
        sm->dot1xSuppEapolReqFramesRx++;
    sm->dot1xSuppEapolRespFramesTx++;
    sm->dot1xSuppEapolFramesTx++;
    if (sm->hooks->eapol_send)
        sm->hooks->eapol_send(sm->hooks->eapol_send_ctx, EAPOL_TYPE_EAP_PACKET, response->data,
                              response->used);
    bytebuf_free(response);
}

void be_enter(EapolSuppMachine* sm, SuppBeState state, bool global = false) {
    entered(sm, &sm->SUPP_BE_state, state, global);
    switch (state) {
    case SUPP_BE_INITIALIZE:
        eapolsupp_abort_supp(sm);
        // Cleared after the abort, so the next round can leave INITIALIZE unless initialize is
        // still set.
        sm->suppAbort = 0;
        // Cleared here too, so that the timer tick stops sooner when the port is disabled.
        sm->authWhile = 0;
        break;
    case SUPP_BE_IDLE:
        // The backend now waits in IDLE until the PAE machine enters AUTHENTICATING and sets
        // suppStart again.
        sm->suppStart = 0;
        sm->initial_req = 1;
        break;
    case SUPP_BE_REQUEST:
        // The response timer is off while the EAP peer works on the request; RECEIVE starts it
        // again.
        sm->authWhile = 0;
        sm->eapReq = 1;
        break;
    case SUPP_BE_RESPONSE:
        send_response(sm);
        sm->eapResp = 0;
        break;
    case SUPP_BE_RECEIVE:
        sm->authWhile = sm->authPeriod;
        eapolsupp_enable_timer_tick(sm);
        // The request has been handled by now. Left set, the flag would send the backend back to
        // REQUEST with the same data.
        sm->eapolEap = 0;
        sm->eapNoResp = 0;
        sm->initial_req = 0;
        break;
    case SUPP_BE_FAIL:
        sm->suppFail = 1;
        break;
    case SUPP_BE_TIMEOUT:
        sm->suppTimeout = 1;
        break;
    case SUPP_BE_SUCCESS:
        sm->keyRun = 1;
        sm->suppSuccess = 1;
        // New key material: the RC4 EAPOL-Key replay counter starts anew.
        if (eappeer_key_available(sm->eap)) sm->replay_counter_valid = 0;
        break;
    case SUPP_BE_UNKNOWN:
        break;
    }
}

} // namespace

// Takes at most one transition per call. The global conditions come first, in order of priority,
// and return, so the state's own transitions are looked at only when none of them holds.
void eapolsupp_step_pae(EapolSuppMachine* sm) {
    // Logoff needs a working port, so a port that is down goes to DISCONNECTED even while
    // userLogoff is set.
    const bool down = sm->initialize || !sm->portEnabled;
    if (sm->userLogoff && !sm->logoffSent && !down) {
        pae_enter(sm, SUPP_PAE_LOGOFF, true);
        return;
    }
    if ((sm->portControl == EAPOL_PORT_AUTO && sm->sPortMode != sm->portControl) || down) {
        pae_enter(sm, SUPP_PAE_DISCONNECTED, true);
        return;
    }
    if (sm->portControl == EAPOL_PORT_FORCE_AUTHORIZED && sm->sPortMode != sm->portControl) {
        pae_enter(sm, SUPP_PAE_S_FORCE_AUTH, true);
        return;
    }
    if (sm->portControl == EAPOL_PORT_FORCE_UNAUTHORIZED && sm->sPortMode != sm->portControl) {
        pae_enter(sm, SUPP_PAE_S_FORCE_UNAUTH, true);
        return;
    }
    // True when the last allowed Start has also had its full wait.
    const bool starts_done = sm->startWhen == 0 && sm->startCount >= sm->maxStart;
    switch (sm->SUPP_PAE_state) {
    case SUPP_PAE_UNKNOWN:
        break;
    case SUPP_PAE_LOGOFF:
        if (!sm->userLogoff) pae_enter(sm, SUPP_PAE_DISCONNECTED);
        break;
    case SUPP_PAE_DISCONNECTED:
        pae_enter(sm, SUPP_PAE_CONNECTING);
        break;
    case SUPP_PAE_CONNECTING:
        // The order matters: a due Start goes out before EAP results or a waiting request are
        // looked at, and HELD is the last resort.
        if (sm->startWhen == 0 && sm->startCount < sm->maxStart)
            pae_enter(sm, SUPP_PAE_CONNECTING);
        else if (starts_done && sm->portValid)
            pae_enter(sm, SUPP_PAE_AUTHENTICATED);
        else if (sm->eapSuccess || sm->eapFail)
            pae_enter(sm, SUPP_PAE_AUTHENTICATING);
        else if (sm->eapolEap)
            pae_enter(sm, SUPP_PAE_RESTART);
        else if (starts_done && !sm->portValid)
            pae_enter(sm, SUPP_PAE_HELD);
        break;
    case SUPP_PAE_AUTHENTICATING:
        // This must run before the checks below, which need portValid to reach AUTHENTICATED in
        // the same call.
        if (sm->eapSuccess && !sm->portValid && sm->conf.accept_802_1x_keys &&
            sm->conf.required_keys == 0) {
            // 802.1X without any EAPOL-Key frame: the port is valid once EAP succeeded.
            sm->portValid = 1;
            if (sm->hooks->eapol_done) sm->hooks->eapol_done(sm->hooks->ctx);
        }
        if (sm->eapSuccess && sm->portValid)
            pae_enter(sm, SUPP_PAE_AUTHENTICATED);
        else if (sm->eapFail || (sm->keyDone && !sm->portValid))
            pae_enter(sm, SUPP_PAE_HELD);
        else if (sm->suppTimeout || sm->eapTriggerStart)
            pae_enter(sm, SUPP_PAE_CONNECTING);
        break;
    case SUPP_PAE_AUTHENTICATED:
        // A new EAP request starts reauthentication through RESTART and AUTHENTICATING. Neither
        // touches the port, so it stays authorized meanwhile; losing portValid goes through
        // DISCONNECTED, which closes it.
        if (sm->eapolEap && sm->portValid)
            pae_enter(sm, SUPP_PAE_RESTART);
        else if (!sm->portValid)
            pae_enter(sm, SUPP_PAE_DISCONNECTED);
        break;
    case SUPP_PAE_HELD:
        // The held period ends by its timer, or early when the authenticator sends a request.
        if (sm->heldWhile == 0)
            pae_enter(sm, SUPP_PAE_CONNECTING);
        else if (sm->eapolEap)
            pae_enter(sm, SUPP_PAE_RESTART);
        break;
    case SUPP_PAE_RESTART:
        if (!sm->eapRestart) pae_enter(sm, SUPP_PAE_AUTHENTICATING);
        break;
    case SUPP_PAE_S_FORCE_AUTH:
    case SUPP_PAE_S_FORCE_UNAUTH:
        break;
    }
}

void eapolsupp_step_key_rx(EapolSuppMachine* sm) {
    if (sm->initialize || !sm->portEnabled) {
        key_rx_enter(sm, KEY_RX_NO_KEY_RECEIVE, true);
        return;
    }
    // KEY_RECEIVE leads to itself, so each later key frame is processed too. From UNKNOWN nothing
    // happens until a global entry has set NO_KEY_RECEIVE.
    if ((sm->KEY_RX_state == KEY_RX_NO_KEY_RECEIVE || sm->KEY_RX_state == KEY_RX_KEY_RECEIVE) &&
        sm->rxKey)
        key_rx_enter(sm, KEY_RX_KEY_RECEIVE);
}

// Works between the PAE machine, which starts it with suppStart and reads suppFail and
// suppTimeout, and the EAP peer, which gets eapReq and answers through eapResp, eapNoResp,
// eapSuccess or eapFail.
void eapolsupp_step_backend(EapolSuppMachine* sm) {
    if (sm->initialize || sm->suppAbort) {
        be_enter(sm, SUPP_BE_INITIALIZE, true);
        return;
    }
    switch (sm->SUPP_BE_state) {
    case SUPP_BE_UNKNOWN:
        break;
    // The finished states last one round and return to IDLE; their results stay in the supp flags
    // for the PAE machine.
    case SUPP_BE_INITIALIZE:
    case SUPP_BE_FAIL:
    case SUPP_BE_TIMEOUT:
    case SUPP_BE_SUCCESS:
        be_enter(sm, SUPP_BE_IDLE);
        break;
    case SUPP_BE_IDLE:
        // Each exit needs suppStart, so a request that arrives early waits in eapolEap until the
        // PAE machine is in AUTHENTICATING.
        if (sm->eapFail && sm->suppStart)
            be_enter(sm, SUPP_BE_FAIL);
        else if (sm->eapolEap && sm->suppStart)
            be_enter(sm, SUPP_BE_REQUEST);
        else if (sm->eapSuccess && sm->suppStart)
            be_enter(sm, SUPP_BE_SUCCESS);
        break;
    case SUPP_BE_REQUEST:
        // A response is sent before success or failure is acted on, so the last answer of an
        // exchange still goes out.
        if (sm->eapResp)
            be_enter(sm, SUPP_BE_RESPONSE);
        else if (sm->eapNoResp)
            be_enter(sm, SUPP_BE_RECEIVE);
        else if (sm->eapFail)
            be_enter(sm, SUPP_BE_FAIL);
        else if (sm->eapSuccess)
            be_enter(sm, SUPP_BE_SUCCESS);
        break;
    case SUPP_BE_RESPONSE:
        be_enter(sm, SUPP_BE_RECEIVE);
        break;
    case SUPP_BE_RECEIVE:
        // A waiting request wins over an expired timer, so a frame that arrives just at the limit
        // is still answered.
        if (sm->eapolEap)
            be_enter(sm, SUPP_BE_REQUEST);
        else if (sm->eapFail)
            be_enter(sm, SUPP_BE_FAIL);
        else if (sm->authWhile == 0)
            be_enter(sm, SUPP_BE_TIMEOUT);
        else if (sm->eapSuccess)
            be_enter(sm, SUPP_BE_SUCCESS);
        break;
    }
}

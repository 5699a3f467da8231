// The six state machines of IEEE 802.1X-2004 that run per station: authenticator PAE, backend
// authentication, re-authentication timer, key transmit, key receive and controlled
// directions. Entering a state sets the session's changed flag, except a global transition
// into the state the machine is already in.
#include "wifi/ap/eap_server/eap_server.h"
#include "wifi/ap/eapol_auth/eapol_auth_internal.h"

namespace {

// The current argument refers to the session's own state field, so this call overwrites the old
// state. Steps that count by the state they came from must read it first. A global condition can
// hold for many steps in a row, and re-entry under it is not a change, or a caller that steps
// until nothing changes would not settle.
template <typename State> void enter(EapolAuthSession* sm, State& current, State state, bool global) {
    if (!global || current != state) sm->changed = true;
    current = state;
}

// The status is stored before the callback runs, and the callback is told even when the status
// stays the same. It may write to the session: the test changes portControl from inside it.
void set_port_authorized(EapolAuthSession* sm, bool authorized) {
    sm->authPortStatus = authorized ? PORT_AUTHORIZED : PORT_UNAUTHORIZED;
    EapolAuthenticator* eapol = sm->eapol;
    if (eapol->cb.set_port_authorized)
        eapol->cb.set_port_authorized(eapol->ctx, sm->sta, authorized ? 1 : 0);
}

void finished(EapolAuthSession* sm, bool success) {
    EapolAuthenticator* eapol = sm->eapol;
    if (eapol->cb.finished)
        eapol->cb.finished(eapol->ctx, sm->sta, success ? 1 : 0,
                           (sm->flags & EAPOL_SM_PREAUTH) ? 1 : 0, sm->remediation ? 1 : 0);
}

// --- Authenticator PAE.

void pae_initialize(EapolAuthSession* sm, bool global) {
    enter(sm, sm->auth_pae_state, AUTH_PAE_INITIALIZE, global);
    // A forced mode that still applies now differs from portMode again, so the forced state is
    // entered anew once the port is up.
    sm->portMode = PORT_AUTO;
    sm->keyRun = false;
}

void pae_disconnected(EapolAuthSession* sm) {
    // Kept because enter() overwrites the state, while the logoff counters and the report at the
    // end depend on where the machine came from.
    const AuthPaeState from = sm->auth_pae_state;
    if (sm->eapolLogoff) {
        if (from == AUTH_PAE_CONNECTING)
            sm->authEapLogoffsWhileConnecting++;
        else if (from == AUTH_PAE_AUTHENTICATED)
            sm->authAuthEapLogoffWhileAuthenticated++;
    }
    enter(sm, sm->auth_pae_state, AUTH_PAE_DISCONNECTED, false);
    set_port_authorized(sm, false);
    // Left above reAuthMax, the count would send CONNECTING straight back here; a logoff flag left
    // set would do the same.
    sm->reAuthCount = 0;
    sm->eapolLogoff = false;
    // Coming from INITIALIZE, no authentication has ended, so there is no failure to report.
    if (from != AUTH_PAE_INITIALIZE) finished(sm, false);
}

// The port status is not touched here, so a station that re-authenticates keeps its authorized
// port while the new exchange runs. The three causes are counted separately, and one restart may
// count under several.
void pae_restart(EapolAuthSession* sm) {
    if (sm->auth_pae_state == AUTH_PAE_AUTHENTICATED) {
        if (sm->reAuthenticate) sm->authAuthReauthsWhileAuthenticated++;
        if (sm->eapolStart) sm->authAuthEapStartsWhileAuthenticated++;
        if (sm->eapolLogoff) sm->authAuthEapLogoffWhileAuthenticated++;
    }
    enter(sm, sm->auth_pae_state, AUTH_PAE_RESTART, false);
    sm->eap_if->eapRestart = true;
}

void pae_connecting(EapolAuthSession* sm) {
    enter(sm, sm->auth_pae_state, AUTH_PAE_CONNECTING, false);
    sm->reAuthenticate = false;
    // Counted on entry and compared in the step. With reAuthMax 2, the first two entries may go on
    // to AUTHENTICATING; the third makes the count 3 and leads to DISCONNECTED, which zeroes it.
    sm->reAuthCount++;
    sm->authEntersConnecting++;
}

void pae_authenticating(EapolAuthSession* sm) {
    enter(sm, sm->auth_pae_state, AUTH_PAE_AUTHENTICATING, false);
    sm->authEntersAuthenticating++;
    // Flags from an earlier round must go before this one starts: an old eapolStart would abort it
    // at once, and an old authSuccess or authFail would decide it.
    sm->eapolStart = false;
    sm->authSuccess = false;
    sm->authFail = false;
    sm->authTimeout = false;
    // Releases the backend machine, which stays in IDLE until this is set and clears it on its
    // next entry to IDLE.
    sm->authStart = true;
    sm->keyRun = false;
    sm->keyDone = false;
}

void pae_authenticated(EapolAuthSession* sm) {
    if (sm->auth_pae_state == AUTH_PAE_AUTHENTICATING && sm->authSuccess)
        sm->authAuthSuccessesWhileAuthenticating++;
    enter(sm, sm->auth_pae_state, AUTH_PAE_AUTHENTICATED, false);
    set_port_authorized(sm, true);
    sm->reAuthCount = 0;
    const char* extra = (sm->flags & EAPOL_SM_PREAUTH)            ? " (pre-authentication)"
                        : (sm->flags & EAPOL_SM_FROM_PMKSA_CACHE) ? " (PMKSA cache)"
                                                                   : "";
    eapolauth_log(sm, EAPOL_LOGGER_INFO, "authenticated - EAP type: %d (%s)%s",
                  sm->eap_type_authsrv, eapolauth_type_name(sm->eap_type_authsrv), extra);
    finished(sm, true);
}

void pae_held(EapolAuthSession* sm) {
    if (sm->auth_pae_state == AUTH_PAE_AUTHENTICATING && sm->authFail)
        sm->authAuthFailWhileAuthenticating++;
    enter(sm, sm->auth_pae_state, AUTH_PAE_HELD, false);
    set_port_authorized(sm, false);
    // HELD is left only when quietWhile reaches zero; an EAPOL-Start does not shorten the wait.
    sm->quietWhile = int(sm->quietPeriod);
    sm->eapolLogoff = false;
    eapolauth_log(sm, EAPOL_LOGGER_WARNING, "authentication failed - EAP type: %d (%s)",
                  sm->eap_type_authsrv, eapolauth_type_name(sm->eap_type_authsrv));
    // Adds the type recorded for the station when it differs from the one just logged, which helps
    // to explain a failure over mismatched methods.
    if (sm->eap_type_authsrv != sm->eap_type_supp)
        eapolauth_log(sm, EAPOL_LOGGER_INFO, "Supplicant used different EAP type: %d (%s)",
                      sm->eap_type_supp, eapolauth_type_name(sm->eap_type_supp));
    finished(sm, false);
}

void pae_aborting(EapolAuthSession* sm) {
    if (sm->auth_pae_state == AUTH_PAE_AUTHENTICATING) {
        if (sm->authTimeout) sm->authAuthTimeoutsWhileAuthenticating++;
        if (sm->eapolStart) sm->authAuthEapStartsWhileAuthenticating++;
        if (sm->eapolLogoff) sm->authAuthEapLogoffWhileAuthenticating++;
    }
    enter(sm, sm->auth_pae_state, AUTH_PAE_ABORTING, false);
    // A handshake with the backend machine: its step sees the flag, initializes and clears it.
    // ABORTING waits for that, so a new round cannot begin while the old one is still being torn
    // down.
    sm->authAbort = true;
    sm->keyRun = false;
    sm->keyDone = false;
}

// Entered globally when the control changes, and again with global false for an EAPOL-Start, which
// then gets a canned EAP-Success. Setting portMode ends the global condition; clearing eapolStart
// keeps one start to one answer.
void pae_force_auth(EapolAuthSession* sm, bool global) {
    enter(sm, sm->auth_pae_state, AUTH_PAE_FORCE_AUTH, global);
    set_port_authorized(sm, true);
    sm->portMode = PORT_FORCE_AUTHORIZED;
    sm->eapolStart = false;
    eapolauth_tx_canned(sm, true);
}

void pae_force_unauth(EapolAuthSession* sm, bool global) {
    enter(sm, sm->auth_pae_state, AUTH_PAE_FORCE_UNAUTH, global);
    set_port_authorized(sm, false);
    sm->portMode = PORT_FORCE_UNAUTHORIZED;
    sm->eapolStart = false;
    eapolauth_tx_canned(sm, false);
}

// --- Backend authentication.

void be_enter(EapolAuthSession* sm, BackendState state, bool global = false) {
    enter(sm, sm->be_auth_state, state, global);
}

void be_request(EapolAuthSession* sm) {
    be_enter(sm, BE_AUTH_REQUEST);
    eapolauth_tx_req(sm);
    // Consumed after sending; left set, REQUEST would send the same request again on its next
    // step.
    sm->eap_if->eapReq = false;
    sm->backendOtherRequestsToSupplicant++;
    // The old response is no answer to the new request.
    sm->eapolEap = false;
}

void be_response(EapolAuthSession* sm) {
    be_enter(sm, BE_AUTH_RESPONSE);
    sm->authTimeout = false;
    sm->eapolEap = false;
    // An old eapNoReq would make RESPONSE look as if the server had already discarded this reply.
    // The flag is therefore cleared before eapResp hands the response over.
    sm->eap_if->eapNoReq = false;
    sm->aWhile = int(sm->serverTimeout);
    sm->eap_if->eapResp = true;
    sm->backendResponses++;
}

void be_success(EapolAuthSession* sm) {
    be_enter(sm, BE_AUTH_SUCCESS);
    eapolauth_tx_req(sm);
    sm->authSuccess = true;
    // Lets the key transmit machine run. The PAE machine needs portValid as well as authSuccess
    // before it authorizes the port.
    sm->keyRun = true;
}

void be_fail(EapolAuthSession* sm) {
    be_enter(sm, BE_AUTH_FAIL);
    eapolauth_tx_req(sm);
    sm->authFail = true;
}

// Sends nothing to the station. The flag makes AUTHENTICATING go to ABORTING, so a silent station
// sees no EAP-Failure.
void be_timeout(EapolAuthSession* sm) {
    be_enter(sm, BE_AUTH_TIMEOUT);
    sm->authTimeout = true;
}

void be_idle(EapolAuthSession* sm) {
    be_enter(sm, BE_AUTH_IDLE);
    sm->authStart = false;
}

// The server dropped the response without a new request. IGNORE then waits for the same events as
// REQUEST, so a later correct response is still accepted.
void be_ignore(EapolAuthSession* sm) {
    be_enter(sm, BE_AUTH_IGNORE);
    sm->eap_if->eapNoReq = false;
}

void be_initialize(EapolAuthSession* sm) {
    be_enter(sm, BE_AUTH_INITIALIZE, true);
    EapolAuthenticator* eapol = sm->eapol;
    // Runs on each step while the global condition holds, not just on the first entry, so the
    // callback must bear repeated calls.
    if (eapol->cb.abort_auth) eapol->cb.abort_auth(eapol->ctx, sm->sta);
    sm->eap_if->eapNoReq = false;
    sm->authAbort = false;
}

// --- The small machines.

void reauth_initialize(EapolAuthSession* sm, bool global) {
    enter(sm, sm->reauth_timer_state, REAUTH_TIMER_INITIALIZE, global);
    // Reloaded on each step while the port is unauthorized, so the period starts to run only after
    // authorization.
    sm->reAuthWhen = int(sm->reAuthPeriod);
}

void reauth_reauthenticate(EapolAuthSession* sm) {
    enter(sm, sm->reauth_timer_state, REAUTH_TIMER_REAUTHENTICATE, false);
    // AUTHENTICATED acts on this by restarting, and CONNECTING clears it. This timer state lasts
    // one step, after which INITIALIZE reloads the period.
    sm->reAuthenticate = true;
    EapolAuthenticator* eapol = sm->eapol;
    if (eapol->cb.eapol_event) eapol->cb.eapol_event(eapol->ctx, sm->sta, EAPOL_AUTH_REAUTHENTICATE);
}

void key_transmit(EapolAuthSession* sm) {
    enter(sm, sm->auth_key_tx_state, AUTH_KEY_TX_KEY_TRANSMIT, false);
    EapolAuthenticator* eapol = sm->eapol;
    if (eapol->cb.tx_key) eapol->cb.tx_key(eapol->ctx, sm->sta);
    sm->eap_if->eapKeyAvailable = false;
    // Set even without a tx_key callback. In AUTHENTICATING, keyDone without portValid means the
    // keys went out but the port is still not valid, which leads to HELD.
    sm->keyDone = true;
}

void ctrl_dir_force_both(EapolAuthSession* sm) {
    enter(sm, sm->ctrl_dir_state, CTRL_DIR_FORCE_BOTH, false);
    sm->operControlledDirections = DIRECTION_BOTH;
}

void ctrl_dir_in_or_both(EapolAuthSession* sm, bool global) {
    enter(sm, sm->ctrl_dir_state, CTRL_DIR_IN_OR_BOTH, global);
    sm->operControlledDirections = sm->adminControlledDirections;
}

} // namespace

void eapolauth_auth_pae_step(EapolAuthSession* sm) {
    const bool down = sm->initialize || !sm->eap_if->portEnabled;
    // Global conditions come first, and a call makes at most one transition. When the control
    // returns from forced to automatic, portMode still holds the forced value; INITIALIZE resets
    // it, so the next step can go on to DISCONNECTED.
    if ((sm->portControl == PORT_AUTO && sm->portMode != PORT_AUTO) || down) {
        pae_initialize(sm, true);
        return;
    }
    if (sm->portControl == PORT_FORCE_AUTHORIZED && sm->portMode != PORT_FORCE_AUTHORIZED) {
        pae_force_auth(sm, true);
        return;
    }
    if (sm->portControl == PORT_FORCE_UNAUTHORIZED && sm->portMode != PORT_FORCE_UNAUTHORIZED) {
        pae_force_unauth(sm, true);
        return;
    }
    EapServerInterface* eap_if = sm->eap_if;
    switch (sm->auth_pae_state) {
    case AUTH_PAE_INITIALIZE:
        pae_disconnected(sm);
        break;
    case AUTH_PAE_DISCONNECTED:
        pae_restart(sm);
        break;
    case AUTH_PAE_RESTART:
        if (!eap_if->eapRestart) pae_connecting(sm);
        break;
    case AUTH_PAE_CONNECTING:
        // A verdict may arrive without a request, so eapSuccess or eapFail also starts
        // AUTHENTICATING, where the backend passes it on.
        if (sm->eapolLogoff || sm->reAuthCount > sm->reAuthMax)
            pae_disconnected(sm);
        else if ((eap_if->eapReq && sm->reAuthCount <= sm->reAuthMax) || eap_if->eapSuccess ||
                 eap_if->eapFail)
            pae_authenticating(sm);
        break;
    case AUTH_PAE_AUTHENTICATING:
        if (sm->authSuccess && sm->portValid)
            pae_authenticated(sm);
        else if (sm->authFail || (sm->keyDone && !sm->portValid))
            pae_held(sm);
        else if (sm->eapolStart || sm->eapolLogoff || sm->authTimeout)
            pae_aborting(sm);
        break;
    case AUTH_PAE_AUTHENTICATED:
        // Tested before logoff and portValid, so a start or re-authentication wins when several
        // are pending.
        if (sm->eapolStart || sm->reAuthenticate)
            pae_restart(sm);
        else if (sm->eapolLogoff || !sm->portValid)
            pae_disconnected(sm);
        break;
    case AUTH_PAE_ABORTING:
        if (sm->eapolLogoff && !sm->authAbort)
            pae_disconnected(sm);
        else if (!sm->eapolLogoff && !sm->authAbort)
            pae_restart(sm);
        break;
    case AUTH_PAE_HELD:
        if (sm->quietWhile == 0) pae_restart(sm);
        break;
    case AUTH_PAE_FORCE_AUTH:
        if (sm->eapolStart) pae_force_auth(sm, false);
        break;
    case AUTH_PAE_FORCE_UNAUTH:
        if (sm->eapolStart) pae_force_unauth(sm, false);
        break;
    }
}

void eapolauth_be_auth_step(EapolAuthSession* sm) {
    // Also the way out of an abort: be_initialize clears authAbort, and the next step moves on to
    // IDLE.
    if (sm->portControl != PORT_AUTO || sm->initialize || sm->authAbort) {
        be_initialize(sm);
        return;
    }
    EapServerInterface* eap_if = sm->eap_if;
    switch (sm->be_auth_state) {
    // These states last a single step. Their results live on in authSuccess, authFail and
    // authTimeout, which the PAE machine reads.
    case BE_AUTH_INITIALIZE:
    case BE_AUTH_SUCCESS:
    case BE_AUTH_FAIL:
    case BE_AUTH_TIMEOUT:
        be_idle(sm);
        break;
    case BE_AUTH_REQUEST:
    case BE_AUTH_IGNORE:
        if (sm->eapolEap)
            be_response(sm);
        else if (eap_if->eapReq)
            be_request(sm);
        else if (eap_if->eapTimeout)
            be_timeout(sm);
        break;
    case BE_AUTH_RESPONSE:
        // The order decides between events that are pending together: a new request beats the
        // timeout, and an expired aWhile beats a verdict. Verdicts are counted here but not when
        // they are taken from IDLE.
        if (eap_if->eapNoReq) {
            be_ignore(sm);
        } else if (eap_if->eapReq) {
            sm->backendAccessChallenges++;
            be_request(sm);
        } else if (sm->aWhile == 0) {
            be_timeout(sm);
        } else if (eap_if->eapFail) {
            sm->backendAuthFails++;
            be_fail(sm);
        } else if (eap_if->eapSuccess) {
            sm->backendAuthSuccesses++;
            be_success(sm);
        }
        break;
    case BE_AUTH_IDLE:
        // Without authStart a verdict or request stays pending, so the backend cannot run ahead of
        // the PAE machine.
        if (eap_if->eapFail && sm->authStart)
            be_fail(sm);
        else if (eap_if->eapReq && sm->authStart)
            be_request(sm);
        else if (eap_if->eapSuccess && sm->authStart)
            be_success(sm);
        break;
    }
}

void eapolauth_reauth_timer_step(EapolAuthSession* sm) {
    if (sm->portControl != PORT_AUTO || sm->initialize ||
        sm->authPortStatus == PORT_UNAUTHORIZED || !sm->reAuthEnabled) {
        reauth_initialize(sm, true);
        return;
    }
    switch (sm->reauth_timer_state) {
    case REAUTH_TIMER_INITIALIZE:
        if (sm->reAuthWhen == 0) reauth_reauthenticate(sm);
        break;
    case REAUTH_TIMER_REAUTHENTICATE:
        reauth_initialize(sm, false);
        break;
    }
}

void eapolauth_key_tx_step(EapolAuthSession* sm) {
    if (sm->initialize || sm->portControl != PORT_AUTO) {
        enter(sm, sm->auth_key_tx_state, AUTH_KEY_TX_NO_KEY_TRANSMIT, true);
        return;
    }
    switch (sm->auth_key_tx_state) {
    case AUTH_KEY_TX_NO_KEY_TRANSMIT:
        // The WPA flag is tested only here, so such a session stays in NO_KEY_TRANSMIT and this
        // machine does not set its keyDone.
        if (sm->keyTxEnabled && sm->eap_if->eapKeyAvailable && sm->keyRun &&
            !(sm->flags & EAPOL_SM_USES_WPA))
            key_transmit(sm);
        break;
    case AUTH_KEY_TX_KEY_TRANSMIT:
        if (!sm->keyTxEnabled || !sm->keyRun)
            enter(sm, sm->auth_key_tx_state, AUTH_KEY_TX_NO_KEY_TRANSMIT, false);
        else if (sm->eap_if->eapKeyAvailable)
            key_transmit(sm);
        break;
    }
}

void eapolauth_key_rx_step(EapolAuthSession* sm) {
    if (sm->initialize || !sm->eap_if->portEnabled) {
        enter(sm, sm->key_rx_state, KEY_RX_NO_KEY_RECEIVE, true);
        return;
    }
    if (sm->rxKey) {
        // Not global, so a key frame that follows another still counts as a change. Only the flag
        // is consumed; the key itself is not handled here.
        enter(sm, sm->key_rx_state, KEY_RX_KEY_RECEIVE, false);
        sm->rxKey = false;
    }
}

void eapolauth_ctrl_dir_step(EapolAuthSession* sm) {
    if (sm->initialize) {
        ctrl_dir_in_or_both(sm, true);
        return;
    }
    switch (sm->ctrl_dir_state) {
    case CTRL_DIR_FORCE_BOTH:
        if (sm->eap_if->portEnabled && sm->operEdge) ctrl_dir_in_or_both(sm, false);
        break;
    case CTRL_DIR_IN_OR_BOTH:
        if (sm->operControlledDirections != sm->adminControlledDirections)
            ctrl_dir_in_or_both(sm, false);
        // A separate test, not an else: if the administrative setting changed while the port is
        // down, the line above adopts it and this one then overrides it with both directions in
        // the same call.
        if (!sm->eap_if->portEnabled || !sm->operEdge) ctrl_dir_force_both(sm);
        break;
    }
}

// The EAPOL supplicant's life, its notifications, its step and timers, and the callbacks its
// EAP peer uses.
#include "wifi/security/eapol/eapol_supp_internal.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/eap/eap_peer.h"

#include <cstring>
#include <initializer_list>
#include <new>

namespace {

// Brings the supplicant's state machines to rest after an event. The port, logoff and outcome
// setters store their value and call eapolsupp_step, which runs the PAE, key receive and backend
// machines and the EAP peer in rounds until nothing changes, then reports a finished
// authentication through the result hook. A one-second tick counts down four timers in the machine
// and steps it too. The EAP peer works on the same variables through a callback table whose
// context is the machine. eapolsupp_create comes first and takes over the hooks; eapolsupp_destroy
// cancels both timeouts before it frees anything.
constexpr int MAX_STEP_ROUNDS = 100;

// Continues a step that used up its rounds; eapolsupp_step schedules it with no delay.
void supp_step_timeout(void*, void* context) {
    eapolsupp_step(static_cast<EapolSuppMachine*>(context));
}

void timer_tick(void*, void* context) {
    auto* sm = static_cast<EapolSuppMachine*>(context);
    // A timer at zero stays there; being unsigned, it would otherwise wrap to a huge value.
    for (unsigned* timer : {&sm->authWhile, &sm->heldWhile, &sm->startWhen, &sm->idleWhile})
        if (*timer) --*timer;
    // The tick goes on just while a timer is running. This is settled before the step below,
    // because a timer started during that step must find timer_tick_enabled at 0 to arm a new
    // tick.
    if (sm->authWhile | sm->heldWhile | sm->startWhen | sm->idleWhile)
        eloop_add_timeout(1, 0, timer_tick, nullptr, sm);
    else
        sm->timer_tick_enabled = 0;
    eapolsupp_step(sm);
}

EapolSuppMachine* machine_of(void* ctx) {
    return static_cast<EapolSuppMachine*>(ctx);
}

// The EAP peer's view of the machine.
EapPeerSettings* get_config(void* ctx) {
    return machine_of(ctx)->config;
}

// Returns the variable's address so that get_bool and set_bool share one mapping. For an unknown
// variable it is nullptr: reading then gives 0 and writing does nothing.
int* bool_variable(EapolSuppMachine* sm, EapolBoolVar variable) {
    switch (variable) {
    case EAPOL_eapSuccess:
        return &sm->eapSuccess;
    case EAPOL_eapRestart:
        return &sm->eapRestart;
    case EAPOL_eapFail:
        return &sm->eapFail;
    case EAPOL_eapResp:
        return &sm->eapResp;
    case EAPOL_eapNoResp:
        return &sm->eapNoResp;
    case EAPOL_eapReq:
        return &sm->eapReq;
    case EAPOL_portEnabled:
        return &sm->portEnabled;
    case EAPOL_altAccept:
        return &sm->altAccept;
    case EAPOL_altReject:
        return &sm->altReject;
    case EAPOL_eapTriggerStart:
        return &sm->eapTriggerStart;
    }
    return nullptr;
}

int get_bool(void* ctx, EapolBoolVar variable) {
    const int* value = bool_variable(machine_of(ctx), variable);
    return value ? *value : 0;
}

void set_bool(void* ctx, EapolBoolVar variable, int value) {
    // Stored as exactly 0 or 1, whatever nonzero value came in.
    if (int* target = bool_variable(machine_of(ctx), variable)) *target = value ? 1 : 0;
}

unsigned get_int(void* ctx, EapolIntVar variable) {
    return variable == EAPOL_idleWhile ? machine_of(ctx)->idleWhile : 0;
}

void set_int(void* ctx, EapolIntVar variable, unsigned value) {
    if (variable != EAPOL_idleWhile) return;
    machine_of(ctx)->idleWhile = value;
    // The tick stops itself once all timers are at zero, so without this a newly set idleWhile
    // might never count down.
    if (value) eapolsupp_enable_timer_tick(machine_of(ctx));
}

// The buffer stays the machine's, which frees it in eapolsupp_abort_supp and eapolsupp_destroy;
// the pointer must not be kept beyond those.
const ByteBuffer* get_eap_req_data(void* ctx) {
    return machine_of(ctx)->eapReqData;
}

void set_config_blob(void* ctx, ConfigBlob* blob) {
    EapolSuppHooks* hooks = machine_of(ctx)->hooks;
    if (hooks->set_config_blob) hooks->set_config_blob(hooks->ctx, blob);
}

// The result is nullptr without a hook as well as when the hook itself returns that.
const ConfigBlob* get_config_blob(void* ctx, const char* name) {
    EapolSuppHooks* hooks = machine_of(ctx)->hooks;
    return hooks->get_config_blob ? hooks->get_config_blob(hooks->ctx, name) : nullptr;
}

void notify_pending(void* ctx) {
    eapolsupp_retry_pending_request(machine_of(ctx));
}

void eap_param_needed(void* ctx, EapCredentialField field, const char* text) {
    EapolSuppHooks* hooks = machine_of(ctx)->hooks;
    if (hooks->eap_param_needed) hooks->eap_param_needed(hooks->ctx, field, text);
}

// The certificate is optional: without one the hook gets a null pointer and length 0. The hook
// takes raw bytes, so it needs no knowledge of ByteBuffer.
void notify_cert(void* ctx, int depth, const char* subject, const char* const* altsubject,
                 int num_altsubject, const char* cert_hash, const ByteBuffer* cert) {
    EapolSuppHooks* hooks = machine_of(ctx)->hooks;
    if (hooks->cert_cb)
        hooks->cert_cb(hooks->ctx, depth, subject, altsubject, num_altsubject, cert_hash,
                       cert ? cert->data : nullptr, cert ? cert->used : 0);
}

void notify_status(void* ctx, const char* status, const char* parameter) {
    EapolSuppHooks* hooks = machine_of(ctx)->hooks;
    if (hooks->status_cb) hooks->status_cb(hooks->ctx, status, parameter);
}

void set_anon_id(void* ctx, const uint8_t* id, size_t length) {
    EapolSuppHooks* hooks = machine_of(ctx)->hooks;
    if (hooks->set_anon_id) hooks->set_anon_id(hooks->ctx, id, length);
}

// Filled by position, so the order must follow the members of EapToEapolCallbacks.
const EapToEapolCallbacks EAPOL_CALLBACKS = {
    get_config,       get_bool,        set_bool,        get_int,        set_int,
    get_eap_req_data, set_config_blob, get_config_blob, notify_pending, eap_param_needed,
    notify_cert,      notify_status,   set_anon_id,
};

// Sends a frame without a body. The frame counter goes up even when there is no send hook.
void send_empty(EapolSuppMachine* sm, EapolType type) {
    if (sm->hooks->eapol_send) sm->hooks->eapol_send(sm->hooks->eapol_send_ctx, type, nullptr, 0);
    sm->dot1xSuppEapolFramesTx++;
}

} // namespace

// On success the machine owns the hooks and eapolsupp_destroy deletes them. When nullptr is
// returned they have not been freed and remain the caller's.
EapolSuppMachine* eapolsupp_create(EapolSuppHooks* hooks) {
    if (!hooks) return nullptr;
    auto* sm = new (std::nothrow) EapolSuppMachine;
    if (!sm) return nullptr;
    sm->hooks = hooks;
    EapPeerCreateSettings settings;
    settings.opensc_engine_path = hooks->opensc_engine_path;
    settings.pkcs11_engine_path = hooks->pkcs11_engine_path;
    settings.pkcs11_module_path = hooks->pkcs11_module_path;
    settings.openssl_ciphers = hooks->openssl_ciphers;
    settings.wps = hooks->wps;
    settings.cert_in_cb = hooks->cert_in_cb;
    // The machine is passed as the callback context, which machine_of casts back.
    sm->eap =
        eappeer_create(sm, &EAPOL_CALLBACKS, static_cast<SuppIface*>(hooks->msg_ctx), &settings);
    if (!sm->eap) {
        delete sm;
        return nullptr;
    }
    // Makes the first port status get reported even if it equals the value the machine starts
    // with.
    sm->force_authorized_update = 1;
    // As in the IEEE 802.1X state machines, initialize forces the initial states. It is held for
    // one complete step and then released, so that the second step can move on from them.
    sm->initialize = 1;
    eapolsupp_step(sm);
    sm->initialize = 0;
    eapolsupp_step(sm);
    // The first tick is armed whatever the timers hold; if they are all at zero when it runs, it
    // does not arm another.
    sm->timer_tick_enabled = 1;
    eloop_add_timeout(1, 0, timer_tick, nullptr, sm);
    return sm;
}

void eapolsupp_destroy(EapolSuppMachine* sm) {
    if (!sm) return;
    // Both timeouts carry this machine as their context, so they must be gone before it is freed.
    eloop_remove_timeouts(supp_step_timeout, nullptr, sm);
    eloop_remove_timeouts(timer_tick, nullptr, sm);
    // The EAP peer goes before the hooks because its callbacks reach them through the machine.
    eappeer_destroy(sm->eap);
    os_free_wiped(sm->last_rx_key, sm->last_rx_key_len);
    bytebuf_free(sm->eapReqData);
    delete sm->hooks;
    delete sm;
}

// Must follow the start of a timer. It does nothing while a tick is armed, and otherwise removes
// any leftover first, so the countdown does not run at double speed.
void eapolsupp_enable_timer_tick(EapolSuppMachine* sm) {
    if (sm->timer_tick_enabled) return;
    sm->timer_tick_enabled = 1;
    eloop_remove_timeouts(timer_tick, nullptr, sm);
    eloop_add_timeout(1, 0, timer_tick, nullptr, sm);
}

void eapolsupp_step(EapolSuppMachine* sm) {
    int round = 0;
    for (; round < MAX_STEP_ROUNDS; ++round) {
        // A change made late in a round can enable a machine that has already run, so another
        // round follows until one passes without a change. The EAP peer tells of its changes by
        // its return value.
        sm->changed = 0;
        eapolsupp_step_pae(sm);
        eapolsupp_step_key_rx(sm);
        eapolsupp_step_backend(sm);
        if (eappeer_step(sm->eap)) sm->changed = 1;
        if (!sm->changed) break;
    }
    // The break leaves round below the limit: settling in the third round leaves it at 2. Equality
    // therefore means that all 100 rounds changed something.
    if (round == MAX_STEP_ROUNDS) {
        // Still changing: go on from the event loop, so that it keeps running.
        eloop_remove_timeouts(supp_step_timeout, nullptr, sm);
        eloop_add_timeout(0, 0, supp_step_timeout, nullptr, sm);
    }
    if (sm->hooks->result && sm->cb_status != EAPOL_CB_IN_PROGRESS) {
        EapolResult result = EapolResult::Success;
        if (sm->cb_status != EAPOL_CB_SUCCESS)
            result = eappeer_failure_expected(sm->eap) ? EapolResult::ExpectedFailure
                                                       : EapolResult::Failure;
        // Reset before the hook is called, so that a step made from inside the hook does not
        // report the same outcome again. Nothing in the machine is touched after the hook returns.
        sm->cb_status = EAPOL_CB_IN_PROGRESS;
        sm->hooks->result(sm, result, sm->hooks->result_ctx);
    }
}

void eapolsupp_set_port_authorized(EapolSuppMachine* sm) {
    // Repeated calls with the same status stay silent unless an update was forced. The force is
    // used up here even when no port_cb is set.
    const bool report = sm->suppPortStatus != PORT_AUTHORIZED || sm->force_authorized_update;
    sm->force_authorized_update = 0;
    sm->suppPortStatus = PORT_AUTHORIZED;
    if (report && sm->hooks->port_cb) sm->hooks->port_cb(sm->hooks->ctx, 1);
}

void eapolsupp_set_port_unauthorized(EapolSuppMachine* sm) {
    const bool report = sm->suppPortStatus != PORT_UNAUTHORIZED || sm->force_authorized_update;
    sm->force_authorized_update = 0;
    sm->suppPortStatus = PORT_UNAUTHORIZED;
    if (report && sm->hooks->port_cb) sm->hooks->port_cb(sm->hooks->ctx, 0);
}

void eapolsupp_send_start(EapolSuppMachine* sm) {
    send_empty(sm, EAPOL_TYPE_START);
    sm->dot1xSuppEapolStartFramesTx++;
}

void eapolsupp_send_logoff(EapolSuppMachine* sm) {
    send_empty(sm, EAPOL_TYPE_LOGOFF);
    sm->dot1xSuppEapolLogoffFramesTx++;
}

void eapolsupp_abort_supp(EapolSuppMachine* sm) {
    os_free_wiped(sm->last_rx_key, sm->last_rx_key_len);
    // The machine lives on after an abort, so the pointers are cleared to keep a later abort or
    // destroy from freeing them twice.
    sm->last_rx_key = nullptr;
    sm->last_rx_key_len = 0;
    bytebuf_free(sm->eapReqData);
    sm->eapReqData = nullptr;
    eappeer_abort(sm->eap);
}

void eapolsupp_set_port_enabled(EapolSuppMachine* sm, bool enabled) {
    if (!sm) return;
    // Compared before the new value is stored. After a real change the next port status is
    // reported even if it is the same as before.
    if (sm->portEnabled != int(enabled)) sm->force_authorized_update = 1;
    sm->portEnabled = enabled;
    eapolsupp_step(sm);
}

void eapolsupp_set_port_valid(EapolSuppMachine* sm, bool valid) {
    if (!sm) return;
    sm->portValid = valid;
    eapolsupp_step(sm);
}

void eapolsupp_set_eap_success(EapolSuppMachine* sm, bool success) {
    if (!sm) return;
    sm->eapSuccess = success;
    sm->altAccept = success;
    // The peer is told before the step, so the step already works with the success. Passing false
    // clears both flags and tells the peer nothing.
    if (success) eappeer_notify_success(sm->eap);
    eapolsupp_step(sm);
}

void eapolsupp_set_eap_failure(EapolSuppMachine* sm, bool failure) {
    if (!sm) return;
    sm->eapFail = failure;
    sm->altReject = failure;
    eapolsupp_step(sm);
}

void eapolsupp_set_logoff(EapolSuppMachine* sm, bool logoff) {
    if (!sm) return;
    sm->userLogoff = logoff;
    if (!logoff) sm->startWhen = 0; // the EAPOL-Start held back goes out at once
    eapolsupp_step(sm);
}

void eapolsupp_set_port_control(EapolSuppMachine* sm, int port_control) {
    if (!sm) return;
    sm->portControl = port_control;
    eapolsupp_step(sm);
}

// Sets eapSuccess and tells the peer as eapolsupp_set_eap_success does, but leaves altAccept
// alone.
void eapolsupp_notify_cached_pmk_used(EapolSuppMachine* sm) {
    if (!sm) return;
    sm->eapSuccess = 1;
    eappeer_notify_success(sm->eap);
    eapolsupp_step(sm);
}

void eapolsupp_note_cached_pmk_try(EapolSuppMachine* sm) {
    if (sm) sm->cached_pmk = 1;
}

void eapolsupp_lower_layer_success(EapolSuppMachine* sm, int inside) {
    if (!sm) return;
    eappeer_notify_lower_layer_success(sm->eap);
    // With a nonzero inside no step is made here, and the success takes effect at the next one.
    if (!inside) eapolsupp_step(sm);
}

void eapolsupp_retry_pending_request(EapolSuppMachine* sm) {
    // Needs a kept request, and does nothing while eapReq is still set, since that request has yet
    // to be taken. Otherwise the same data is offered again as if it had just arrived.
    if (!sm || !sm->eapReqData || sm->eapReq) return;
    sm->eapolEap = 1;
    sm->eapReq = 1;
    eapolsupp_step(sm);
}

void eapolsupp_request_reauth(EapolSuppMachine* sm) {
    // Sends an EAPOL-Start and changes no state; a new authentication begins when the
    // authenticator answers it.
    if (sm && sm->SUPP_PAE_state == SUPP_PAE_AUTHENTICATED) eapolsupp_send_start(sm);
}

void eapolsupp_note_eapol_key_sent(EapolSuppMachine* sm) {
    if (sm) sm->dot1xSuppEapolFramesTx++;
}

// The settings are kept by pointer and must outlive their use, while the flags are copied. Null
// flags leave the earlier ones in force. No step is made here.
void eapolsupp_apply_net_config(EapolSuppMachine* sm, EapPeerSettings* settings,
                                const EapolSuppNetFlags* flags) {
    if (!sm) return;
    sm->config = settings;
    if (!flags) return;
    sm->conf = *flags;
    eappeer_set_fast_reauth(sm->eap, flags->fast_reauth);
    eappeer_set_workaround(sm->eap, flags->workaround);
    eappeer_set_force_disabled(sm->eap, flags->eap_disabled);
    eappeer_set_external_sim(sm->eap, flags->external_sim);
}

// A negative value leaves that setting as it is; zero is stored. Timers already counting are not
// changed.
void eapolsupp_set_timers(EapolSuppMachine* sm, int held_period, int auth_period, int start_period,
                          int max_start) {
    if (!sm) return;
    if (held_period >= 0) sm->heldPeriod = unsigned(held_period);
    if (auth_period >= 0) sm->authPeriod = unsigned(auth_period);
    if (start_period >= 0) sm->startPeriod = unsigned(start_period);
    if (max_start >= 0) sm->maxStart = unsigned(max_start);
}

void eapolsupp_set_smartcard(EapolSuppMachine* sm, void* context) {
    if (sm) eappeer_set_smartcard(sm->eap, context);
}

void eapolsupp_set_ext_pw(EapolSuppMachine* sm, void* context) {
    if (sm) eappeer_set_ext_pw(sm->eap, context);
}

void eapolsupp_on_monitor_attach(EapolSuppMachine* sm) {
    if (sm) eappeer_monitor_attached(sm->eap);
}

void eapolsupp_drop_cached_session(EapolSuppMachine* sm) {
    if (sm) eappeer_drop_method(sm->eap);
}

void eapolsupp_flush_erp_keys(EapolSuppMachine*) {}

// Returns 0 when the key was copied, -1 when there is none, and the available length when it is
// shorter than asked for: 64 asked with 32 available returns 32 and copies nothing. Callers must
// compare with 0, not just look for a negative value. A shorter request gets the leading bytes.
int eapolsupp_get_eap_key(EapolSuppMachine* sm, uint8_t* key, size_t length) {
    if (!sm || !eappeer_key_available(sm->eap)) return -1;
    size_t available = 0;
    const uint8_t* material = eappeer_get_key(sm->eap, &available);
    if (!material) return -1;
    if (length > available) return int(available);
    memcpy(key, material, length);
    return 0;
}

const uint8_t* eapolsupp_get_session_id(EapolSuppMachine* sm, size_t* length) {
    *length = 0;
    return sm ? eappeer_get_session_id(sm->eap, length) : nullptr;
}

int eapolsupp_has_failed(const EapolSuppMachine* sm) {
    // A success outweighs a failure flag that is still set, and a null machine counts as not
    // failed.
    return sm && sm->eapFail && !sm->eapSuccess ? 1 : 0;
}

EapPeerMachine* eapolsupp_eap_peer(EapolSuppMachine* sm) {
    return sm ? sm->eap : nullptr;
}

// The 802.1X authenticator and its sessions: creation and release, the scheduled runs of the
// machines with their EAP server session, the port timer, received EAPOL bodies and the EAP
// packets the machines send.
#include "wifi/ap/eapol_auth/eapol_auth.h"

#include "wifi/ap/eap_server/eap_server.h"
#include "wifi/ap/eap_server_methods.h"
#include "wifi/ap/eapol_auth/eapol_auth_internal.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/security/eap/eap_defs.h"
#include "wifi/security/wpa/eapol_key.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Upper bound on consecutive passes in one run, so machines that keep changing state cannot hold
// up the event loop.
constexpr int MAX_PASSES = 100;
constexpr char DEFAULT_SERVER_ID[] = "eapserver";

// Allocates one byte more than asked and puts a zero there, so copied text also works as a C
// string and a zero-length source still gives a non-null copy. A null result therefore means
// either a null source or a failed allocation; callers tell the two apart by looking at the
// source.
uint8_t* copy_bytes(const void* source, size_t length) {
    if (!source) return nullptr;
    auto* copy = static_cast<uint8_t*>(malloc(length + 1));
    if (!copy) return nullptr;
    memcpy(copy, source, length);
    copy[length] = 0;
    return copy;
}

// Frees only the five buffers that eapolauth_create copied. The other pointers in the
// configuration, such as ssl_ctx, msg_ctx and wps, are borrowed and stay with their owner. Null
// members are fine, which lets a half-built configuration be released.
void free_config(EapolAuthConfig& conf) {
    free(conf.eap_req_id_text);
    free(conf.pac_opaque_encr_key);
    free(conf.eap_fast_a_id);
    free(conf.eap_fast_a_id_info);
    free(conf.server_id);
}

// The server's callbacks into the authenticator.
int server_get_eap_user(void* ctx, const uint8_t* identity, size_t identity_len, int phase2,
                        EapUser* user) {
    // The context is the session, as given to eapsrv_session_new, while the BSS callback expects
    // the authenticator's own context.
    auto* sm = static_cast<EapolAuthSession*>(ctx);
    EapolAuthenticator* eapol = sm->eapol;
    if (!eapol->cb.get_eap_user ||
        eapol->cb.get_eap_user(eapol->ctx, identity, identity_len, phase2, user) < 0)
        return -1;
    // Stored only after a successful lookup; a failed one leaves the session's earlier value in
    // place.
    sm->remediation = user->remediation;
    return 0;
}

// Lends the authenticator's own buffer, so the server must not free it. The length comes from the
// configuration, since the text may hold zero bytes that strlen would stop at.
const char* server_get_req_id_text(void* ctx, size_t* length) {
    auto* sm = static_cast<EapolAuthSession*>(ctx);
    *length = sm->eapol->conf.eap_req_id_text_len;
    return sm->eapol->conf.eap_req_id_text;
}

// Reports success without sending anything, as no re-authentication keys are kept here.
int server_erp_send_reauth_start(void*) {
    return 0;
}

// Filled by position: the entries must stay in the order in which EapServerCallbacks declares its
// members.
const EapServerCallbacks SERVER_CALLBACKS = {server_get_eap_user, server_get_req_id_text, nullptr,
                                             server_erp_send_reauth_start, nullptr, nullptr,
                                             nullptr};

// Without a sta_entry_alive callback the station counts as absent; once initialisation is over,
// run_pass then steps the PAE machine alone and leaves the EAP server idle.
bool station_alive(EapolAuthSession* sm) {
    EapolAuthenticator* eapol = sm->eapol;
    return eapol->cb.sta_entry_alive && eapol->cb.sta_entry_alive(eapol->ctx, sm->addr);
}

void release_session(EapolAuthSession* sm);
void port_timer(void* context1, void* context2);
void step_timeout(void* context1, void* context2);

// One pass of the machines (and, when they rest, of the EAP server): true for another pass.
// After 100 passes the run goes on from a later event-loop pass.
bool run_pass(EapolAuthSession* sm) {
    // Cleared before the machines step, so that after them it tells whether this pass moved
    // anything.
    sm->changed = false;
    eapolauth_auth_pae_step(sm);
    // A machine's callback may have asked for the session's release. The memory is still valid
    // until the run ends, but no further machine should act on it; the same check follows each
    // later group of steps.
    if (sm->step.pending_deinit) return false;
    // While eapolauth_session_new runs the machines, the BSS does not have the session yet and may
    // report no live station, so initializing lets them all step regardless.
    if (sm->initializing || station_alive(sm)) {
        eapolauth_be_auth_step(sm);
        if (sm->step.pending_deinit) return false;
        eapolauth_reauth_timer_step(sm);
        eapolauth_key_tx_step(sm);
        eapolauth_key_rx_step(sm);
        eapolauth_ctrl_dir_step(sm);
    }
    if (sm->step.pending_deinit) return false;
    bool changed = sm->changed;
    // Asked again because the steps above may have changed the station's standing.
    const bool alive = station_alive(sm);
    // The EAP server steps only once the machines have settled, so it sees their final signals. If
    // it progresses, another pass lets the machines react to its output.
    if (!changed && alive && sm->eap) {
        if (eapsrv_step(sm->eap)) {
            changed = true;
        } else if (sm->eap_if->aaaEapResp) {
            // Cleared before the callback and even when there is nothing to send, so one response
            // is handed over at most once.
            sm->eap_if->aaaEapResp = false;
            if (sm->eap_if->aaaEapRespData && sm->eapol->cb.aaa_send)
                sm->eapol->cb.aaa_send(sm->eapol->ctx, sm->sta, sm->eap_if->aaaEapRespData->data,
                                       sm->eap_if->aaaEapRespData->used);
        }
    }
    if (sm->step.pending_deinit) return false;
    if (changed) {
        // The counter starts at 0, so passes 1 to 99 ask for another one directly. If the 100th
        // still changed something, the counter reaches 100 and a zero timeout continues the work
        // after other events have had their turn.
        if (++sm->run_passes < MAX_PASSES) return true;
        eloop_add_timeout(0, 0, step_timeout, sm->eapol, sm);
        return false;
    }
    // Reached only when neither the machines nor the server changed anything, so the BSS is told
    // once the run has settled, not on each pass.
    if (alive && sm->eapol->cb.eapol_event)
        sm->eapol->cb.eapol_event(sm->eapol->ctx, sm->sta, EAPOL_AUTH_SM_CHANGE);
    return false;
}

// Runs the machines; 1 when the session was released at the end (it must not be touched then).
int run_machines(EapolAuthSession* sm) {
    // Each run gets a fresh allowance, including one that continues an earlier run through
    // step_timeout.
    sm->run_passes = 0;
    return step_loop_run(sm->step, sm, run_pass, release_session);
}

void step_timeout(void*, void* context2) {
    // The result can be ignored because the session is not used afterwards.
    run_machines(static_cast<EapolAuthSession*>(context2));
}

void port_timer(void* context1, void* context2) {
    auto* sm = static_cast<EapolAuthSession*>(context2);
    // These four count down in whole seconds and stop at 0, which the machines read as expired.
    // retransWhile belongs to the EAP server's interface but is driven from here too.
    int* timers[] = {&sm->aWhile, &sm->quietWhile, &sm->reAuthWhen, &sm->eap_if->retransWhile};
    for (int* timer : timers)
        if (*timer > 0) --*timer;
    // Rearmed before the machines run, because the run may free the session. In that case
    // release_session also cancels this new timeout; rearming afterwards would touch freed memory.
    eloop_add_timeout(1, 0, port_timer, context1, sm);
    run_machines(sm);
}

// The final release, called through the step loop. It cancels both timeouts again although
// eapolauth_session_free already did, since a run still in progress can have added new ones in
// between. The identity is wiped before its memory is returned.
void release_session(EapolAuthSession* sm) {
    eloop_remove_timeouts(port_timer, sm->eapol, sm);
    eloop_remove_timeouts(step_timeout, sm->eapol, sm);
    eapsrv_session_free(sm->eap);
    os_free_wiped(sm->identity, sm->identity_len);
    bytebuf_free(sm->radius_cui);
    delete sm;
}

// Common exit for server requests and canned packets, so dot1xAuthEapolFramesTx covers both; the
// finer request counters are left to eapolauth_tx_req.
void send_eap(EapolAuthSession* sm, const uint8_t* data, size_t length) {
    EapolAuthenticator* eapol = sm->eapol;
    if (eapol->cb.eapol_send) eapol->cb.eapol_send(eapol->ctx, sm->sta, EAPOL_EAP_PACKET, data, length);
    sm->dot1xAuthEapolFramesTx++;
}

} // namespace

EapolAuthenticator* eapolauth_create(const EapolAuthConfig* conf, const EapolAuthCallbacks* cb,
                                     void* ctx) {
    if (!conf || !cb) return nullptr;
    auto* eapol = new (std::nothrow) EapolAuthenticator{};
    if (!eapol) return nullptr;
    eapol->ctx = ctx;
    eapol->cb = *cb;
    // Emptied whatever the caller supplied.
    eapol->cb.erp_get_key = nullptr;
    eapol->cb.erp_add_key = nullptr;
    EapolAuthConfig& own = eapol->conf;
    // Copies the plain values but also the caller's pointers. The five owned ones are reset right
    // after, so that eapolauth_free on the failure path cannot free the caller's buffers.
    own = *conf;
    own.eap_req_id_text = nullptr;
    own.pac_opaque_encr_key = nullptr;
    own.eap_fast_a_id = nullptr;
    own.eap_fast_a_id_info = nullptr;
    own.server_id = nullptr;
    bool failed = false;
    // Records a failure only when there was something to copy, so an unset option stays null
    // without failing the creation. Checking once after all the copies keeps the cleanup in one
    // place.
    auto copy = [&failed](const void* source, size_t length) {
        uint8_t* result = copy_bytes(source, length);
        if (source && !result) failed = true;
        return result;
    };
    own.eap_req_id_text =
        reinterpret_cast<char*>(copy(conf->eap_req_id_text, conf->eap_req_id_text_len));
    // This key has no length field: the caller must supply 16 readable bytes or null.
    own.pac_opaque_encr_key = copy(conf->pac_opaque_encr_key, 16);
    own.eap_fast_a_id = copy(conf->eap_fast_a_id, conf->eap_fast_a_id_len);
    own.eap_fast_a_id_info = reinterpret_cast<char*>(
        copy(conf->eap_fast_a_id_info,
             conf->eap_fast_a_id_info ? strlen(conf->eap_fast_a_id_info) : 0));
    if (conf->server_id) {
        own.server_id = copy(conf->server_id, conf->server_id_len);
    } else {
        // sizeof counts the terminating zero, so 10 - 1 gives the 9 characters of the name.
        own.server_id = copy(DEFAULT_SERVER_ID, sizeof(DEFAULT_SERVER_ID) - 1);
        own.server_id_len = sizeof(DEFAULT_SERVER_ID) - 1;
    }
    if (failed) {
        eapolauth_free(eapol);
        return nullptr;
    }
    if (conf->individual_wep_key_len > 0) eapol->default_wep_key_idx = 1;
    return eapol;
}

// Sessions keep a plain pointer to the authenticator and use its configuration and callbacks, so
// they must be released first.
void eapolauth_free(EapolAuthenticator* eapol) {
    if (!eapol) return;
    free_config(eapol->conf);
    os_free_wiped(eapol->default_wep_key, eapol->default_wep_key_len);
    delete eapol;
}

EapolAuthSession* eapolauth_session_new(EapolAuthenticator* eapol,
                                        const EapolAuthSessionParams* params) {
    if (!eapol || !params || !params->addr) return nullptr;
    auto* sm = new (std::nothrow) EapolAuthSession{};
    if (!sm) return nullptr;
    memcpy(sm->addr, params->addr, 6);
    sm->flags = params->flags;
    sm->eapol = eapol;
    sm->sta = params->sta;
    // No packet sent yet. A canned packet sent first would get identifier (-1 + 1) & 0xff = 0.
    sm->currentId = -1;
    sm->be_auth_state = BE_AUTH_INITIALIZE;
    sm->auth_pae_state = AUTH_PAE_INITIALIZE;
    sm->quietPeriod = 60;
    sm->serverTimeout = 30;
    sm->reAuthMax = 2;
    sm->portControl = PORT_AUTO;
    sm->portMode = PORT_AUTO;
    sm->authPortStatus = PORT_UNAUTHORIZED;
    // A zero or negative period turns re-authentication off; clamping keeps a negative one from
    // becoming a huge unsigned value.
    sm->reAuthPeriod = unsigned(eapol->conf.eap_reauth_period > 0 ? eapol->conf.eap_reauth_period : 0);
    sm->reAuthEnabled = eapol->conf.eap_reauth_period > 0;
    sm->adminControlledDirections = DIRECTION_BOTH;
    sm->operControlledDirections = DIRECTION_BOTH;
    sm->ctrl_dir_state = CTRL_DIR_IN_OR_BOTH;
    sm->keyTxEnabled = !eapol->conf.wpa &&
                       (eapol->default_wep_key || eapol->conf.individual_wep_key_len > 0);
    // Without WPA the port is valid from the start; with WPA it stays invalid until
    // eapolauth_set_port_valid is called.
    sm->portValid = !eapol->conf.wpa;
    os_clock_now(&sm->session_start);

    // Assembled from the authenticator's own copies plus the station's association elements and
    // address. The record itself lives only for this call.
    EapServerConfig conf;
    conf.ssl_ctx = eapol->conf.ssl_ctx;
    conf.msg_ctx = eapol->conf.msg_ctx;
    conf.eap_sim_db_priv = eapol->conf.eap_sim_db_priv;
    conf.eap_server = eapol->conf.eap_server;
    conf.pac_opaque_encr_key = eapol->conf.pac_opaque_encr_key;
    conf.eap_fast_a_id = eapol->conf.eap_fast_a_id;
    conf.eap_fast_a_id_len = eapol->conf.eap_fast_a_id_len;
    conf.eap_fast_a_id_info = eapol->conf.eap_fast_a_id_info;
    conf.eap_fast_prov = eapol->conf.eap_fast_prov;
    conf.pac_key_lifetime = eapol->conf.pac_key_lifetime;
    conf.pac_key_refresh_time = eapol->conf.pac_key_refresh_time;
    conf.eap_sim_aka_result_ind = eapol->conf.eap_sim_aka_result_ind;
    conf.tnc = eapol->conf.tnc;
    conf.wps = eapol->conf.wps;
    conf.assoc_wps_ie = params->assoc_wps_ie;
    conf.assoc_p2p_ie = params->assoc_p2p_ie;
    conf.peer_addr = params->addr;
    conf.fragment_size = eapol->conf.fragment_size;
    conf.pwd_group = eapol->conf.pwd_group;
    conf.pbc_in_m1 = eapol->conf.pbc_in_m1;
    conf.server_id = eapol->conf.server_id;
    conf.server_id_len = eapol->conf.server_id_len;
    sm->eap = eapsrv_session_new(sm, &SERVER_CALLBACKS, &conf);
    // No timeout is pending and nothing else is owned yet, so a plain delete is enough.
    if (!sm->eap) {
        delete sm;
        return nullptr;
    }
    // Must be set before the first run, as the machines exchange their signals with the EAP server
    // through it.
    sm->eap_if = eapsrv_get_interface(sm->eap);

    sm->initializing = true;
    sm->initialize = true;
    // No caller holds the session yet, so none can release it during these runs; the checks
    // say so to g++ 12 at -O3, which warns of a use after free otherwise.
    if (run_machines(sm)) return nullptr;
    sm->initialize = false;
    if (run_machines(sm)) return nullptr;
    sm->initializing = false;
    eloop_add_timeout(1, 0, port_timer, eapol, sm);

    if (params->identity) {
        sm->identity_len = strlen(params->identity);
        sm->identity = copy_bytes(params->identity, sm->identity_len);
        // Running out of memory here does not fail the session: it goes on without an identity,
        // and the length is reset to match the null pointer.
        if (!sm->identity) sm->identity_len = 0;
    }
    if (params->radius_cui)
        sm->radius_cui = bytebuf_from_bytes(params->radius_cui, strlen(params->radius_cui));
    return sm;
}

void eapolauth_session_free(EapolAuthSession* sm) {
    if (!sm) return;
    eloop_remove_timeouts(port_timer, sm->eapol, sm);
    eloop_remove_timeouts(step_timeout, sm->eapol, sm);
    // Frees at once when no run is active, otherwise marks the session so that the run in progress
    // frees it at its end. Callers must treat the pointer as gone either way.
    step_loop_release(sm->step, sm, release_session);
}

void eapolauth_step(EapolAuthSession* sm) {
    // A run already waiting will see the new inputs as well, so several changes in a row lead to a
    // single run.
    if (!sm || eloop_has_timeout(step_timeout, sm->eapol, sm)) return;
    eloop_add_timeout(0, 0, step_timeout, sm->eapol, sm);
}

void eapolauth_receive(EapolAuthSession* sm, uint8_t type, const uint8_t* body, size_t length) {
    if (!sm) return;
    switch (type) {
    case EAPOL_EAP_PACKET: {
        // The EAP header takes four bytes: code, identifier and a two-byte length.
        if (length < 4) return;
        // The length is big-endian: bytes 0x01 0x2C give 300. It may be shorter than the body,
        // whose extra bytes are then ignored, but never longer.
        const size_t eap_len = size_t(body[2]) << 8 | body[3];
        if (eap_len < 4 || eap_len > length) return;
        if (body[0] != EAP_CODE_RESPONSE || eap_len <= 4) return; // only responses count
        sm->eap_type_supp = body[4];
        eapolauth_log(sm, EAPOL_LOGGER_DEBUG,
                      "received EAP packet (code=%d id=%d len=%d) from STA: EAP Response-%s (%d)",
                      body[0], body[1], int(eap_len), eapolauth_type_name(body[4]), body[4]);
        if (body[4] == EAP_TYPE_IDENTITY)
            sm->dot1xAuthEapolRespIdFramesRx++;
        else
            sm->dot1xAuthEapolRespFramesRx++;
        ByteBuffer* copy = bytebuf_from_bytes(body, eap_len);
        // On failure the earlier response and eapolEap stay as they were, though the counters
        // above have already moved.
        if (!copy) return;
        // The interface holds one response, so a newer one replaces one not yet consumed. The old
        // buffer is freed only once the new copy exists.
        bytebuf_free(sm->eap_if->eapRespData);
        sm->eap_if->eapRespData = copy;
        sm->eapolEap = true;
        break;
    }
    case EAPOL_START:
        eapolauth_log(sm, EAPOL_LOGGER_DEBUG, "received EAPOL-Start from STA");
        // Lifts the hold that makes eapolauth_tx_req keep back requests until the station has
        // spoken.
        sm->flags &= ~EAPOL_SM_WAIT_START;
        sm->eapolStart = true;
        sm->dot1xAuthEapolStartFramesRx++;
        // A new start or a logoff ends the previous exchange, so the identity learned in it is
        // dropped.
        eapsrv_clear_identity(sm->eap);
        break;
    case EAPOL_LOGOFF:
        eapolauth_log(sm, EAPOL_LOGGER_DEBUG, "received EAPOL-Logoff from STA");
        sm->eapolLogoff = true;
        sm->dot1xAuthEapolLogoffFramesRx++;
        eapsrv_clear_identity(sm->eap);
        break;
    case EAPOL_KEY:
    case 4: // encapsulated ASF alert: nothing to do
        break;
    default:
        sm->dot1xAuthInvalidEapolFramesRx++;
        break;
    }
}

void eapolauth_set_port_enabled(EapolAuthSession* sm, bool enabled) {
    if (!sm) return;
    sm->eap_if->portEnabled = enabled;
    eapolauth_step(sm);
}

void eapolauth_set_port_valid(EapolAuthSession* sm, bool valid) {
    if (!sm) return;
    sm->portValid = valid;
    eapolauth_step(sm);
}

// The returned key belongs to the EAP interface and must not be freed by the caller. The length
// pointer may be null, and is set to 0 when there is no key.
const uint8_t* eapolauth_get_key(EapolAuthSession* sm, size_t* length) {
    if (!sm || !sm->eap_if->eapKeyData) {
        if (length) *length = 0;
        return nullptr;
    }
    if (length) *length = sm->eap_if->eapKeyDataLen;
    return sm->eap_if->eapKeyData;
}

void eapolauth_log(EapolAuthSession* sm, EapolLogLevel level, const char* format, ...) {
    EapolAuthenticator* eapol = sm->eapol;
    if (!eapol->cb.logger) return;
    // Leaves room for the expanded arguments to add up to 99 characters beyond the format's
    // length; vsnprintf cuts anything longer and still terminates the text.
    std::vector<char> text(strlen(format) + 100);
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text.data(), text.size(), format, arguments);
    va_end(arguments);
    eapol->cb.logger(eapol->ctx, sm->addr, level, text.data());
}

const char* eapolauth_type_name(uint8_t type) {
    return eapsrv_method_name(EAP_VENDOR_IETF, type);
}

void eapolauth_tx_req(EapolAuthSession* sm) {
    const ByteBuffer* request = sm->eap_if->eapReqData;
    if (!request || request->used < EAP_HEADER_LENGTH) {
        eapolauth_log(sm, EAPOL_LOGGER_DEBUG,
                      "TxReq called, but there is no EAP request from authentication server");
        return;
    }
    if (sm->flags & EAPOL_SM_WAIT_START) return; // the station starts with EAPOL-Start
    // Byte 1 of the EAP header is the identifier. Remembering it lets a later canned packet
    // continue from the server's numbering.
    sm->currentId = request->data[1];
    eapolauth_log(sm, EAPOL_LOGGER_DEBUG, "Sending EAP Packet (identifier %d)", sm->currentId);
    send_eap(sm, request->data, request->used);
    // The type byte follows the four-byte header, so the length is checked before it is read.
    if (request->used > EAP_HEADER_LENGTH && request->data[4] == EAP_TYPE_IDENTITY)
        sm->dot1xAuthEapolReqIdFramesTx++;
    else
        sm->dot1xAuthEapolReqFramesTx++;
}

void eapolauth_tx_canned(EapolAuthSession* sm, bool success) {
    // The identifier is one byte on the air, so 255 is followed by 0.
    sm->currentId = (sm->currentId + 1) & 0xff;
    // A bare header without type or data; its last two bytes are the big-endian length, 0 and 4.
    const uint8_t packet[EAP_HEADER_LENGTH] = {success ? EAP_CODE_SUCCESS : EAP_CODE_FAILURE,
                                               uint8_t(sm->currentId), 0, EAP_HEADER_LENGTH};
    eapolauth_log(sm, EAPOL_LOGGER_DEBUG, "Sending canned EAP packet %s (identifier %d)",
                  success ? "SUCCESS" : "FAILURE", sm->currentId);
    send_eap(sm, packet, sizeof(packet));
}

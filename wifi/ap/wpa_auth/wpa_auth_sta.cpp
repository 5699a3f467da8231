// A station's WPA machine: creation and release, its events, the step loop over its machines,
// its timeouts and its MIB text.
#include "wifi/ap/wpa_auth/wpa_auth_internal.h"

#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// One pass over the station's machines and its group's: true when anything changed.
bool wpa_sm_pass(WpaAuthStation* sm) {
    // Both flags are cleared at the start of a pass, so the result tells only of this pass. The
    // group is shared with other stations, and its flag with it.
    sm->changed = false;
    sm->group->changed = false;
    wpa_ptk_sm_step(sm);
    // A step can ask for the station's release. The pass then ends with false, so no further
    // machine runs for a station about to go.
    if (sm->step.pending_deinit) return false;
    wpa_ptk_group_sm_step(sm);
    if (sm->step.pending_deinit) return false;
    wpa_group_sm_step(sm->wpa_auth, sm->group);
    return sm->changed || sm->group->changed;
}

// Runs the machines once with Init set, then clears it and leaves AuthenticationRequest pending;
// the caller must see that the machines are stepped again. A result of 1 means the station must
// not be touched any more, hence the return before Init is cleared.
int start_machine(WpaAuthStation* sm) {
    sm->started = true;
    sm->Init = true;
    if (wpa_sm_step(sm) == 1) return 1;
    sm->Init = false;
    sm->AuthenticationRequest = true;
    return 0;
}

} // namespace

// The loop gets wpa_free_sta_sm along with the pass, so a station can be released inside this
// call. Callers check for 1 before using it again.
int wpa_sm_step(WpaAuthStation* sm) {
    if (!sm) return 0;
    return step_loop_run(sm->step, sm, wpa_sm_pass, wpa_free_sta_sm);
}

void wpa_sm_call_step(void* context1, void* context2) {
    (void)context1;
    wpa_sm_step(static_cast<WpaAuthStation*>(context2));
}

// The new station takes a reference on the authenticator's group, which wpa_free_sta_sm gives
// back. Its machine stays idle until wpa_auth_sta_associated or a re-authentication event starts
// it. Null comes back for a missing argument or group, a group in fatal failure, or failed
// allocation.
WpaAuthStation* wpa_auth_sta_init(WpaAuthenticator* auth, const uint8_t* addr,
                                  const uint8_t* p2p_dev_addr) {
    if (!auth || !addr || !auth->group) return nullptr;
    if (auth->group->wpa_group_state == WPA_GROUP_FATAL_FAILURE) return nullptr;
    auto* sm = new (std::nothrow) WpaAuthStation{};
    if (!sm) return nullptr;
    memcpy(sm->addr, addr, 6);
    if (p2p_dev_addr) memcpy(sm->p2p_dev_addr, p2p_dev_addr, 6);
    sm->wpa_auth = auth;
    sm->group = auth->group;
    sm->group->references++;
    return sm;
}

// The order matters: the address release, the group update and the reference count all read the
// station, so the wipe comes after them and just before the delete. The pointer must not be null.
void wpa_free_sta_sm(WpaAuthStation* sm) {
    wpa_auth_ip_release(sm);
    wpa_group_update_sta_done(sm);
    os_free_wiped(sm->last_rx_eapol_key, sm->last_rx_eapol_key_len);
    free(sm->wpa_ie);
    sm->group->references--;
    os_wipe(sm, sizeof(*sm));
    delete sm;
}

void wpa_auth_sta_deinit(WpaAuthStation* sm) {
    if (!sm) return;
    WpaAuthenticator* auth = sm->wpa_auth;
    if (auth->conf.wpa_strict_rekey && sm->has_GTK) {
        wpa_auth_logger(auth, sm->addr, WPA_LOG_DEBUG,
                        "strict rekeying - force GTK rekey since STA is leaving");
        // Replacing the pending timer makes departures less than half a second apart share one
        // rekey, counted from the last of them.
        eloop_remove_timeouts(wpa_rekey_gtk, auth, nullptr);
        eloop_add_timeout(0, 500000, wpa_rekey_gtk, auth, nullptr);
    }
    // These timers carry the station as their context, so they are cancelled before the release;
    // otherwise one could fire with a dangling pointer.
    eloop_remove_timeouts(wpa_send_eapol_timeout, auth, sm);
    sm->pending_1_of_4_timeout = false;
    eloop_remove_timeouts(wpa_sm_call_step, auth, sm);
    eloop_remove_timeouts(wpa_rekey_ptk, auth, sm);
    step_loop_release(sm->step, sm, wpa_free_sta_sm);
}

void wpa_auth_sta_no_wpa(WpaAuthStation* sm) {
    if (sm) sm->wpa_key_mgmt = WpaKeyMgmtSet();
}

int wpa_auth_sta_associated(WpaAuthenticator* auth, WpaAuthStation* sm) {
    if (!auth || auth->conf.wpa.empty() || !sm) return -1;
    if (sm->started) {
        // Replay counters kept from before the reassociation are forgotten, so replies to those
        // older messages find no match.
        memset(sm->key_replay, 0, sizeof(sm->key_replay));
        sm->ReAuthenticationRequest = true;
        return wpa_sm_step(sm);
    }
    wpa_auth_logger(auth, sm->addr, WPA_LOG_DEBUG, "start authentication");
    if (start_machine(sm) == 1) return 1;
    return wpa_sm_step(sm);
}

int wpa_auth_sm_event(WpaAuthStation* sm, WpaAuthEvent event) {
    if (!sm) return -1;
    wpa_auth_vlogger(sm->wpa_auth, sm->addr, WPA_LOG_DEBUG, "event %d notification", int(event));
    switch (event) {
    case WPA_AUTH:
    case WPA_ASSOC:
    case WPA_ASSOC_FT:
        break;
    case WPA_DISASSOC:
    case WPA_DEAUTH:
        sm->DeauthenticationRequest = true;
        break;
    case WPA_REAUTH:
    case WPA_REAUTH_EAPOL:
        if (!sm->started) {
            // A station that re-associated before its machine started gets a fresh start.
            if (start_machine(sm) == 1) return 1;
            break;
        }
        // A group key update still open for this station is closed first, and PtkGroupInit asks
        // its group machine to start over.
        if (sm->GUpdateStationKeys) {
            wpa_group_update_sta_done(sm);
            sm->PtkGroupInit = true;
        }
        sm->ReAuthenticationRequest = true;
        break;
    }
    // Reached by association events too, though they set no request. WPA_REAUTH_EAPOL drops only
    // the PTK held here: the installed key and the rekey timer stay, since wpa_remove_ptk is
    // skipped.
    sm->PTK_valid = false;
    os_wipe(&sm->PTK, sizeof(sm->PTK));
    if (event != WPA_REAUTH_EAPOL) wpa_remove_ptk(sm);
    if (sm->step.in_step_loop) {
        sm->changed = true; // the running loop takes the event
        return 0;
    }
    return wpa_sm_step(sm);
}

void wpa_auth_notify_eapol_change(WpaAuthenticator* auth, WpaAuthStation* sm) {
    if (!auth || !sm) return;
    // The zero delay moves the step out of the caller's stack, and removing the earlier timer
    // folds several notifications into one step.
    eloop_remove_timeouts(wpa_sm_call_step, auth, sm);
    eloop_add_timeout(0, 0, wpa_sm_call_step, auth, sm);
}

void wpa_remove_ptk(WpaAuthStation* sm) {
    sm->PTK_valid = false;
    os_wipe(&sm->PTK, sizeof(sm->PTK));
    wpa_auth_set_key(sm->wpa_auth, 0, KeyAlg::None, sm->addr, 0, nullptr, 0);
    sm->pairwise_set = false;
    eloop_remove_timeouts(wpa_rekey_ptk, sm->wpa_auth, sm);
}

void wpa_auth_sta_remove_ptk(WpaAuthStation* sm) {
    if (sm) wpa_remove_ptk(sm);
}

// Only sets the request; the caller has to step the machine, as wpa_rekey_ptk does.
void wpa_request_new_ptk(WpaAuthStation* sm) {
    sm->PTK_valid = false;
    sm->PTKRequest = true;
}

void wpa_rekey_ptk(void* context1, void* context2) {
    auto* auth = static_cast<WpaAuthenticator*>(context1);
    auto* sm = static_cast<WpaAuthStation*>(context2);
    wpa_auth_logger(auth, sm->addr, WPA_LOG_DEBUG, "rekeying PTK");
    wpa_request_new_ptk(sm);
    wpa_sm_step(sm);
}

void wpa_send_eapol_timeout(void* context1, void* context2) {
    auto* auth = static_cast<WpaAuthenticator*>(context1);
    auto* sm = static_cast<WpaAuthStation*>(context2);
    // Cleared before the step, so that a value set while stepping is kept. The step may also
    // release the station, so nothing reads it afterwards.
    sm->pending_1_of_4_timeout = false;
    wpa_auth_logger(auth, sm->addr, WPA_LOG_DEBUG, "EAPOL-Key timeout");
    sm->TimeoutEvt = true;
    wpa_sm_step(sm);
}

void wpa_auth_eapol_tx_status(WpaAuthenticator* auth, WpaAuthStation* sm, int ack) {
    if (!auth || !sm) return;
    if (!sm->pending_1_of_4_timeout || !ack) return;
    // Message 1/4 arrived: give the station the time of a later retransmission to answer.
    eloop_remove_timeouts(wpa_send_eapol_timeout, auth, sm);
    eloop_add_timeout(1, 0, wpa_send_eapol_timeout, auth, sm);
}

int wpa_auth_sta_mib_text(const WpaAuthStation* sm, char* buffer, size_t size) {
    if (!sm || sm->pairwise.empty() || !buffer) return 0;
    const WpaProtoSet proto = sm->wpa == WPA_VERSION_WPA2 ? WpaProtoSet(WpaProto::Rsn)
                                                          : WpaProtoSet(WpaProto::Wpa);
    // The selector is printed byte by byte: 0x000fac04 becomes 00-0f-ac-4.
    const uint32_t suite = rsn_cipher_to_selector(proto, sm->pairwise);
    int n = snprintf(buffer, size,
                     "dot11RSNAStatsSTAAddress=%02x:%02x:%02x:%02x:%02x:%02x\n"
                     "dot11RSNAStatsVersion=1\n"
                     "dot11RSNAStatsSelectedPairwiseCipher=%02x-%02x-%02x-%d\n"
                     "dot11RSNAStatsTKIPLocalMICFailures=%u\n"
                     "dot11RSNAStatsTKIPRemoteMICFailures=%u\n",
                     sm->addr[0], sm->addr[1], sm->addr[2], sm->addr[3], sm->addr[4], sm->addr[5],
                     unsigned(suite >> 24), unsigned(suite >> 16 & 0xff),
                     unsigned(suite >> 8 & 0xff), int(suite & 0xff),
                     sm->dot11RSNAStatsTKIPLocalMICFailures,
                     sm->dot11RSNAStatsTKIPRemoteMICFailures);
    if (n < 0 || size_t(n) >= size) return 0;
    int more = snprintf(buffer + n, size - size_t(n), "apWPAPTKState=%d\napWPAPTKGroupState=%d\n",
                        int(sm->wpa_ptk_state), int(sm->wpa_ptk_group_state));
    // If the state lines do not fit, the text is cut back to the complete first part; if that part
    // did not fit either, the result was already 0.
    if (more < 0 || size_t(more) >= size - size_t(n)) {
        buffer[n] = '\0';
        return n;
    }
    return n + more;
}

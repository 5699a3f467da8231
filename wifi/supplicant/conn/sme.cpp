/*
 * Connects by sending the driver separate authentication and association requests. A radio work
 * prepares the attempt, builds the association elements into iface->sme and sends the
 * authentication; the answer then leads to the association, which reads them back from there. One
 * timer guards each of the two requests and is meaningful only in the matching wpa_state. Failures
 * are counted against pending_bssid, so that address must stay in place until the count is done.
 * An algorithm refused with status 13 can start another attempt with a fallback, but only after
 * the running connect work has ended.
 */
#include "wifi/supplicant/conn/sme.h"

#include "wifi/drivers/assoc_params.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/helpers/text/text_escape.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/supplicant/conn/assoc.h"
#include "wifi/supplicant/conn/assoc_events.h"
#include "wifi/supplicant/conn/conn_state.h"
#include "wifi/supplicant/conn/eapol_glue.h"
#include "wifi/supplicant/conn/network_control.h"
#include "wifi/supplicant/conn/supp_keys.h"
#include "wifi/supplicant/notify.h"
#include "wifi/supplicant/p2p_hooks.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr uint16_t STATUS_ALG_NOT_SUPPORTED = 13;
// Algorithm numbers as carried in the Authentication frame, distinct from the AUTH_ALG_ values
// that go to the driver.
constexpr uint16_t WLAN_AUTH_OPEN = 0;
constexpr uint16_t WLAN_AUTH_SHARED_KEY = 1;

// The algorithm a status-13 refusal of the frame's algorithm falls back to, or 0.
int fallback_alg(uint16_t auth_type) {
    // The fallback moves one step per refusal: open leads to shared key, shared key to LEAP, and
    // other numbers end the chain.
    if (auth_type == WLAN_AUTH_OPEN) return AUTH_ALG_SHARED_KEY;
    if (auth_type == WLAN_AUTH_SHARED_KEY) return AUTH_ALG_LEAP;
    return 0;
}

// The failure of the running attempt with the pending BSSID.
void attempt_failed(SuppIface* iface) {
    // The address is used here, so callers clear pending_bssid only after this function returns.
    supp_connection_failed(iface, iface->pending_bssid);
    supp_state_set(iface, WpaState::Disconnected);
}

// Fills the Authentication request of the work's BSS and network.
void fill_auth(const BssEntry* bss, const NetworkBlock* network, int auth_alg,
               AuthParams* params) {
    // The request borrows the address, SSID and keys from the BSS entry and the network, so both
    // must outlive the driver call.
    params->freq = bss->freq;
    params->bssid = bss->bssid;
    params->ssid = bss->ssid;
    params->ssid_len = bss->ssid_len;
    params->auth_alg = auth_alg;
    for (int i = 0; i < NUM_WEP_KEYS; ++i) {
        if (network->wep_key_len[i]) params->wep_key[i] = network->wep_key[i];
        params->wep_key_len[i] = network->wep_key_len[i];
    }
    params->wep_tx_keyidx = network->wep_tx_keyidx;
    params->p2p = network->p2p_group;
}

// Makes the network current for the attempt, with its key machine and EAPOL settings.
void take_network(SuppIface* iface, NetworkBlock* network) {
    NetworkBlock* old = iface->current_ssid;
    iface->current_ssid = network;
    supp_wpa_net_config(iface, network);
    supp_eapol_start_config(iface, network);
    // Listeners are told last, when the key machine and EAPOL already have the new settings, and
    // not at all for a retry with the same network.
    if (old != network) notify_network_changed(iface);
}

// The own element of the request as the key machine's own element, and the protocol it
// names.
void own_element_to_key_machine(SuppIface* iface) {
    SmeState& sme = iface->sme;
    ParsedElements elements{};
    // Without elements, or when parsing fails, the result is reset to empty, so nothing half
    // parsed reaches the key machine.
    if (sme.assoc_req_ie_len == 0 ||
        ieee80211_elements_parse(sme.assoc_req_ie, sme.assoc_req_ie_len, &elements) ==
            PARSE_FAILED)
        elements = ParsedElements{};
    const uint8_t* body = nullptr;
    size_t length = 0;
    // RSN takes precedence over WPA, and WPA over OSEN. With none of them wpa_proto keeps its
    // earlier value and the key machine's own element is cleared.
    if (elements.rsn_ie) {
        iface->wpa_proto = WpaProto::Rsn;
        body = elements.rsn_ie;
        length = elements.rsn_ie_len;
    } else if (elements.wpa_ie) {
        iface->wpa_proto = WpaProto::Wpa;
        body = elements.wpa_ie;
        length = elements.wpa_ie_len;
    } else if (elements.osen) {
        iface->wpa_proto = WpaProto::Osen;
        body = elements.osen;
        length = elements.osen_len;
    }
    // The parser points at the body behind the two-byte header of ID and length, while the key
    // machine wants the whole element. A body of 20 bytes is passed as 22, starting two bytes
    // earlier.
    if (body)
        wpa_keysm_set_own_ie(iface->wpa, body - 2, length + 2);
    else
        wpa_keysm_set_own_ie(iface->wpa, nullptr, 0);
}

} // namespace

// Does nothing while a connect work is running, so an attempt under way must be finished first.
// Attempts still waiting are replaced by the new one.
void sme_connect_queue(SuppIface* iface, BssEntry* bss, NetworkBlock* network) {
    if (!bss || !network || iface->connect_work) return;
    radio_work_remove_all(iface, SME_CONNECT_WORK_TYPE, 0);
    scan_abort_running(iface);
    auto* work = new (std::nothrow) ConnectWork{CONNECT_WORK_SME, bss, network};
    if (!work) return;
    // Once accepted, the radio work owns the ConnectWork and the deinit branch of sme_connect_work
    // deletes it. When refused it is still owned here.
    if (radio_work_add(iface, unsigned(bss->freq), SME_CONNECT_WORK_TYPE, 1, sme_connect_work,
                       work) < 0)
        delete work;
}

// Called either to start the attempt or, with deinit, to release it. After a request has gone to
// the driver the function returns with the work still active, holding the radio until the attempt
// ends; the failure exits finish it themselves.
void sme_connect_work(RadioWork* radio_work, int deinit) {
    SuppIface* iface = radio_work->iface;
    auto* work = static_cast<ConnectWork*>(radio_work->ctx);
    if (deinit) {
        // A work that never started was not stored in connect_work, so the pointer is left alone
        // then.
        if (radio_work->started) iface->connect_work = nullptr;
        delete work;
        return;
    }
    iface->connect_work = radio_work;
    BssEntry* bss = work->bss;
    NetworkBlock* network = work->ssid;
    SmeState& sme = iface->sme;
    // A fallback algorithm applies to this retry only.
    int retry_alg = sme.auth_alg_retry;
    sme.auth_alg_retry = 0;
    // The work may have waited in the queue, so BSS and network are checked again. The removed
    // flag is tested first, which keeps a vanished BSS entry from being examined.
    if ((work->flags & CONNECT_WORK_BSS_REMOVED) || !supp_bss_ssid_valid(iface, bss, network) ||
        supp_network_unusable(iface, network)) {
        supp_connect_work_done(iface);
        return;
    }
    if (!bss) {
        event_msg(iface, MSG_ERROR, "SME: No scan result available for the network");
        supp_connect_work_done(iface);
        return;
    }
    bool skip_auth = iface->conf->reassoc_same_bss_optim && iface->reassoc_same_bss;
    iface->current_bss = bss;
    iface->reassociate = 0;
    // Must run before the SSID is copied below, while sme still holds that of the last attempt. A
    // previous BSSID is of use only for reassociating within the same network name.
    if (bss->ssid_len != sme.ssid_len || memcmp(bss->ssid, sme.ssid, bss->ssid_len) != 0)
        sme.prev_bssid_set = 0;
    sme.freq = bss->freq;
    memcpy(sme.ssid, bss->ssid, bss->ssid_len);
    sme.ssid_len = bss->ssid_len;
    int auth_alg = retry_alg ? retry_alg : supp_assoc_auth_alg(network);
    AuthParams params;
    fill_auth(bss, network, auth_alg, &params);
    // During an attempt the address lives in pending_bssid and bssid is zero. Listeners hear of it
    // only if there was an address to lose.
    bool had_bssid = !mac_is_zero(iface->bssid);
    memset(iface->bssid, 0, 6);
    memcpy(iface->pending_bssid, bss->bssid, 6);
    if (had_bssid) notify_bssid_changed(iface);

    // The length goes in as the buffer's capacity and comes back as the bytes used. On failure it
    // is set to zero so that the capacity is not later taken for valid elements.
    sme.assoc_req_ie_len = sizeof sme.assoc_req_ie;
    int wps_mode = WPS_MODE_NONE;
    if (supp_assoc_ies_build(iface, bss, network, 1, sme.assoc_req_ie, &sme.assoc_req_ie_len,
                             &wps_mode) < 0) {
        sme.assoc_req_ie_len = 0;
        supp_connect_work_done(iface);
        return;
    }
    scan_sched_cancel(iface);
    scan_request_cancel(iface);
    event_msg(iface, MSG_INFO,
              "SME: Trying to authenticate with " MAC_FMT " (SSID='%s' freq=%d MHz)",
              MAC_ARGS(bss->bssid), ssid_to_text(bss->ssid, bss->ssid_len), bss->freq);
    supp_clear_keys(iface, bss->bssid);
    // Entered before the request is sent, because sme_on_auth drops answers that arrive in another
    // state.
    supp_state_set(iface, WpaState::Authenticating);
    take_network(iface, network);

    bool resolved = true;
    // With fewer than two concurrent channels, a shared frequency that differs from the BSS's is a
    // conflict. For example, with 2412 in use and a BSS at 5180 the P2P hook decides, and a
    // negative answer fails the attempt.
    if (iface->num_multichan_concurrent < 2) {
        int freqs[1] = {};
        int n = radio_shared_freqs(iface, freqs, 1);
        if (n > 0 && freqs[0] > 0 && freqs[0] != bss->freq)
            resolved = supp_p2p().resolve_freq_conflict(iface, bss->freq, network) >= 0;
    }
    // Reassociating to the same BSS goes straight to the association, with the elements built
    // above and no authentication timer.
    if (resolved && skip_auth) {
        event_msg(iface, MSG_DEBUG, "SME: Skip authentication step on reassoc-to-same-BSS");
        sme_assoc_request(iface, network->mode, bss->bssid, 0);
        return;
    }
    if (resolved) {
        sme.auth_alg = auth_alg;
        if (iface->driver->auth_send && iface->driver->auth_send(iface->drv_priv, &params) >= 0) {
            // The old timer is removed first so that one timer at most is pending and the full
            // time runs from this request.
            eloop_remove_timeouts(sme_auth_timeout, iface, nullptr);
            eloop_add_timeout(SME_AUTH_TIMEOUT_SECONDS, 0, sme_auth_timeout, iface, nullptr);
            return;
        }
        event_msg(iface, MSG_INFO, "SME: Authentication request to the driver failed");
    }
    // Reached for an unresolved channel conflict as well as for a request that the driver lacks or
    // refuses.
    supp_connection_failed(iface, bss->bssid);
    supp_mark_disassoc(iface);
    supp_connect_work_done(iface);
}

// Answers are accepted only in the Authenticating state and from the pending address, so a late
// frame of an earlier attempt changes nothing.
void sme_on_auth(SuppIface* iface, const driver_event::Auth* auth) {
    if (!iface->current_ssid || iface->wpa_state != WpaState::Authenticating ||
        memcmp(auth->peer, iface->pending_bssid, 6) != 0)
        return;
    eloop_remove_timeouts(sme_auth_timeout, iface, nullptr);
    if (auth->status_code == 0) {
        sme_assoc_request(iface, iface->current_ssid->mode, auth->peer, auth->auth_type);
        return;
    }
    // The elements as hex; a rejection without elements reads "ie=".
    size_t ies_length = auth->ies ? auth->ies_len : 0;
    // Two digits per byte and the terminator: 3 bytes of elements need 7 characters. If the
    // allocation fails the event is still sent, with empty elements.
    char* ies = static_cast<char*>(malloc(2 * ies_length + 1));
    if (ies) {
        ies[0] = '\0';
        hex_to_text(ies, 2 * ies_length + 1, auth->ies, ies_length);
    }
    event_msg(iface, MSG_INFO,
              "CTRL-EVENT-AUTH-REJECT " MAC_FMT
              " auth_type=%u auth_transaction=%u status_code=%u ie=%s",
              MAC_ARGS(auth->peer), unsigned(auth->auth_type), unsigned(auth->auth_transaction),
              unsigned(auth->status_code), ies ? ies : "");
    free(ies);
    // Plain numbers: the frame's algorithm number against the attempt's algorithm bits.
    int next = fallback_alg(auth->auth_type);
    // A retry needs status 13 and a next algorithm. An open attempt refused with 13 goes on to
    // shared key, while another status ends the attempt.
    if (auth->status_code != STATUS_ALG_NOT_SUPPORTED ||
        int(auth->auth_type) == iface->sme.auth_alg || iface->sme.auth_alg == AUTH_ALG_LEAP ||
        next == 0) {
        attempt_failed(iface);
        return;
    }
    // The order matters: sme_connect_queue ignores requests while connect_work is set, so the old
    // work ends first. The retry algorithm must be in place before supp_associate, since the new
    // work reads it once and resets it.
    supp_connect_work_done(iface);
    iface->sme.auth_alg_retry = next;
    supp_associate(iface, iface->current_bss, iface->current_ssid);
}

// Takes SSID, frequency and elements from iface->sme as the connect work left them, not from the
// BSS entry. A failed request counts as a failed attempt and clears the pending address.
void sme_assoc_request(SuppIface* iface, int mode, const uint8_t* bssid, int) {
    SmeState& sme = iface->sme;
    AssocParams params;
    params.bssid = bssid;
    params.ssid = sme.ssid;
    params.ssid_len = sme.ssid_len;
    params.freq.freq = sme.freq;
    params.bg_scan_period = iface->current_ssid ? iface->current_ssid->bg_scan_period : -1;
    if (sme.assoc_req_ie_len) {
        params.wpa_ie = sme.assoc_req_ie;
        params.wpa_ie_len = sme.assoc_req_ie_len;
    }
    params.pairwise_suite = assoc_one_of(iface->pairwise_cipher);
    params.group_suite = assoc_one_of(iface->group_cipher);
    params.key_mgmt_suite = assoc_one_of(iface->key_mgmt);
    params.wpa_proto = iface->wpa_proto;
    params.mode = mode;
    params.mgmt_frame_protection = sme.mfp;
    params.rrm_used = sme.rrm_used;
    // Giving the driver the previous address makes the request a reassociation.
    if (sme.prev_bssid_set) params.prev_bssid = sme.prev_bssid;
    event_msg(iface, MSG_INFO, "Trying to associate with " MAC_FMT " (SSID='%s' freq=%d MHz)",
              MAC_ARGS(bssid), ssid_to_text(sme.ssid, sme.ssid_len), sme.freq);
    supp_state_set(iface, WpaState::Associating);
    own_element_to_key_machine(iface);
    // Assigned again because own_element_to_key_machine may have changed the protocol to the one
    // named in the request.
    params.wpa_proto = iface->wpa_proto;
    params.p2p = iface->current_ssid && iface->current_ssid->p2p_group;
    params.uapsd = iface->p2pdev && iface->p2pdev->set_uapsd ? iface->p2pdev->uapsd : -1;
    if (iface->driver->start_association &&
        iface->driver->start_association(iface->drv_priv, &params) >= 0) {
        eloop_remove_timeouts(sme_assoc_timeout, iface, nullptr);
        eloop_add_timeout(SME_ASSOC_TIMEOUT_SECONDS, 0, sme_assoc_timeout, iface, nullptr);
        return;
    }
    event_msg(iface, MSG_INFO, "SME: Association request to the driver failed");
    attempt_failed(iface);
    memset(iface->pending_bssid, 0, 6);
}

// Common end of timed-out and rejected attempts. A failing deauthentication is only logged, and
// the cleanup goes on. The failure is counted before pending_bssid is cleared.
void sme_abort_connection(SuppIface* iface) {
    bool had_bssid = !mac_is_zero(iface->bssid);
    if (!iface->driver->send_deauth ||
        iface->driver->send_deauth(iface->drv_priv, iface->pending_bssid,
                                   WLAN_REASON_DEAUTH_LEAVING) < 0)
        event_msg(iface, MSG_INFO, "SME: Deauth request to the driver failed");
    iface->sme.prev_bssid_set = 0;
    attempt_failed(iface);
    memset(iface->bssid, 0, 6);
    memset(iface->pending_bssid, 0, 6);
    if (had_bssid) notify_bssid_changed(iface);
}

void sme_auth_timeout(void* context, void*) {
    auto* iface = static_cast<SuppIface*>(context);
    // A timer that fires after the state has moved on must not abort what came next.
    if (iface->wpa_state != WpaState::Authenticating) return;
    event_msg(iface, MSG_DEBUG, "SME: Authentication timeout");
    sme_abort_connection(iface);
}

void sme_assoc_timeout(void* context, void*) {
    auto* iface = static_cast<SuppIface*>(context);
    if (iface->wpa_state != WpaState::Associating) return;
    event_msg(iface, MSG_DEBUG, "SME: Association timeout");
    sme_abort_connection(iface);
}

void sme_on_assoc_reject(SuppIface* iface) {
    eloop_remove_timeouts(sme_assoc_timeout, iface, nullptr);
    sme_abort_connection(iface);
}

// For a timeout reported by the driver. Unlike sme_auth_timeout it sends no deauthentication and
// leaves the state handling to supp_mark_disassoc.
void sme_on_auth_timed_out(SuppIface* iface) {
    supp_connection_failed(iface, iface->pending_bssid);
    supp_mark_disassoc(iface);
}

void sme_on_assoc_timed_out(SuppIface* iface) {
    supp_connection_failed(iface, iface->pending_bssid);
    supp_mark_disassoc(iface);
}

void sme_on_disassoc(SuppIface* iface) {
    // The driver may otherwise stay authenticated with the previous AP.
    if (iface->sme.prev_bssid_set && iface->driver->send_deauth)
        iface->driver->send_deauth(iface->drv_priv, iface->sme.prev_bssid,
                                   WLAN_REASON_DEAUTH_LEAVING);
}

// Puts back the state and the address that sme_on_auth requires, so the next frame of the exchange
// is accepted, and gives it a full new timeout.
void sme_keep_authenticating(SuppIface* iface, const uint8_t* pending_bssid) {
    supp_state_set(iface, WpaState::Authenticating);
    memcpy(iface->pending_bssid, pending_bssid, 6);
    eloop_remove_timeouts(sme_auth_timeout, iface, nullptr);
    eloop_add_timeout(SME_AUTH_TIMEOUT_SECONDS, 0, sme_auth_timeout, iface, nullptr);
}

// Expects wpa_state to hold the new state already. Each timer survives only in its own state, so
// moving from Authenticating to Associating stops the first one.
void sme_on_state_change(SuppIface* iface) {
    if (iface->wpa_state != WpaState::Associating)
        eloop_remove_timeouts(sme_assoc_timeout, iface, nullptr);
    if (iface->wpa_state != WpaState::Authenticating)
        eloop_remove_timeouts(sme_auth_timeout, iface, nullptr);
}

void sme_forget_prev_bssid(SuppIface* iface) {
    iface->sme.prev_bssid_set = 0;
}

// The timers carry the interface as their context, so they must be gone before it is freed.
// Resetting the pointer after the free makes a repeated call harmless.
void sme_teardown(SuppIface* iface) {
    SmeState& sme = iface->sme;
    free(sme.ft_ies);
    sme.ft_ies = nullptr;
    sme.ft_ies_len = 0;
    sme.prev_bssid_set = 0;
    eloop_remove_timeouts(sme_assoc_timeout, iface, nullptr);
    eloop_remove_timeouts(sme_auth_timeout, iface, nullptr);
    eloop_remove_timeouts(sme_obss_scan_tick, iface, nullptr);
}

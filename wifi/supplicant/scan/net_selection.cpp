// Network selection: a completed scan's processing, picking a BSS by priority group and sort
// order, the roaming rules, the connection, the reuse of recent results, the temporary
// disable and its timer, and the current-BSS lookup.
#include "wifi/supplicant/scan/net_selection.h"

#include "wifi/crypto/entropy.h"
#include "wifi/drivers/driver_capa_text.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/security/pmksa/rsn_preauth.h"
#include "wifi/supplicant/ap_mode/ap_mode.h"
#include "wifi/supplicant/conn/assoc.h"
#include "wifi/supplicant/conn/assoc_events.h"
#include "wifi/supplicant/conn/blacklist.h"
#include "wifi/supplicant/conn/conn_state.h"
#include "wifi/supplicant/conn/network_control.h"
#include "wifi/supplicant/notify.h"
#include "wifi/supplicant/p2p_hooks.h"
#include "wifi/supplicant/scan/bgscan.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/supplicant/wps/wsc_scan.h"
#include "wifi/supplicant/wps/wsc_sta_start.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// A completed scan enters supp_scan_results_event, which drops results meant for a handler, an
// access point, an external request or a connection attempt under way and passes the rest to
// supp_select_and_connect. That picks through supp_pick_network, pick_once and select_bss, asks
// supp_roam_wanted when the pick belongs to the network already joined, and connects through
// supp_connect_bss. Without a pick it tries a network that needs no scan, then a short P2P or WPS
// wait, then a scheduled scan or a retry. Reuse of recent results and the re-enable timer enter
// the same selection, which reads last_scan_bss and not the scan results themselves.
constexpr int ENTROPY_RESULTS = 10;
constexpr int RECENT_SECONDS = 5;
// In kbit/s, and to be exceeded: from an estimate of 10000, a BSS at 15000 does not qualify by
// this rule and one at 15001 does.
constexpr unsigned int ROAM_THROUGHPUT_GAIN = 5000;
constexpr int P2P_RETRY_US = 250000;
constexpr int WPS_RETRY_US = 500000;

// Takes over the results: the caller must not read them afterwards. The radio work is ended only
// for the interface's own scan, and only if one is still recorded.
void finish_scan_work(SuppIface* iface, ScanResults* results, int own_request) {
    scan_results_free(results);
    if (own_request && iface->scan_work) radio_work_finish(iface->scan_work);
}

void feed_entropy(const ScanResults* results) {
    for (size_t i = 0; i < results->num && i < size_t(ENTROPY_RESULTS); ++i) {
        const ScanResult* result = results->res[i];
        // The casts keep the low byte of each measurement, the part that varies most between
        // scans; a level of -50 contributes 206.
        uint8_t bytes[5] = {result->bssid[5], uint8_t(result->qual), uint8_t(result->noise),
                            uint8_t(result->level), uint8_t(result->tsf)};
        entropy_add_event(bytes, sizeof bytes);
    }
}

// The BSS of the last scan tried in order against one group (first: its first network).
BssEntry* select_bss(SuppIface* iface, NetworkBlock* first, int only_first,
                     NetworkBlock** network) {
    // The BSS loop is the outer one, so the sort order of the BSSes outweighs the order of
    // networks in the group: if the first BSS matches the group's second network, that pair wins
    // even when a later BSS matches the first network.
    for (size_t i = 0; i < iface->last_scan_bss_used; ++i) {
        BssEntry* bss = iface->last_scan_bss[i];
        if (NetworkBlock* found = supp_bss_match_network(iface, i, bss, first, only_first)) {
            *network = found;
            return bss;
        }
    }
    return nullptr;
}

BssEntry* pick_once(SuppIface* iface, NetworkBlock* next, NetworkBlock** network) {
    SuppConfig* conf = iface->conf;
    for (size_t group = 0; group < conf->num_prio; ++group) {
        NetworkBlock* first = conf->pssid[group];
        // The requested network gets its turn only when its own priority group is reached, so a
        // BSS matching an earlier group still wins. If it finds no BSS, the whole group is tried
        // as usual.
        if (next && next->priority == first->priority) {
            if (BssEntry* bss = select_bss(iface, next, 1, network)) return bss;
        }
        if (BssEntry* bss = select_bss(iface, first, 0, network)) return bss;
    }
    return nullptr;
}

// Compares addresses only and never reads through wanted, so it can be asked about a pointer whose
// network may have left the configuration.
bool network_listed(SuppIface* iface, const NetworkBlock* wanted) {
    for (NetworkBlock* network = iface->conf->ssid; network; network = network->next)
        if (network == wanted) return true;
    return false;
}

void offer_preauth(SuppIface* iface, int new_scan) {
    if (new_scan) supp_preauth_candidates_from_bss(iface);
}

// Networks in IBSS, access-point or mesh mode can be set up without a scan.
NetworkBlock* network_without_scan(SuppIface* iface) {
    SuppConfig* conf = iface->conf;
    for (size_t group = 0; group < conf->num_prio; ++group) {
        for (NetworkBlock* network = conf->pssid[group]; network; network = network->pnext) {
            if (supp_network_unusable(iface, network)) continue;
            if (network->mode == NETWORK_MODE_IBSS || network->mode == NETWORK_MODE_AP ||
                network->mode == NETWORK_MODE_MESH)
                return network;
        }
    }
    return nullptr;
}

// The minimum signal difference (dB) that makes a roam worth it from a current level.
int min_roam_difference(int current_level, bool to_5ghz) {
    // The weaker the current signal, the smaller the gain asked for: -60 needs 5 dB, -82 needs 2
    // and -88 needs 1. The bounds are strict, so -85 still counts as the 2 dB step. A level that
    // is not negative keeps the default of 2.
    int minimum = 2;
    if (current_level < 0) {
        if (current_level < -85)
            minimum = 1;
        else if (current_level < -80)
            minimum = 2;
        else if (current_level < -75)
            minimum = 3;
        else if (current_level < -70)
            minimum = 4;
        else
            minimum = 5;
    }
    // Moving up to 5 GHz takes 2 dB off without going below zero: 5 becomes 3, while 2 and 1
    // become 0.
    if (to_5ghz) minimum = minimum > 2 ? minimum - 2 : 0;
    return minimum;
}

} // namespace

// The rules run in order and the first that applies decides, so moving one changes the outcome.
// The caller must have a current network, since its SSID is read at once.
int supp_roam_wanted(SuppIface* iface, BssEntry* selected) {
    NetworkBlock* network = iface->current_ssid;
    BssEntry* current = wpa_bss_find(iface, iface->bssid, network->ssid, network->ssid_len);
    if (!current) current = wpa_bss_find_by_bssid(iface, iface->bssid);
    // With no entry for the current BSS there is nothing to compare with, so the selected one
    // wins.
    if (!current) return 1;
    if (current == selected) return 0;
    // The current BSS was missing from a later update that did contain the selected one, so its
    // stored level is stale and signal is not compared.
    if (selected->last_update_idx > current->last_update_idx) return 1;
    if (network->bssid_set && memcmp(selected->bssid, network->bssid, 6) == 0) return 1;
    // Checked before the signal rules, so a clearly faster BSS is taken even when it is weaker.
    if (selected->est_throughput > current->est_throughput + ROAM_THROUGHPUT_GAIN) return 1;
    bool to_5ghz = selected->freq > 4000 && current->freq < 4000;
    // A weaker BSS is refused, with 2 dB of tolerance towards 5 GHz: from -60, a 5 GHz BSS at -62
    // goes on to the next rule and one at -63 is refused.
    if (current->level < 0 && current->level > selected->level + (to_5ghz ? 2 : 0)) return 0;
    int minimum = min_roam_difference(current->level, to_5ghz);
    return abs(current->level - selected->level) < minimum ? 0 : 1;
}

int supp_scan_results_event(SuppIface* iface, const driver_event::ScanInfo* info,
                            int own_request) {
    // Comes before every early return, so a failed fetch does not leave the interface marked as
    // scanning.
    supp_scanning_set(iface, 0);
    bool external = info && info->external_scan;
    ScanResults* results = scan_results_get(iface, info, 1);
    if (!results) {
        // The own scan's work ends in every case: a work left running would hold the radio.
        bool retry = !(iface->conf->ap_scan == 2 || iface->ap_iface ||
                       iface->scan_res_handler == scan_only_results_handler || !own_request ||
                       external);
        // Tries again after one second, but only for the interface's own scan when its results
        // would have led to selection here.
        if (retry) supp_scan_retry(iface, 1, 0);
        if (own_request && !external && iface->scan_work) radio_work_finish(iface->scan_work);
        return -1;
    }
    feed_entropy(results);
    if (own_request && iface->scan_res_handler && !external) {
        auto handler = iface->scan_res_handler;
        // The handler serves one scan. It is cleared before the call so that a handler installed
        // during the call for a following scan is not wiped out. The results are freed right after
        // it returns, so it must not keep them.
        iface->scan_res_handler = nullptr;
        handler(iface, results);
        finish_scan_work(iface, results, own_request);
        return -2;
    }
    if (iface->ap_iface) {
        apmode_scan_results(iface);
        event_msg_ctrl(iface, MSG_INFO, "CTRL-EVENT-SCAN-RESULTS ");
        finish_scan_work(iface, results, own_request);
        return 0;
    }
    scan_results_announce(iface, own_request && !external);
    // An external scan's results are announced but start no connection, and the radio work of the
    // interface's own scan is left alone.
    if (external) {
        scan_results_free(results);
        return 0;
    }
    // With ap_scan 2 the results go no further, unless a WPS search needs them to find its access
    // point.
    if (sme_proc_obss_scan(iface, results) == 1 ||
        (iface->conf->ap_scan == 2 && !wsc_sta_searching(iface))) {
        finish_scan_work(iface, results, own_request);
        return 0;
    }
    if (iface->disconnected) {
        supp_state_set(iface, WpaState::Disconnected);
        finish_scan_work(iface, results, own_request);
        return 0;
    }
    // The background scan module may consume the results by returning 1. It is not asked when the
    // driver selects the BSS itself.
    if (!iface->drv_flags.has(DriverFlag::BssSelection) &&
        bgscan_scan_results(iface, results) == 1) {
        finish_scan_work(iface, results, own_request);
        return 0;
    }
    wsc_sta_update_ap_table(iface, results);
    // A join or key handshake is in progress, and a new selection could break it off. The test
    // relies on the order of the WpaState values; states on either side of the range go on to
    // selection.
    if (iface->wpa_state >= WpaState::Authenticating &&
        iface->wpa_state <= WpaState::GroupHandshake) {
        finish_scan_work(iface, results, own_request);
        return 0;
    }
    // The results are released before selection, which may end with 2 and the interface gone, so
    // nothing here touches the interface after that call.
    finish_scan_work(iface, results, own_request);
    return supp_select_and_connect(iface, 1, own_request);
}

int supp_select_and_connect(SuppIface* iface, int new_scan, int own_request) {
    bool any_usable = false;
    bool any_candidate = false;
    int smallest = INT_MAX;
    for (NetworkBlock* network = iface->conf->ssid; network && !any_usable;
         network = network->next) {
        if (network->disabled) continue;
        any_candidate = true;
        // Asking also lifts a disable whose time is over, so this loop can make a network usable
        // again.
        int remaining = network_disabled_remaining(iface, network);
        if (remaining == 0)
            any_usable = true;
        else if (remaining < smallest)
            smallest = remaining;
    }
    if (any_candidate && !any_usable) {
        // Only one timer stays armed, for the network that returns first: with 12 s and 7 s left
        // it fires after 7 s. Removing the old one first prevents duplicates.
        eloop_remove_timeouts(supp_network_reenabled_handler, iface, nullptr);
        eloop_add_timeout(unsigned(smallest), 0, supp_network_reenabled_handler, iface, nullptr);
        return 0;
    }
    if (iface->p2p_mgmt) return 0;

    NetworkBlock* network = nullptr;
    if (BssEntry* selected = supp_pick_network(iface, &network)) {
        // The roaming rules matter only when the interface is at least associated, the pick is of
        // the same network and no reassociation was asked for; otherwise it connects directly.
        bool connect = iface->reassociate || iface->wpa_state < WpaState::Associated ||
                       !iface->current_ssid || network != iface->current_ssid;
        if (!connect) {
            if (iface->drv_flags.has(DriverFlag::BssSelection) || !supp_roam_wanted(iface, selected)) {
                offer_preauth(iface, new_scan);
                return 0;
            }
        }
        // Changing networks ends the old association first. The flag is set before the call, so
        // that the disconnection is already marked as the interface's own when it takes effect.
        if (network != iface->current_ssid && iface->wpa_state >= WpaState::Authenticating) {
            iface->own_disconnect_req = 1;
            supp_deauthenticate(iface, WLAN_REASON_DEAUTH_LEAVING);
        }
        if (supp_connect_bss(iface, selected, network) < 0) return -1;
        offer_preauth(iface, new_scan);
        return 1;
    }

    // No BSS is passed, as these modes can create the network themselves. The result is 0 although
    // an association was requested.
    if (NetworkBlock* direct = network_without_scan(iface)) {
        supp_associate(iface, nullptr, direct);
        offer_preauth(iface, new_scan);
        return 0;
    }
    // Results of a scan the interface did not ask for schedule no further scans.
    if (!own_request) return 0;
    int join = supp_p2p().join_go_not_found(iface);
    // Must return at once, since the interface may no longer exist.
    if (join == 2) return 2;
    if (join == 1) return 0;
    if (iface->p2p_in_provisioning || iface->show_group_started || iface->p2p_in_invitation) {
        supp_scan_retry(iface, 0, P2P_RETRY_US);
        return 0;
    }
    if (iface->after_wps > 0 || wsc_sta_searching(iface)) {
        supp_scan_retry(iface, 0, WPS_RETRY_US);
        return 0;
    }
    // A scheduled scan is preferred; if it cannot start, an ordinary scan follows after
    // scan_interval seconds. The not-found event is sent in both cases, but not for the P2P and
    // WPS waits above.
    if (sched_scan_run(iface) < 0) supp_scan_retry(iface, iface->scan_interval, 0);
    event_msg_ctrl(iface, MSG_INFO, "CTRL-EVENT-NETWORK-NOT-FOUND ");
    return 0;
}

BssEntry* supp_pick_network(SuppIface* iface, NetworkBlock** network) {
    *network = nullptr;
    if (iface->last_scan_bss_used == 0) return nullptr;
    NetworkBlock* next = iface->next_ssid && network_listed(iface, iface->next_ssid)
                             ? iface->next_ssid
                             : nullptr;
    // The request counts for one selection, whether or not its network is found.
    iface->next_ssid = nullptr;
    BssEntry* selected = nullptr;
    for (;;) {
        selected = pick_once(iface, next, network);
        // A first pass without a match may be due to the blacklist, so it is cleared and the pass
        // repeated. The loop ends because the cleared list is then empty. During countermeasures
        // the list is kept.
        if (selected || !iface->blacklist || iface->countermeasures) break;
        blacklist_clear(iface);
        iface->blacklist_cleared++;
    }
    if (!selected) return nullptr;
    NetworkBlock* chosen = *network;
    // The key is held only in memory and is absent, so it is requested and the pick is withdrawn;
    // the caller goes on as if no BSS had matched.
    if (chosen->mem_only_psk && !chosen->psk_set && !chosen->passphrase && !chosen->ext_psk) {
        notify_network_request(iface, chosen);
        supp_ctrl_req_send(iface, "PSK_PASSPHRASE", chosen);
        *network = nullptr;
        return nullptr;
    }
    return selected;
}

int supp_connect_bss(SuppIface* iface, BssEntry* bss, NetworkBlock* network) {
    if (wsc_sta_pbc_overlap_check(iface, bss, network)) {
        event_msg(iface, MSG_INFO, "WPS-OVERLAP-DETECTED PBC session overlap");
        notify_wps_pbc_overlap(iface);
        if (iface->p2p_group_interface == 2 || iface->p2p_in_provisioning) {
            // Queued with a zero timeout instead of called, so it runs from the event loop after
            // the callers have returned.
            eloop_add_timeout(0, 0, supp_p2p().pbc_overlap_cb, iface, nullptr);
            return -1;
        }
        wsc_sta_note_pbc_overlap(iface);
        wsc_sta_cancel(iface);
        return -1;
    }
    event_msg(iface, MSG_DEBUG,
              "Considering connect request: reassociate: %d  selected: " MAC_FMT
              "  bssid: " MAC_FMT "  pending: " MAC_FMT "  wpa_state: %s  ssid=%p  current_ssid=%p",
              iface->reassociate, MAC_ARGS(bss->bssid), MAC_ARGS(iface->bssid),
              MAC_ARGS(iface->pending_bssid), supp_state_name(int(iface->wpa_state)),
              static_cast<void*>(network), static_cast<void*>(iface->current_ssid));
    if (!iface->reassociate) {
        if (memcmp(bss->bssid, iface->bssid, 6) == 0) return 0;
        if (iface->wpa_state == WpaState::Authenticating ||
            iface->wpa_state == WpaState::Associating) {
            // While joining, a known pending address is compared with the chosen BSS. An all-zero
            // one says nothing, so the network is compared instead.
            if (!mac_is_zero(iface->pending_bssid)
                    ? memcmp(iface->pending_bssid, bss->bssid, 6) == 0
                    : network == iface->current_ssid)
                return 0;
        }
    }
    event_msg(iface, MSG_DEBUG, "Request association with " MAC_FMT, MAC_ARGS(bss->bssid));
    supp_associate(iface, bss, network);
    return 0;
}

int supp_connect_from_recent_scan(SuppIface* iface) {
    if (iface->last_scan_bss_used == 0) return -1;
    OsTime now;
    os_clock_now(&now);
    OsTime age = os_time_diff(now, iface->last_scan_results_time);
    // An age of exactly 5 s is still accepted; one microsecond more is not.
    if (age.sec > RECENT_SECONDS || (age.sec == RECENT_SECONDS && age.usec > 0)) return -1;
    // The results are not new, so no pre-authentication candidates are offered, but a miss may
    // still schedule scans as for an own request.
    return supp_select_and_connect(iface, 0, 1);
}

void supp_scan_retry(SuppIface* iface, int seconds, int microseconds) {
    if (supp_enabled_network_count(iface) == 0) {
        supp_state_set(iface, WpaState::Inactive);
        return;
    }
    iface->scan_for_connection = 1;
    scan_request(iface, seconds, microseconds);
}

void supp_preauth_candidates_from_bss(SuppIface* iface) {
    // Candidates are gathered between begin and process, so a refused begin must skip both the
    // entries and the processing.
    if (!iface->wpa || rsnpreauth_scan_begin(iface->wpa) < 0) return;
    for (BssEntry* bss = iface->bss.head; bss; bss = bss->next) {
        const uint8_t* ssid = wpa_bss_find_ie(bss, EID_SSID);
        const uint8_t* rsn = wpa_bss_find_ie(bss, EID_RSN);
        if (ssid && rsn) rsnpreauth_scan_entry(iface->wpa, bss->bssid, ssid, rsn);
    }
    rsnpreauth_process_candidates(iface->wpa);
}

namespace {

BssEntry* lookup_current(SuppIface* iface, const uint8_t* bssid) {
    NetworkBlock* network = iface->current_ssid;
    if (network && network->ssid_len) {
        if (BssEntry* bss = wpa_bss_find(iface, bssid, network->ssid, network->ssid_len))
            return bss;
    }
    return wpa_bss_find_newest_by_bssid(iface, bssid);
}

} // namespace

BssEntry* supp_bss_for_bssid(SuppIface* iface, const uint8_t* bssid) {
    BssEntry* bss = lookup_current(iface, bssid);
    if (bss) return bss;
    // Reached only when the table has no entry, which spares the driver a query in the usual case.
    // It runs once, so an unknown address cannot loop.
    scan_results_update(iface);
    return lookup_current(iface, bssid);
}

void supp_current_bss_refresh(SuppIface* iface) {
    if (BssEntry* bss = supp_bss_for_bssid(iface, iface->bssid)) iface->current_bss = bss;
}

int network_disabled_remaining(SuppIface* iface, NetworkBlock* network) {
    if (!network || (network->disabled_until.sec == 0 && network->disabled_until.usec == 0))
        return 0;
    OsTime now;
    os_clock_now(&now);
    // Whole seconds are compared, so a positive result is at least 1 and can serve as a timer
    // delay: an end at 105 s asked about at 100 s gives 5. Within the final second the disable is
    // lifted.
    if (now.sec < network->disabled_until.sec) return int(network->disabled_until.sec - now.sec);
    supp_network_reenable(iface, network, 0);
    return 0;
}

void supp_network_reenabled_handler(void* context, void*) {
    auto* iface = static_cast<SuppIface*>(context);
    // In other states the interface is already busy or idle on purpose, so a returning network
    // must not disturb it.
    if (iface->disconnected || iface->wpa_state != WpaState::Scanning) return;
    if (supp_connect_from_recent_scan(iface) != 1) {
        scan_sched_cancel(iface);
        scan_request(iface, 0, 0);
    }
}

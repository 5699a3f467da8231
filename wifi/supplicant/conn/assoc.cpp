// The start of a connection: supp_associate and the "connect" radio work of a driver that
// associates by itself.
#include "wifi/supplicant/conn/assoc.h"

#include "wifi/drivers/assoc_params.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/helpers/text/text_escape.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/supplicant/ap_mode/ap_mode.h"
#include "wifi/supplicant/conn/assoc_events.h"
#include "wifi/supplicant/conn/conn_state.h"
#include "wifi/supplicant/conn/eapol_glue.h"
#include "wifi/supplicant/conn/network_control.h"
#include "wifi/supplicant/conn/sme.h"
#include "wifi/supplicant/conn/supp_keys.h"
#include "wifi/supplicant/notify.h"
#include "wifi/supplicant/p2p_hooks.h"
#include "wifi/supplicant/radio/wmm_ac.h"
#include "wifi/supplicant/radio/wmm_ac_assoc.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/supplicant/supp_iface.h"
#include "wifi/supplicant/wps/wsc_scan.h"

#include <cstring>
#include <new>

namespace {

// The two low capability bits are compared as one field, not bit by bit: 0x0012 gives 2 and is a
// PBSS, 0x0013 gives 3 and is not. In the lower bands the same bits mean something else, hence the
// frequency test beside it in fill_target.
constexpr uint16_t CAPAB_PBSS_MASK = 0x0003;
constexpr uint16_t CAPAB_PBSS = 0x0002;
constexpr int PBSS_MIN_FREQ = 45001;
constexpr int PBSS_EITHER = 2;
// One slot is enough, because channel_conflict_resolved asks for the shared frequencies only when
// the radio cannot serve two channels.
constexpr int MAX_SHARED_FREQS = 1;
// Authentication timeouts (seconds) after the association request.
constexpr int TIMEOUT_FAILED_IBSS = 10;
// Shorter than after an accepted request: the driver has already reported an error, so the wait
// before giving up is cut to half.
constexpr int TIMEOUT_FAILED = 5;
constexpr int TIMEOUT_IBSS = 20;
constexpr int TIMEOUT_DEFAULT = 10;
constexpr int TIMEOUT_DRIVER_CHOOSES = 60;

// The own address of the attempt: a new random one, or the permanent one back. false ends
// the attempt.
bool own_address_for(SuppIface* iface, BssEntry* bss, NetworkBlock* network) {
    // -1 in the network means the global setting applies: -1 with a global 1 gives style 1. Style
    // 0 asks for the permanent address. A repeated attempt on the same network skips both branches
    // below and keeps the address it has, whatever the style.
    int style = network->mac_addr == -1 ? iface->conf->mac_addr : network->mac_addr;
    if (iface->last_ssid == network) {
        iface->reassoc_same_ess = 1;
        if (bss && bss == iface->current_bss) {
            // supp_associate dropped the older saved streams and cleared both reassoc flags just
            // before, so what is saved here belongs to this attempt alone.
            wmm_ac_save_streams(iface);
            iface->reassoc_same_bss = 1;
        }
    } else if (style > 0) {
        if (supp_random_addr_update(iface, style) < 0) return false;
        // Cached PMKs are bound to the station address they were made with, so they are of no use
        // under the new one.
        wpa_keysm_pmk_cache_flush(iface->wpa, network);
    } else if (iface->mac_addr_changed) {
        // The null address asks the driver for its permanent one. A driver without this operation
        // ends the attempt, as the random address would otherwise stay in use against the
        // configuration.
        if (!iface->driver->mac_addr_set ||
            iface->driver->mac_addr_set(iface->drv_priv, nullptr) < 0) {
            event_msg(iface, MSG_INFO, "Could not restore permanent MAC address");
            return false;
        }
        iface->mac_addr_changed = 0;
        if (supp_update_mac_addr(iface) < 0) {
            event_msg(iface, MSG_INFO, "Could not update MAC address information");
            return false;
        }
        event_msg(iface, MSG_DEBUG, "Using permanent MAC address");
    }
    return true;
}

// The access-point roles: 0 when the network is none of them.
bool start_ap_role(SuppIface* iface, BssEntry* bss, NetworkBlock* network) {
    if (network->mode != NETWORK_MODE_AP && network->mode != NETWORK_MODE_P2P_GO &&
        network->mode != NETWORK_MODE_P2P_GROUP_FORMATION)
        return false;
    // From here on the result is true even on failure: it tells supp_associate that the network
    // was an access-point role, so that it does not go on to join it as a station.
    if (!iface->drv_flags.has(DriverFlag::Ap)) {
        event_msg(iface, MSG_INFO, "Driver does not support AP mode");
        return true;
    }
    // The access point takes the radio at once (no radio work waits for the scan): a scan of
    // ours still in the driver would hold the radio on the scan's channels while the first
    // Beacons go out.
    scan_abort_running(iface);
    if (apmode_start(iface, network) < 0) {
        supp_state_set(iface, WpaState::Disconnected);
        if (network->mode == NETWORK_MODE_P2P_GROUP_FORMATION) supp_p2p().ap_setup_failed(iface);
        return true;
    }
    iface->current_bss = bss;
    // The radio belongs to the access point now: a station's scan round queued before would
    // take it off the access point's channel.
    if (!iface->pno) scan_sched_cancel(iface);
    scan_request_cancel(iface);
    return true;
}

// Says which BSS or SSID the attempt goes to and sets the pending BSSID: false when the
// attempt ends here (a WPS network without SSID rescans).
bool announce_target(SuppIface* iface, BssEntry* bss, NetworkBlock* network) {
    // A driver that selects the BSS itself gets only the SSID announced, since the BSS is then a
    // mere hint. A running WPS search is the exception and names its BSS.
    if (bss && (!supp_driver_bss_selection(iface) || wsc_sta_searching(iface))) {
        event_msg(iface, MSG_INFO, "Trying to associate with " MAC_FMT " (SSID='%s' freq=%d MHz)",
                  MAC_ARGS(bss->bssid), ssid_to_text(bss->ssid, bss->ssid_len), bss->freq);
        // The current BSSID is cleared while the attempt runs, and listeners hear of it only if
        // there was one to lose. supp_assoc_work copies the old value before calling here.
        bool had_bssid = !mac_is_zero(iface->bssid);
        memset(iface->bssid, 0, 6);
        memcpy(iface->pending_bssid, bss->bssid, 6);
        if (had_bssid) notify_bssid_changed(iface);
        return true;
    }
    if (network->ssid_len == 0 && iface->conf->ap_scan == 2 &&
        network->key_mgmt.has(WpaKeyMgmt::Wps)) {
        // The connect work is ended before the scan is requested, and false keeps the caller from
        // touching the attempt again. reassociate must be set anew because supp_assoc_work has
        // just cleared it.
        supp_connect_work_done(iface);
        iface->scan_req = MANUAL_SCAN_REQ;
        iface->reassociate = 1;
        scan_request(iface, 0, 0);
        return false;
    }
    event_msg(iface, MSG_INFO, "Trying to associate with SSID '%s'",
              ssid_to_text(network->ssid, network->ssid_len));
    if (bss)
        memcpy(iface->pending_bssid, bss->bssid, 6);
    else
        memset(iface->pending_bssid, 0, 6);
    return true;
}

// Static or no keys of a network without WPA: whether the association encrypts, and the
// ciphers it uses. *wep_set tells whether static WEP keys went to the driver.
int static_keys(SuppIface* iface, NetworkBlock* network, WpaCipherSet* pairwise,
                WpaCipherSet* group, int* wep_set) {
    // Encryption is assumed until a case below rules it out. With key management None, the static
    // WEP keys decide: no key set means 0, an open network. The comparisons are on the whole set,
    // so a set of several kinds matches none of them.
    int use_crypt = 1;
    *pairwise = iface->pairwise_cipher;
    *group = iface->group_cipher;
    *wep_set = 0;
    WpaKeyMgmtSet key_mgmt = iface->key_mgmt;
    if (key_mgmt == WpaKeyMgmtSet(WpaKeyMgmt::None) ||
        key_mgmt == WpaKeyMgmtSet(WpaKeyMgmt::Ieee8021xNoWpa)) {
        *wep_set = supp_set_wep_keys(iface, network);
        if (key_mgmt == WpaKeyMgmtSet(WpaKeyMgmt::None)) use_crypt = *wep_set;
    }
    if (key_mgmt == WpaKeyMgmtSet(WpaKeyMgmt::Wps)) use_crypt = 0;
    if (key_mgmt == WpaKeyMgmtSet(WpaKeyMgmt::Ieee8021xNoWpa)) {
        // Without EAPOL key flags and without static keys nothing will encrypt. If either is
        // there, both ciphers become WEP104, in place of the ones read from the interface.
        if (!(network->eapol_flags & EAPOL_FLAGS_DEFAULT) && !*wep_set)
            use_crypt = 0;
        else
            *pairwise = *group = WpaCipher::Wep104; // dynamic WEP
    }
    if (key_mgmt == WpaKeyMgmtSet(WpaKeyMgmt::WpaNone)) supp_set_wpa_none_key(iface, network);
    return use_crypt;
}

// The target of the request: SSID, BSSID and frequency, PBSS, IBSS settings.
void fill_target(SuppIface* iface, BssEntry* bss, NetworkBlock* network, AssocParams* params) {
    if (bss) {
        params->ssid = bss->ssid;
        params->ssid_len = bss->ssid_len;
        // When the driver selects, BSSID and frequency go along only as hints, unless the network
        // is pinned to a BSSID. Filling the binding fields as well would take the choice away from
        // the driver.
        if (!supp_driver_bss_selection(iface) || network->bssid_set) {
            params->bssid = bss->bssid;
            params->freq.freq = bss->freq;
        }
        params->bssid_hint = bss->bssid;
        params->freq_hint = bss->freq;
        params->pbss = bss->freq >= PBSS_MIN_FREQ && (bss->caps & CAPAB_PBSS_MASK) == CAPAB_PBSS;
    } else {
        params->ssid = network->ssid;
        params->ssid_len = network->ssid_len;
        // With no BSS to look at, "either" cannot be settled and is sent as 0; a plain 0 or 1
        // passes through unchanged.
        params->pbss = network->pbss == PBSS_EITHER ? 0 : network->pbss;
    }
    bool ibss = network->mode == NETWORK_MODE_IBSS;
    if (ibss && network->bssid_set && iface->conf->ap_scan == 2) {
        params->bssid = network->bssid;
        params->fixed_bssid = 1;
    }
    // The configured frequency is only a fallback: one already taken from the BSS above stays.
    if ((ibss || network->mode == NETWORK_MODE_MESH) && network->frequency > 0 &&
        params->freq.freq == 0)
        ibss_setup_freq(iface, network, &params->freq);
    if (ibss) {
        params->fixed_freq = network->fixed_freq;
        params->beacon_int = network->beacon_int ? network->beacon_int : iface->conf->beacon_int;
    }
}

// The keys and their offload for a driver that handles them itself.
void fill_driver_keys(SuppIface* iface, NetworkBlock* network, AssocParams* params) {
    WpaKeyMgmtSet key_mgmt = iface->key_mgmt;
    // An exact match: a set holding Psk together with PskSha256 does not count here, whereas the
    // offload part below accepts any set that contains one of its kinds.
    bool psk = key_mgmt == WpaKeyMgmtSet(WpaKeyMgmt::Psk) ||
               key_mgmt == WpaKeyMgmtSet(WpaKeyMgmt::FtPsk);
    if (iface->drv_flags.has(DriverFlag::FourWayHandshake) && psk) {
        params->passphrase = network->passphrase;
        if (network->psk_set) params->psk = network->psk;
    }
    if (!iface->conf->key_mgmt_offload) return;
    const WpaKeyMgmtSet eap_kinds = WpaKeyMgmt::Ieee8021x | WpaKeyMgmt::Ieee8021xSha256 |
                                    WpaKeyMgmt::Ieee8021xSuiteB | WpaKeyMgmt::Ieee8021xSuiteB192;
    if (key_mgmt.any(eap_kinds)) {
        // A negative per-network value means the global okc decides: -1 with okc 1 requests the
        // offload, while 0 turns it off for this network. Networks without one of the EAP kinds
        // request it regardless.
        params->req_key_mgmt_offload = network->proactive_key_caching < 0
                                           ? iface->conf->okc
                                           : network->proactive_key_caching;
    } else {
        params->req_key_mgmt_offload = 1;
    }
    if (key_mgmt.any(WpaKeyMgmt::Psk | WpaKeyMgmt::PskSha256 | WpaKeyMgmt::FtPsk) &&
        network->psk_set)
        params->psk = network->psk;
}

// A one-channel radio whose other interface uses another frequency: false when Wi-Fi Direct
// cannot resolve it.
bool channel_conflict_resolved(SuppIface* iface, int freq, NetworkBlock* network) {
    if (iface->num_multichan_concurrent >= 2) return true;
    int freqs[MAX_SHARED_FREQS] = {};
    int n = radio_shared_freqs(iface, freqs, MAX_SHARED_FREQS);
    // No conflict if nothing is shared or the frequency is the same. With 2412 shared and 5180
    // wanted, Wi-Fi Direct is asked, and a negative answer ends the attempt.
    if (n <= 0 || freqs[0] <= 0 || freqs[0] == freq) return true;
    return supp_p2p().resolve_freq_conflict(iface, freq, network) >= 0;
}

// Makes the network current, with its key machine and EAPOL settings.
void take_network(SuppIface* iface, BssEntry* bss, NetworkBlock* network) {
    NetworkBlock* old = iface->current_ssid;
    // The cached EAPOL session belongs to the network being left; a reconnect to the same one
    // keeps it.
    if (old && old != network) eapolsupp_drop_cached_session(iface->eapol);
    iface->current_ssid = network;
    // Under driver selection the BSS is not known yet, so current_bss is left as it was.
    if (!supp_driver_bss_selection(iface) || network->bssid_set) iface->current_bss = bss;
    supp_wpa_net_config(iface, network);
    supp_eapol_start_config(iface, network);
    if (old != network) notify_network_changed(iface);
}

} // namespace

int supp_driver_bss_selection(SuppIface* iface) {
    return iface->conf->ap_scan == 1 && iface->drv_flags.has(DriverFlag::BssSelection) ? 1 : 0;
}

// Compares addresses only and does not read through either pointer before it is found in its list,
// so it can be asked about entries that may be gone. A null argument passes as valid.
int supp_bss_ssid_valid(SuppIface* iface, BssEntry* bss, NetworkBlock* network) {
    if (bss) {
        bool found = false;
        for (BssEntry* each = iface->bss.head; each && !found; each = each->next)
            found = each == bss;
        if (!found) return 0;
    }
    if (network) {
        bool found = false;
        for (NetworkBlock* each = iface->conf->ssid; each && !found; each = each->next)
            found = each == network;
        if (!found) return 0;
    }
    return 1;
}

// Routes an attempt: access-point roles start at once, infrastructure networks go to the SME if
// the driver has one, and the rest are queued as connect radio work that supp_assoc_work carries
// out later.
void supp_associate(SuppIface* iface, BssEntry* bss, NetworkBlock* network) {
    iface->own_disconnect_req = 0;
    bytebuf_free(iface->pending_eapol_rx);
    iface->pending_eapol_rx = nullptr;
    wmm_ac_saved_free(iface);
    iface->reassoc_same_bss = iface->reassoc_same_ess = 0;
    if (!own_address_for(iface, bss, network)) return;
    // Set only after own_address_for, which compares against the network of the previous attempt;
    // set earlier, each attempt would look like a reconnect.
    iface->last_ssid = network;
    if (start_ap_role(iface, bss, network)) return;
    if (network->mode == NETWORK_MODE_MESH) {
        event_msg(iface, MSG_ERROR, "mesh mode support not included in the build");
        return;
    }
    if (iface->drv_flags.has(DriverFlag::Sme) && network->mode == NETWORK_MODE_INFRA) {
        sme_connect_queue(iface, bss, network);
        return;
    }
    // One connect work at a time: with one running or queued, this request is dropped and the
    // earlier one stands.
    if (iface->connect_work || radio_work_find(iface, CONNECT_WORK_TYPE)) return;
    scan_abort_running(iface);
    // Once queued, the work is freed by the deinit call of supp_assoc_work; only if queuing fails
    // is it freed here.
    auto* work = new (std::nothrow) ConnectWork{0, bss, network};
    if (!work) return;
    if (radio_work_add(iface, bss ? unsigned(bss->freq) : 0, CONNECT_WORK_TYPE, 1, supp_assoc_work,
                       work) < 0)
        delete work;
}

// Called to start the work with deinit 0 and to end it with deinit set, which can also happen
// before it ever started.
void supp_assoc_work(RadioWork* radio_work, int deinit) {
    SuppIface* iface = radio_work->iface;
    auto* work = static_cast<ConnectWork*>(radio_work->ctx);
    if (deinit) {
        // Only a started work has set connect_work and may have armed the timeout. Clearing them
        // for one still waiting would disturb another attempt.
        if (radio_work->started) {
            iface->connect_work = nullptr;
            eloop_remove_timeouts(supp_auth_timeout, iface, nullptr);
        }
        delete work;
        return;
    }
    iface->connect_work = radio_work;
    BssEntry* bss = work->bss;
    NetworkBlock* network = work->ssid;
    // The work may have waited in the queue, so its pointers are checked again. The order matters:
    // the network is examined for use only after it is known to be still in the configuration.
    if ((work->flags & CONNECT_WORK_BSS_REMOVED) || !supp_bss_ssid_valid(iface, bss, network) ||
        supp_network_unusable(iface, network)) {
        supp_connect_work_done(iface);
        return;
    }
    uint8_t prev_bssid[6];
    // Has to come before announce_target, which zeroes iface->bssid; the copy is needed further
    // down for the reassociation.
    memcpy(prev_bssid, iface->bssid, 6);
    iface->reassociate = 0;
    iface->eap_expected_failure = 0;
    if (!announce_target(iface, bss, network)) return;
    if (!iface->pno) scan_sched_cancel(iface);
    scan_request_cancel(iface);
    wpa_keysm_set_own_ie(iface->wpa, nullptr, 0);

    int auth_alg = supp_assoc_auth_alg(network);
    uint8_t ies[SME_ASSOC_IES_MAX];
    // Goes in as the room in the buffer and comes back as the length used.
    size_t ies_length = sizeof ies;
    int wps_mode = WPS_MODE_NONE;
    if (supp_assoc_ies_build(iface, bss, network, 0, ies, &ies_length, &wps_mode) < 0) {
        supp_connect_work_done(iface);
        return;
    }
    // Old keys go first; after static_keys this would wipe the WEP keys just set.
    supp_clear_keys(iface, bss ? bss->bssid : nullptr);
    WpaCipherSet pairwise, group;
    int wep_set = 0;
    int use_crypt = static_keys(iface, network, &pairwise, &group, &wep_set);
    supp_state_set(iface, WpaState::Associating);

    AssocParams params;
    fill_target(iface, bss, network, &params);
    // The elements live on this function's stack, so the pointer holds only until the driver call
    // below is over.
    params.wpa_ie = ies;
    params.wpa_ie_len = ies_length;
    params.pairwise_suite = assoc_one_of(pairwise);
    params.group_suite = assoc_one_of(group);
    params.key_mgmt_suite = assoc_one_of(iface->key_mgmt);
    params.wpa_proto = iface->wpa_proto;
    params.auth_alg = auth_alg;
    params.mode = network->mode;
    params.bg_scan_period = network->bg_scan_period;
    for (int i = 0; i < NUM_WEP_KEYS; ++i) {
        if (network->wep_key_len[i]) params.wep_key[i] = network->wep_key[i];
        params.wep_key_len[i] = network->wep_key_len[i];
    }
    params.wep_tx_keyidx = network->wep_tx_keyidx;
    fill_driver_keys(iface, network, &params);
    params.drop_unencrypted = use_crypt;
    params.wps = wps_mode;
    params.p2p = network->p2p_group;
    params.uapsd = iface->p2pdev && iface->p2pdev->set_uapsd ? iface->p2pdev->uapsd : -1;
    if (!channel_conflict_resolved(iface, params.freq.freq, network)) {
        supp_connect_work_done(iface);
        return;
    }
    // A reassociation names the access point being left, but only within the same network and if
    // there was one. current_ssid still holds the earlier network here, as take_network runs last.
    if (iface->reassoc_same_ess && !mac_is_zero(prev_bssid) && iface->current_ssid)
        params.prev_bssid = prev_bssid;

    int result = iface->driver->start_association
                     ? iface->driver->start_association(iface->drv_priv, &params)
                     : -1;
    if (result < 0) {
        event_msg(iface, MSG_INFO, "Association request to the driver failed");
        // Only drivers with this flag have their error taken as final, and then the network is not
        // made current. For others the attempt goes on as if sent, with the shorter timeout to
        // catch a real failure.
        if (iface->drv_flags.has(DriverFlag::SaneErrorCodes)) {
            supp_connection_failed(iface, iface->pending_bssid);
            supp_state_set(iface, WpaState::Disconnected);
            memset(iface->pending_bssid, 0, 6);
            return;
        }
    }
    bool ibss = network->mode == NETWORK_MODE_IBSS;
    // WPA-None has no handshake to wait for, so the connection counts as complete at once and no
    // timeout may be left running.
    if (iface->key_mgmt == WpaKeyMgmtSet(WpaKeyMgmt::WpaNone)) {
        supp_set_wpa_none_key(iface, network);
        supp_auth_timeout_cancel(iface);
        supp_state_set(iface, WpaState::Completed);
    } else {
        // An infrastructure network gets 5 seconds after a failed request and 10 after an accepted
        // one with ap_scan 1. With another ap_scan the driver looks for the BSS itself and gets
        // 60, IBSS or not.
        int timeout = result < 0                   ? (ibss ? TIMEOUT_FAILED_IBSS : TIMEOUT_FAILED)
                      : iface->conf->ap_scan == 1 ? (ibss ? TIMEOUT_IBSS : TIMEOUT_DEFAULT)
                                                  : TIMEOUT_DRIVER_CHOOSES;
        supp_auth_timeout_set(iface, timeout, 0);
    }
    // static_keys has set these before the request; drivers with this flag need them once more
    // after it.
    if (wep_set && iface->drv_flags.has(DriverFlag::SetKeysAfterAssoc))
        supp_set_wep_keys(iface, network);
    take_network(iface, bss, network);
}

/*
 * Applies changes to the configured networks (add, remove, select, enable, disable) and answers
 * whether a network or an access point may be used. The commands meet in shared interface state:
 * current_ssid is the network in use, reassociate asks for a connection, and disconnected blocks
 * the enable path from starting one. Changes of an existing network's disabled value go through
 * one helper, which notifies only on a real change. Select and enable first try recent scan
 * results and request a scan when those start nothing. The checks and setters at the end stand
 * apart from that flow.
 */
#include "wifi/supplicant/conn/network_control.h"

#include "wifi/drivers/driver_records.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/text/text_escape.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/supplicant/conn/assoc.h"
#include "wifi/supplicant/scan/net_selection.h"
#include "wifi/supplicant/notify.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/conn/sme.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdlib>
#include <cstring>

namespace {

// 100 ms in microseconds: the delay of the scan that select requests after deauthenticating from
// another network. Without that deauthentication it scans at once.
constexpr int SCAN_SOON_US = 100000;

// Compares by the order in which WpaState declares its values, so a state inserted before or after
// Scanning changes what the callers treat as an ongoing attempt.
bool past_scanning(const SuppIface* iface) {
    return iface->wpa_state > WpaState::Scanning;
}

// Overwrites whatever value is there, persistent groups included, so callers must sort out
// NETWORK_P2P_PERSISTENT before they call.
void set_disabled(SuppIface* iface, NetworkBlock* network, int disabled) {
    if (network->disabled == disabled) return;
    network->disabled = disabled;
    notify_network_enabled_changed(iface, network);
}

bool wep_key_usable(const SuppIface* iface, size_t length) {
    // Until the driver's capabilities are known every cipher bit counts as present, so keys of 5,
    // 13 and 16 bytes pass. Other lengths fail either way.
    BitSet<DriverEnc> ciphers =
        iface->drv_capa_known ? iface->drv_enc : BitSet<DriverEnc>::from_word(0xffffffff);
    switch (length) {
    case 5:
        return ciphers.has(DriverEnc::Wep40);
    case 13:
        return ciphers.has(DriverEnc::Wep104);
    case 16:
        return ciphers.has(DriverEnc::Wep128);
    default:
        return false;
    }
}

} // namespace

NetworkBlock* supp_network_add(SuppIface* iface) {
    NetworkBlock* network = supp_config_network_add(iface->conf);
    if (!network) return nullptr;
    // The notification precedes the disabled state and the defaults, so a listener must not take
    // those fields as final.
    notify_network_added(iface, network);
    network->disabled = NETWORK_DISABLED;
    supp_config_network_defaults(network);
    return network;
}

// Clears pointers only. It neither deauthenticates nor stops a scan, so a caller that needs the
// connection ended does that separately.
void supp_network_forget(SuppIface* iface, NetworkBlock* network) {
    if (iface->current_ssid == network) iface->current_ssid = nullptr;
    if (iface->last_ssid == network) iface->last_ssid = nullptr;
    if (iface->next_ssid == network) iface->next_ssid = nullptr;
    if (iface->connect_without_scan == network) iface->connect_without_scan = nullptr;
    if (iface->prev_scan_ssid == network) iface->prev_scan_ssid = nullptr;
    if (iface->bgscan_ssid == network) iface->bgscan_ssid = nullptr;
}

int supp_network_remove(SuppIface* iface, int id) {
    NetworkBlock* network = supp_config_network_by_id(iface->conf, id);
    if (!network) return -1;
    notify_network_removed(iface, network);
    if (iface->last_ssid == network) iface->last_ssid = nullptr;
    // With no current network nothing shows which network the previous BSSID and the cached EAPOL
    // session belong to, so they are dropped in that case too.
    if (network == iface->current_ssid || !iface->current_ssid) {
        sme_forget_prev_bssid(iface);
        eapolsupp_drop_cached_session(iface->eapol);
    }
    if (network == iface->current_ssid) {
        wpa_keysm_set_net_config(iface->wpa, nullptr);
        eapolsupp_apply_net_config(iface->eapol, nullptr, nullptr);
        // Raised before the deauthentication so that the flag is already set when the
        // disconnection is handled.
        if (past_scanning(iface)) iface->own_disconnect_req = 1;
        supp_deauthenticate(iface, WLAN_REASON_DEAUTH_LEAVING);
    }
    // Read now because the network must not be touched once the configuration has removed it.
    bool was_enabled = network->disabled == NETWORK_ENABLED;
    if (iface->current_ssid == network) iface->current_ssid = nullptr;
    if (iface->connect_without_scan == network) iface->connect_without_scan = nullptr;
    if (iface->prev_scan_ssid == network) iface->prev_scan_ssid = nullptr;
    if (iface->bgscan_ssid == network) iface->bgscan_ssid = nullptr;
    // By this point listeners have been told and a current network has been deauthenticated, so -2
    // does not mean that nothing changed.
    if (supp_config_network_remove(iface->conf, id) < 0) return -2;
    if (was_enabled && iface->sched_scanning) {
        scan_sched_cancel(iface);
        scan_request(iface, 0, 0);
    }
    return 0;
}

// The chosen network is enabled and the rest are disabled, with persistent groups left alone.
// Another current network is deauthenticated first, while its own entry is still unchanged.
void supp_network_select(SuppIface* iface, NetworkBlock* network) {
    bool disconnected = false;
    if (network) {
        if (iface->current_ssid && iface->current_ssid != network) {
            if (past_scanning(iface)) iface->own_disconnect_req = 1;
            supp_deauthenticate(iface, WLAN_REASON_DEAUTH_LEAVING);
            disconnected = true;
        }
        supp_network_reenable(iface, network, 1);
    }
    for (NetworkBlock* other = iface->conf->ssid; other; other = other->next) {
        if (other->disabled == NETWORK_P2P_PERSISTENT) continue;
        bool enable = !network || other == network;
        // The chosen network was lifted above with its failures cleared, so this second call finds
        // no disabled_until and sends no second event. Networks enabled by a null selection keep
        // their auth_failures.
        if (enable && other->disabled != NETWORK_ENABLED) supp_network_reenable(iface, other, 0);
        set_disabled(iface, other, enable ? NETWORK_ENABLED : NETWORK_DISABLED);
    }
    if (network) {
        // The chosen network is already connected or connecting, so the attempt goes on
        // undisturbed: no scan, no reassociate and no selection notice.
        if (network == iface->current_ssid && past_scanning(iface)) return;
        iface->current_ssid = network;
        eapolsupp_apply_net_config(iface->eapol, nullptr, nullptr);
        iface->connect_without_scan = network->mode == NETWORK_MODE_MESH ? network : nullptr;
        // A frequency list left from an earlier request could keep the coming scan off the
        // channels of the chosen network.
        free(iface->next_scan_freqs);
        iface->next_scan_freqs = nullptr;
    } else {
        iface->connect_without_scan = nullptr;
    }
    iface->disconnected = 0;
    iface->reassociate = 1;
    // A mesh network skips the lookup in recent results through the short circuit. For the others
    // a return of 1 means that no new scan is needed.
    if (iface->connect_without_scan || supp_connect_from_recent_scan(iface) != 1) {
        iface->scan_req = NORMAL_SCAN_REQ;
        scan_sched_reset(iface);
        scan_request(iface, 0, disconnected ? SCAN_SOON_US : 0);
    }
    if (network) notify_network_selected(iface, network);
}

// Acts on NETWORK_DISABLED alone, so persistent groups stay as they are, and an enabled network
// that is only disabled for a while is not lifted here. It marks reassociate but leaves the
// connecting to supp_network_enable.
void supp_network_enable_one(SuppIface* iface, NetworkBlock* network) {
    if (network->disabled != NETWORK_DISABLED) return;
    supp_network_reenable(iface, network, 1);
    set_disabled(iface, network, NETWORK_ENABLED);
    if (!iface->current_ssid && !iface->disconnected) iface->reassociate = 1;
}

void supp_network_enable(SuppIface* iface, NetworkBlock* network) {
    if (network) {
        supp_network_enable_one(iface, network);
    } else {
        for (NetworkBlock* each = iface->conf->ssid; each; each = each->next)
            supp_network_enable_one(iface, each);
    }
    if (!iface->reassociate || iface->disconnected) return;
    // With a current network, states other than Disconnected and Scanning mean a connection or an
    // attempt is under way, which enabling further networks must not disturb.
    if (iface->current_ssid && iface->wpa_state != WpaState::Disconnected &&
        iface->wpa_state != WpaState::Scanning)
        return;
    if (iface->sched_scanning) scan_sched_cancel(iface);
    if (supp_connect_from_recent_scan(iface) != 1) {
        iface->scan_req = NORMAL_SCAN_REQ;
        scan_request(iface, 0, 0);
    }
}

void supp_network_disable(SuppIface* iface, NetworkBlock* network) {
    if (network) {
        if (network->disabled == NETWORK_P2P_PERSISTENT) return;
        if (network == iface->current_ssid) supp_deauthenticate(iface, WLAN_REASON_DEAUTH_LEAVING);
        // Must be read before set_disabled makes the values equal. Disabling a network twice
        // therefore does not restart the scan.
        bool changed = network->disabled != NETWORK_DISABLED;
        set_disabled(iface, network, NETWORK_DISABLED);
        if (changed && iface->sched_scanning) {
            scan_sched_cancel(iface);
            scan_request(iface, 0, 0);
        }
        return;
    }
    // No new scan is requested in this branch, since no ordinary network remains enabled to look
    // for.
    if (iface->sched_scanning) scan_sched_cancel(iface);
    for (NetworkBlock* each = iface->conf->ssid; each; each = each->next)
        if (each->disabled != NETWORK_P2P_PERSISTENT) set_disabled(iface, each, NETWORK_DISABLED);
    if (iface->current_ssid) supp_deauthenticate(iface, WLAN_REASON_DEAUTH_LEAVING);
}

// Leaves the disabled value alone: the temporary disable lives in disabled_until, where zero
// seconds and zero microseconds mean none, and then no event is sent.
void supp_network_reenable(SuppIface* iface, NetworkBlock* network, int clear_failures) {
    if (!network) return;
    if (network->disabled_until.sec || network->disabled_until.usec)
        event_msg(iface, MSG_INFO, "CTRL-EVENT-SSID-REENABLED id=%d ssid=\"%s\"", network->id,
                  ssid_to_text(network->ssid, network->ssid_len));
    network->disabled_until = {};
    if (clear_failures) network->auth_failures = 0;
}

int supp_network_unusable(SuppIface* iface, NetworkBlock* network) {
    if (iface->p2p_mgmt || !network || network->disabled != NETWORK_ENABLED) return 1;
    // Each stored key is checked, not just the one used for sending, so a single key the driver
    // cannot handle rules the network out.
    for (size_t length : network->wep_key_len)
        if (length && !wep_key_usable(iface, length)) return 1;
    // The PSK is derived from passphrase and SSID. A passphrase without an SSID is accepted
    // because the key can be computed once the access point's SSID is known; with an SSID set,
    // psk_set is expected.
    if (network->key_mgmt.any(WPA_AKM_PSK_FAMILY) && !network->psk_set &&
        !(network->passphrase && network->ssid_len == 0) && !network->ext_psk &&
        !network->mem_only_psk)
        return 1;
    return 0;
}

int supp_bssid_disallowed(SuppIface* iface, const uint8_t* bssid) {
    // The addresses lie back to back, six bytes each, so entry 2 starts at byte 12.
    for (size_t i = 0; i < iface->disallow_aps_bssid_count; ++i)
        if (memcmp(iface->disallow_aps_bssid + 6 * i, bssid, 6) == 0) return 1;
    return 0;
}

int supp_ssid_disallowed(SuppIface* iface, const uint8_t* ssid, size_t ssid_length) {
    for (size_t i = 0; i < iface->disallow_aps_ssid_count; ++i) {
        const DisallowedSsid& entry = iface->disallow_aps_ssid[i];
        if (entry.ssid_len == ssid_length && memcmp(entry.ssid, ssid, ssid_length) == 0) return 1;
    }
    return 0;
}

// Also prunes the list: expired entries are unlinked and deleted during the walk. A match does not
// end the loop, so entries behind it are pruned as well.
int supp_bss_tmp_disallowed(SuppIface* iface, const uint8_t* bssid) {
    OsTime now;
    os_clock_now(&now);
    int found = 0;
    for (TmpDisallowedBss* entry = iface->bss_tmp_disallowed.head; entry;) {
        // Taken before the entry may be deleted.
        TmpDisallowedBss* next = entry->next;
        if (!os_time_earlier(now, entry->until)) {
            iface->bss_tmp_disallowed.unlink(entry);
            delete entry;
        } else if (memcmp(entry->bssid, bssid, 6) == 0) {
            found = 1;
        }
        entry = next;
    }
    return found;
}

int supp_set_ap_scan(SuppIface* iface, int ap_scan) {
    if (ap_scan < 0 || ap_scan > 2) return -1;
    int old = iface->conf->ap_scan;
    iface->conf->ap_scan = ap_scan;
    if (old != ap_scan) notify_ap_scan_changed(iface);
    return 0;
}

int supp_set_bss_expiration_age(SuppIface* iface, int age) {
    // Ten seconds is the lowest accepted age. The message prints the value as unsigned, so -1
    // appears as 4294967295.
    if (age < 10) {
        event_msg(iface, MSG_ERROR, "Invalid bss expiration age %u", unsigned(age));
        return -1;
    }
    event_msg(iface, MSG_DEBUG, "Setting bss expiration age: %d sec", age);
    iface->conf->bss_expiration_age = age;
    return 0;
}

int supp_set_bss_expiration_count(SuppIface* iface, int count) {
    if (count < 1) {
        event_msg(iface, MSG_ERROR, "Invalid bss expiration count %u", unsigned(count));
        return -1;
    }
    event_msg(iface, MSG_DEBUG, "Setting bss expiration scan count: %u", unsigned(count));
    iface->conf->bss_expiration_scan_count = count;
    return 0;
}

int supp_set_scan_interval(SuppIface* iface, int seconds) {
    if (seconds < 0) {
        event_msg(iface, MSG_ERROR, "Invalid scan interval %d", seconds);
        return -1;
    }
    event_msg(iface, MSG_DEBUG, "Setting scan interval: %d sec", seconds);
    scan_interval_set(iface, seconds);
    return 0;
}

int supp_concurrency_pref(SuppIface* iface) {
    switch (iface->global->conc_pref) {
    case CONC_PREF_P2P:
        return 1;
    case CONC_PREF_STA:
        return 0;
    default:
        return -1;
    }
}

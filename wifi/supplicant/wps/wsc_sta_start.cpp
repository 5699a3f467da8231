// WPS on the station: the temporary WPS network, the starts for push button, PIN and
// registrar, the reassociation that lets only the WPS network connect, clearing a run,
// cancel, and the walk, clear, re-enable and reconnect timers.
#include "wifi/supplicant/wps/wsc_sta_start.h"

#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/security/eap/eap_wsc.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/security/wps/attr/wsc_attrs.h"
#include "wifi/security/wps/wsc_texts.h"
#include "wifi/supplicant/ap_mode/ap_mode.h"
#include "wifi/supplicant/config/supp_config.h"
#include "wifi/supplicant/conn/assoc.h"
#include "wifi/supplicant/conn/network_control.h"
#include "wifi/supplicant/notify.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/scan/net_selection.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/supplicant/wps/wsc_sta_internal.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr size_t REGISTRAR_PHASE1_MAX = 200;

// A text that goes into phase1 must not add words of its own there: no blank, no double
// quote, no line break.
bool phase1_safe(const char* text) {
    // Words in phase1 are separated by blanks, so a key such as "a new_auth=b" would add a second
    // setting. A null text is refused too, which lets the registrar start check for missing
    // settings with the same call.
    return text && !strpbrk(text, " \t\"\r\n");
}

int set_quoted(NetworkBlock* network, const char* name, const std::string& value) {
    // The quotes mark the value as text for the configuration parser. Nothing is escaped, so the
    // value must not contain a double quote itself.
    const std::string quoted = "\"" + value + "\"";
    return supp_config_network_set(network, name, quoted.c_str(), 0);
}

// The temporary network of a WPS run, or nullptr (nothing left behind).
NetworkBlock* add_wps_network(SuppIface* iface, bool registrar, const uint8_t* bssid) {
    NetworkBlock* network = supp_network_add(iface);
    if (!network) return nullptr;
    // wsc_sta_credential clears this mark when it turns the network into a lasting one, except for
    // a Wi-Fi Direct group.
    network->temporary = 1;
    // Each setting can fail, and the half-built network is then removed again. The WPS key
    // management set here is also what wsc_network_is_wps looks for.
    if (supp_config_network_set(network, "key_mgmt", "WPS", 0) < 0 ||
        supp_config_network_set(network, "eap", "WSC", 0) < 0 ||
        set_quoted(network, "identity", registrar ? EAPWSC_ID_REGISTRAR : EAPWSC_ID_ENROLLEE) <
            0) {
        supp_network_remove(iface, network->id);
        return nullptr;
    }
    if (bssid) {
        memcpy(network->bssid, bssid, 6);
        network->bssid_set = 1;
    }
    // A fragment size of 0 means none was configured, and the network keeps its own value.
    if (iface->wps_fragment_size) network->eap.fragment_size = iface->wps_fragment_size;
    return network;
}

void arm_walk_timeout(SuppIface* iface) {
    // Removing the old timer first gives a new run the full 120 seconds and leaves only one timer.
    eloop_remove_timeouts(wsc_sta_walk_timeout, iface, nullptr);
    eloop_add_timeout(WSC_WALK_SECONDS, 0, wsc_sta_walk_timeout, iface, nullptr);
}

bool runs_ap(const SuppIface* iface) {
    return iface->ap_iface != nullptr;
}

// Adds the enrollee network with its phase1 and starts: 0 or -1.
int start_enrollee(SuppIface* iface, const uint8_t* bssid, WscP2pGroup p2p_group,
                   const std::string& phase1) {
    NetworkBlock* network = add_wps_network(iface, false, bssid);
    if (!network) return -1;
    // wsc_sta_credential copies this mark to a network it adds, and it also decides there whether
    // the credential is saved.
    if (p2p_group == WscP2pGroup::Yes) network->p2p_group = 1;
    network->pbss = 2;
    if (set_quoted(network, "phase1", phase1) < 0) {
        supp_network_remove(iface, network->id);
        return -1;
    }
    arm_walk_timeout(iface);
    // The network must be complete by now, because the reassociation enables the WPS networks,
    // disables the others and requests the scan.
    wsc_sta_reassociate(iface, bssid);
    return 0;
}

} // namespace

void wsc_sta_deauthenticate(SuppIface* iface) {
    // Set before the call, so that the disconnect is already marked as the station's own while it
    // is being handled.
    iface->own_disconnect_req = 1;
    supp_deauthenticate(iface, REASON_DEAUTH_LEAVING);
}

bool wsc_network_is_wps(const NetworkBlock* network) {
    return network && network->key_mgmt.has(WpaKeyMgmt::Wps);
}

void wsc_sta_drop_ap_table(SuppIface* iface) {
    free(iface->wps_ap);
    iface->wps_ap = nullptr;
    iface->num_wps_ap = 0;
    // The table and the counting of attempts end together; a PIN start turns the counting on
    // again.
    iface->wps_ap_iter = 0;
}

void wsc_sta_reenable_networks(SuppIface* iface) {
    for (NetworkBlock* network = iface->conf->ssid; network; network = network->next) {
        // Only networks that wsc_sta_reassociate switched off carry the mark. One that was already
        // disabled before the run has none and stays disabled.
        if (network->disabled_for_connect && network->disabled == NETWORK_DISABLED) {
            network->disabled_for_connect = 0;
            network->disabled = NETWORK_ENABLED;
            notify_network_enabled_changed(iface, network);
        }
    }
}

void wsc_sta_clear(SuppIface* iface) {
    iface->after_wps = 0;
    iface->known_wps_freq = 0;
    wsc_sta_reenable_networks(iface);
    eloop_remove_timeouts(wsc_sta_walk_timeout, iface, nullptr);
    eloop_remove_timeouts(wsc_sta_clear_timeout, iface, nullptr);
    NetworkBlock* network = iface->conf->ssid;
    while (network) {
        // The next pointer is taken first because the removal below may free this network.
        NetworkBlock* next = network->next;
        if (wsc_network_is_wps(network)) {
            // The current network is detached from the interface, the key state machine and EAPOL
            // before it is removed, so that none of them is left with a pointer to it.
            if (network == iface->current_ssid) {
                wsc_sta_deauthenticate(iface);
                iface->current_ssid = nullptr;
                wpa_keysm_set_net_config(iface->wpa, nullptr);
                eapolsupp_apply_net_config(iface->eapol, nullptr, nullptr);
            }
            supp_network_remove(iface, network->id);
        }
        network = next;
    }
    wsc_sta_drop_ap_table(iface);
}

void wsc_sta_reassociate(SuppIface* iface, const uint8_t* bssid) {
    // 0 is reserved for networks that come from no run, and the merging of duplicates relies on
    // that; a counter that wraps to 0 therefore goes on to 1.
    if (++iface->wps_run_counter == 0) iface->wps_run_counter = 1;
    iface->after_wps = 0;
    iface->known_wps_freq = 0;
    if (bssid) {
        BssEntry* bss = wpa_bss_find_newest_by_bssid(iface, bssid);
        // The frequency is known only if the given BSSID is in the BSS table; otherwise
        // known_wps_freq stays 0.
        if (bss && bss->freq > 0) {
            iface->known_wps_freq = 1;
            iface->wps_freq = bss->freq;
        }
    }
    if (iface->current_ssid) wsc_sta_deauthenticate(iface);
    for (NetworkBlock* network = iface->conf->ssid; network; network = network->next) {
        // This erases the marks of an earlier run, so the start functions call wsc_sta_clear first
        // to give those networks back. Otherwise they would stay disabled with nothing to show
        // that WPS had done it.
        network->disabled_for_connect = 0;
        if (network->disabled == NETWORK_P2P_PERSISTENT) continue;
        const int disabled = wsc_network_is_wps(network) ? NETWORK_ENABLED : NETWORK_DISABLED;
        if (disabled != network->disabled) {
            // The mark is set only on a real change: an enabled network becomes disabled with the
            // mark, while one that was already disabled is not touched.
            if (disabled == NETWORK_DISABLED) network->disabled_for_connect = 1;
            network->disabled = disabled;
            notify_network_enabled_changed(iface, network);
        }
    }
    iface->disconnected = 0;
    iface->reassociate = 1;
    iface->normal_scans = 0;
    // Restarts the scan count on which the PIN fallback depends.
    iface->scan_runs = 0;
    iface->wps_success = 0;
    scan_sched_cancel(iface);
    scan_request(iface, 0, 0);
}

int wsc_sta_start_pushbutton(SuppIface* iface, const uint8_t* bssid, WscP2pGroup p2p_group) {
    if (runs_ap(iface)) return -1;
    // Clearing comes before adding, since it removes each WPS network and would take the new one
    // as well.
    wsc_sta_clear(iface);
    return start_enrollee(iface, bssid, p2p_group, "pbc=1");
}

// Returns -1 on failure, 0 when the caller gave the PIN or the handover method needs none, and
// otherwise the generated PIN as a number.
int wsc_sta_start_pin(SuppIface* iface, const uint8_t* bssid, const char* pin,
                      WscP2pGroup p2p_group, uint16_t device_password_id) {
    os_clock_now(&iface->wps_pin_start_time);
    if (runs_ap(iface) || (pin && !wsc_pin_text_valid(pin))) return -1;
    wsc_sta_clear(iface);
    // An all-zero address stands for any access point, so the network is not bound to a BSSID.
    if (bssid && mac_is_zero(bssid)) bssid = nullptr;
    char phase1[64];
    unsigned generated = 0;
    if (pin) {
        snprintf(phase1, sizeof phase1, "pin=%s dev_pw_id=%u", pin, device_password_id);
    } else if (device_password_id == DEV_PW_NFC_CONNECTION_HANDOVER) {
        snprintf(phase1, sizeof phase1, "dev_pw_id=%u", device_password_id);
    } else {
        if (wsc_pin_generate(&generated) < 0) return -1;
        // The PIN is padded to 8 digits here, but the returned number loses leading zeros: 1234567
        // is sent as 01234567, and a caller that shows it must pad it the same way.
        snprintf(phase1, sizeof phase1, "pin=%08u dev_pw_id=%u", generated, device_password_id);
    }
    const int started = start_enrollee(iface, bssid, p2p_group, phase1);
    // The buffer holds the PIN, so it is wiped before the result is looked at, on failure too.
    os_wipe(phase1, sizeof phase1);
    if (started < 0) return -1;
    // Set only after the start, because the clearing inside it resets this flag with the AP table.
    iface->wps_ap_iter = 1;
    return int(generated);
}

int wsc_sta_start_registrar(SuppIface* iface, const uint8_t* bssid, const char* ap_pin,
                            const WscNewApSettings* settings) {
    if (runs_ap(iface) || !ap_pin || !wsc_pin_text_valid(ap_pin)) return -1;
    if (settings && (!phase1_safe(settings->ssid_hex) || !phase1_safe(settings->auth) ||
                     !phase1_safe(settings->encr) || !phase1_safe(settings->key)))
        return -1;
    std::string phase1 = "pin=" + std::string(ap_pin);
    if (settings)
        phase1 += " new_ssid=" + std::string(settings->ssid_hex) + " new_auth=" + settings->auth +
                  " new_encr=" + settings->encr + " new_key=" + settings->key;
    // The 2 stands for the quotes set_quoted adds. A phase1 of 197 characters gives 199 and
    // passes; 198 gives 200 and is refused. The check comes before the clearing, so a text that is
    // too long does not disturb a run in progress.
    const bool fits = phase1.size() + 2 < REGISTRAR_PHASE1_MAX;
    int result = -1;
    if (fits) {
        wsc_sta_clear(iface);
        NetworkBlock* network = add_wps_network(iface, true, bssid);
        if (network && set_quoted(network, "phase1", phase1) < 0) {
            supp_network_remove(iface, network->id);
            // The network is already removed, so the null pointer keeps the steps below from using
            // it and leaves the result at -1.
            network = nullptr;
        }
        if (network) {
            arm_walk_timeout(iface);
            wsc_sta_reassociate(iface, bssid);
            result = 0;
        }
    }
    os_wipe(phase1.data(), phase1.size());
    return result;
}

int wsc_sta_cancel(SuppIface* iface) {
    if (runs_ap(iface)) return apmode_wps_cancel(iface);
    const WpaState state = iface->wpa_state;
    if (state == WpaState::Scanning || state == WpaState::Disconnected) {
        scan_request_cancel(iface);
        wsc_sta_clear(iface);
    } else if (state < WpaState::Associated) {
        // While a connection is being set up, the other networks come back and the table goes. The
        // full clearing is done here only if a failure had already scheduled it, which the number
        // of removed timers shows.
        wsc_sta_reenable_networks(iface);
        wsc_sta_drop_ap_table(iface);
        if (eloop_remove_timeouts(wsc_sta_clear_timeout, iface, nullptr) > 0)
            wsc_sta_clear(iface);
    } else {
        // From Associated upwards the link is taken down first, whichever network it belongs to;
        // wsc_sta_clear alone disconnects only from a WPS network.
        wsc_sta_deauthenticate(iface);
        wsc_sta_clear(iface);
    }
    // Needed for the middle branch, which may get here without wsc_sta_clear.
    iface->after_wps = 0;
    return 0;
}

void wsc_sta_walk_timeout(void* context, void*) {
    auto* iface = static_cast<SuppIface*>(context);
    // The event goes out before the clearing, so listeners learn of the timeout ahead of the
    // changes it causes.
    event_msg_ctrl(iface, MSG_INFO, "WPS-TIMEOUT Requested operation timed out");
    wsc_sta_clear(iface);
}

void wsc_sta_clear_timeout(void* context, void*) {
    wsc_sta_clear(static_cast<SuppIface*>(context));
}

void wsc_sta_reenable_timeout(void* context, void*) {
    wsc_sta_reenable_networks(static_cast<SuppIface*>(context));
}

void wsc_sta_reconnect_timeout(void* context, void* fast) {
    auto* iface = static_cast<SuppIface*>(context);
    // With the flag set, recent scan results are tried first; any answer other than 1 falls
    // through to a new scan.
    if (fast && supp_connect_from_recent_scan(iface) == 1) return;
    scan_request(iface, 0, 0);
}

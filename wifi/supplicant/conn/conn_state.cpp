/*
 * Changes an interface's connection state and carries out what each change brings. supp_state_set
 * ends the connect work, adjusts probe reporting and announces a new connection while the old
 * state is still stored; it then stores the new one and updates the background scan, WMM AC and
 * the listeners. The new_connection flag links its calls: Disconnected, Associating and Associated
 * set it, and the first Completed after them uses it up. supp_status_clear wipes the addresses and
 * ciphers of the association, then goes through supp_state_set.
 */
#include "wifi/supplicant/conn/conn_state.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/supplicant/conn/assoc.h"
#include "wifi/supplicant/conn/blacklist.h"
#include "wifi/supplicant/conn/network_control.h"
#include "wifi/supplicant/conn/sme.h"
#include "wifi/supplicant/notify.h"
#include "wifi/supplicant/p2p_hooks.h"
#include "wifi/supplicant/radio/wmm_ac.h"
#include "wifi/supplicant/scan/bgscan.h"
#include "wifi/supplicant/supp_context.h"

#include <cstring>
#include <iterator>

namespace {

// Indexed by the numeric WpaState, so the order must follow the enum: 7 gives "4WAY_HANDSHAKE".
constexpr const char* CONN_STATE_NAMES[] = {
    "DISCONNECTED", "INTERFACE_DISABLED", "INACTIVE",       "SCANNING",        "AUTHENTICATING",
    "ASSOCIATING",  "ASSOCIATED",         "4WAY_HANDSHAKE", "GROUP_HANDSHAKE", "COMPLETED"};

// Probe Request reporting of a Wi-Fi Direct client while it is connected.
void update_probe_reporting(SuppIface* iface, WpaState state) {
    NetworkBlock* network = iface->current_ssid;
    // Without a current network nothing is switched, not even off, so a caller that ends a
    // connection must set the state before it clears current_ssid.
    if (!iface->conf->p2p_cli_probe || !network || network->mode != NETWORK_MODE_INFRA ||
        !network->p2p_group || !iface->driver->probe_req_reporting)
        return;
    // p2p_cli_probe remembers whether the driver is reporting, so a repeated Completed makes no
    // second call. If the driver refuses, the flag stays 0 and the next Completed tries again.
    if (state == WpaState::Completed && !iface->p2p_cli_probe) {
        iface->p2p_cli_probe = iface->driver->probe_req_reporting(iface->drv_priv, 1) >= 0;
    } else if (state != WpaState::Completed && iface->p2p_cli_probe) {
        iface->p2p_cli_probe = 0;
        iface->driver->probe_req_reporting(iface->drv_priv, 0);
    }
}

void link_operstate(SuppIface* iface, int up) {
    if (iface->driver->link_operstate_set) iface->driver->link_operstate_set(iface->drv_priv, up);
}

void connection_completed(SuppIface* iface) {
    // An access point interface is its own BSSID.
    const uint8_t* bssid = iface->ap_iface ? iface->own_addr : iface->bssid;
    NetworkBlock* network = iface->current_ssid;
    event_msg(iface, MSG_INFO,
              "CTRL-EVENT-CONNECTED - Connection to " MAC_FMT " completed [id=%d id_str=%s]",
              MAC_ARGS(bssid), network ? network->id : -1,
              network && network->id_str ? network->id_str : "");
    supp_network_reenable(iface, network, 1);
    blacklist_clear(iface);
    iface->extra_blacklist_count = 0;
    // Cleared so that a rekey, which goes from GroupHandshake back to Completed, does not announce
    // the connection again.
    iface->new_connection = 0;
    link_operstate(iface, 1);
    iface->after_wps = 0;
    iface->known_wps_freq = 0;
    supp_p2p().client_connected(iface);
    sme_obss_schedule(iface, 1);
}

// Starts the background scan of a completed connection, or stops it below ASSOCIATED.
void update_bgscan(SuppIface* iface, WpaState state) {
    NetworkBlock* network = iface->current_ssid;
    if (state == WpaState::Completed) {
        // The network's own setting takes precedence over the global one, even when it is empty,
        // which then starts no scan.
        const char* text = network && network->bgscan ? network->bgscan : iface->conf->bgscan;
        bool selects_bss = iface->drv_flags.has(DriverFlag::BssSelection);
        if (!network) {
            iface->bgscan_ssid = nullptr;
        } else if (text && *text && !selects_bss && iface->bgscan_ssid != network &&
                   !iface->p2p_group_interface) {
            bgscan_deinit(iface);
            // bgscan_ssid names the network whose scan runs, so returning to Completed after a
            // rekey leaves that scan alone. A failed start stores nullptr, and the next Completed
            // tries again.
            iface->bgscan_ssid = bgscan_init(iface, network, text) == 0 ? network : nullptr;
        }
    } else if (state < WpaState::Associated) {
        // The states from Associated to GroupHandshake reach neither branch, so a running scan
        // survives a rekey.
        bgscan_deinit(iface);
        iface->bgscan_ssid = nullptr;
    }
}

} // namespace

const char* supp_state_name(int state) {
    if (state < 0 || state >= int(std::size(CONN_STATE_NAMES))) return "UNKNOWN";
    return CONN_STATE_NAMES[state];
}

void supp_state_set(SuppIface* iface, WpaState state) {
    WpaState old_state = iface->wpa_state;
    if (state == WpaState::InterfaceDisabled) iface->normal_scans = 0;
    if (state == WpaState::Completed) {
        supp_connect_work_done(iface);
        iface->normal_scans = 0;
    }
    update_probe_reporting(iface, state);
    if (state != WpaState::Scanning) iface->scanning = 0;
    if (state == WpaState::Completed && iface->new_connection) {
        connection_completed(iface);
    } else if (state == WpaState::Disconnected || state == WpaState::Associating ||
               state == WpaState::Associated) {
        iface->new_connection = 1;
        link_operstate(iface, 0);
        sme_obss_schedule(iface, 0);
    }
    iface->wpa_state = state;
    update_bgscan(iface, state);
    // Only a drop from Associated or above to a lower state counts; a failed attempt that never
    // associated does not.
    if (old_state >= WpaState::Associated && state < WpaState::Associated)
        wmm_ac_on_disassoc(iface);
    if (state != old_state) {
        notify_state_changed(iface, int(state), int(old_state));
        supp_p2p().station_state_changed(iface);
        // Both entering and leaving Completed change the authentication, so a group rekey through
        // GroupHandshake notifies twice.
        if (state == WpaState::Completed || old_state == WpaState::Completed)
            notify_auth_changed(iface);
    }
}

// The addresses and ciphers go first, so whatever supp_state_set calls already sees them empty.
// current_ssid is not touched here.
void supp_status_clear(SuppIface* iface) {
    WpaState old_state = iface->wpa_state;
    // The association is over: a deauthentication after this (the interface's end) finds no
    // peer to tell and no second disconnection to report.
    memset(iface->bssid, 0, 6);
    memset(iface->pending_bssid, 0, 6);
    iface->pairwise_cipher = {};
    iface->group_cipher = {};
    iface->mgmt_group_cipher = {};
    iface->key_mgmt = {};
    if (iface->wpa_state != WpaState::InterfaceDisabled)
        supp_state_set(iface, WpaState::Disconnected);
    if (iface->wpa_state != old_state)
        notify_state_changed(iface, int(iface->wpa_state), int(old_state));
}

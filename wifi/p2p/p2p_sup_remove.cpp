// The end of Wi-Fi Direct groups: the one removal routine with its reasons and events,
// "P2P_GROUP_REMOVE" (by name, or "*"), the removals the supplicant core triggers (the group
// owner ending the session, two failed 4-way handshakes, a frequency conflict with a station
// connection, an interface that became unavailable, the idle timer), and the global teardown
// that ends every group with the engine.
#include "wifi/p2p/p2p_sup_internal.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/p2p/p2p_assoc.h"
#include "wifi/p2p/p2p_engine.h"
#include "wifi/p2p/p2p_engine_notices.h"
#include "wifi/p2p/p2p_scan.h"
#include "wifi/p2p/p2p_services.h"
#include "wifi/p2p/p2p_supplicant.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/supplicant/ap_mode/ap_mode.h"
#include "wifi/supplicant/config/supp_config.h"
#include "wifi/supplicant/conn/assoc.h"
#include "wifi/supplicant/conn/conn_state.h"
#include "wifi/supplicant/conn/network_control.h"
#include "wifi/supplicant/notify.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_iface.h"

#include <cstring>

namespace {

constexpr uint16_t DEAUTH_LEAVING = 3;

// Owner and client are the two roles for which p2psup_group_delete removes the interface itself. A
// group on an interface of another kind ends with that interface still in place.
bool is_group_iface(const SuppIface* iface) {
    return iface->p2p_group_interface == P2P_GROUP_IFACE_GO ||
           iface->p2p_group_interface == P2P_GROUP_IFACE_CLIENT;
}

// The network of the interface's group: its current network when that is a Wi-Fi Direct group
// (any current network on a group interface), else the first group network that is not a
// stored persistent group.
NetworkBlock* group_network(SuppIface* iface) {
    NetworkBlock* current = iface->current_ssid;
    if (current && (current->p2p_group || is_group_iface(iface))) return current;
    // Reached also when the current network is an ordinary station link or absent, so a group
    // network that is configured but not in use is still found. Stored persistent groups are
    // passed over, or removing a running group could delete the stored one.
    for (NetworkBlock* network = iface->conf->ssid; network; network = network->next)
        if (network->p2p_group && network->disabled != NETWORK_P2P_PERSISTENT) return network;
    return nullptr;
}

// Narrower than group_network: only the interface's role and its current network count. "*" and
// the conflict search therefore pass over an interface whose group network is merely configured.
bool runs_group(SuppIface* iface) {
    return is_group_iface(iface) || (iface->current_ssid && iface->current_ssid->p2p_group);
}

// Key management and EAPOL drop their configuration first while the block is current, then the
// removal is announced while the network is still configured. Taking it out of the configuration
// comes last, because the steps before it still read the block.
void forget_network(SuppIface* iface, NetworkBlock* network) {
    if (iface->current_ssid == network) {
        wpa_keysm_set_net_config(iface->wpa, nullptr);
        eapolsupp_apply_net_config(iface->eapol, nullptr, nullptr);
    }
    notify_network_removed(iface, network);
    supp_network_forget(iface, network);
    // A pointer left behind could match a later block at the same address, and p2psup_4way_failed
    // would then take that network's first failure for its second.
    if (iface->p2p_last_4way_hs_fail == network) iface->p2p_last_4way_hs_fail = nullptr;
    supp_config_network_remove(iface->conf, network->id);
}

// Removes the group now, or (on the interface the command came on, for a group interface)
// right after the command: 0, or -1 without a group.
int remove_safe(SuppIface* iface, SuppIface* calling) {
    if (iface == calling && is_group_iface(iface)) {
        // Even with no delay the callback runs from the event loop, so the command handler has
        // finished with this interface before it goes. The 0 returned here says that the removal
        // is scheduled, not that it succeeded.
        eloop_add_timeout(0, 0, p2psup_group_remove_deferred_cb, iface, nullptr);
        return 0;
    }
    return p2psup_group_disconnect(iface);
}

// Without a current network, or with a frequency still unknown (0), there is nothing to conflict
// with and the answer is true. A group owner set to 2437 gives false for 5180 and true for 2437.
// Clients are judged by the frequency they associated on, other modes by the configured one.
bool same_freq_used(SuppIface* iface, int freq) {
    NetworkBlock* network = iface->current_ssid;
    if (!network) return true;
    int used = network->mode == NETWORK_MODE_INFRA ? iface->assoc_freq : network->frequency;
    return used == 0 || used == freq;
}

} // namespace

// Returns -1 without a group, 0 when the group ended and the interface stays, and 1 when the
// interface itself was removed. After a 1 the caller must not touch iface again.
int p2psup_group_delete(SuppIface* iface, P2pRemoveReason reason) {
    NetworkBlock* network = group_network(iface);
    // A group interface may go on without a network: the code that reads network further down runs
    // only for other interfaces, and those have left here if they have none.
    if (!network && !is_group_iface(iface)) return -1;

    const char* role;
    if (iface->p2p_group_interface == P2P_GROUP_IFACE_GO) {
        role = "GO";
    } else if (iface->p2p_group_interface == P2P_GROUP_IFACE_CLIENT) {
        role = "client";
        iface->disconnected = 1; // no reconnection
    } else {
        role = network->mode == NETWORK_MODE_INFRA ? "client" : "GO";
    }
    bool client = strcmp(role, "client") == 0;
    if (client) {
        supp_deauthenticate(iface, DEAUTH_LEAVING);
        // A waiting handshake-failure removal is cancelled and its reason replaces the caller's,
        // even Silent. A requested removal that overtakes it is thus reported as PSK_FAILURE.
        if (eloop_remove_timeouts(p2psup_psk_failure_remove_cb, iface, nullptr) > 0)
            reason = P2pRemoveReason::PskFailure;
    }
    auto* state = static_cast<P2pSupIface*>(iface->p2p);
    if (state && state->cross_connect_in_use) {
        state->cross_connect_in_use = 0;
        event_msg_global(iface->p2pdev, MSG_INFO, "P2P-CROSS-CONNECT-DISABLE %s %s", iface->ifname,
                         state->cross_connect_uplink);
    }
    // Sent while the interface still exists, since both its name and the device interface are read
    // from it.
    if (reason != P2pRemoveReason::Silent)
        event_msg_global(iface->p2pdev, MSG_INFO, "P2P-GROUP-REMOVED %s %s%s", iface->ifname, role,
                         p2psup_remove_reason_text(reason));

    // The timers carry the interface as their context. One left waiting would run on an interface
    // that is gone, or end a later group on this one.
    eloop_remove_timeouts(p2psup_freq_conflict_remove_cb, iface, nullptr);
    eloop_remove_timeouts(p2psup_idle_timeout_cb, iface, nullptr);
    // Keyed by the device interface, unlike the timers around it, so this must come before p2pdev
    // is reset below. If it was still waiting, formation had not finished, and as the timeout will
    // no longer run, formation is closed here.
    if (eloop_remove_timeouts(p2psup_formation_timeout_cb, iface->p2pdev, nullptr) > 0) {
        iface->p2p_in_provisioning = 0;
        p2psup_formation_done(iface, false, true);
    }
    eloop_remove_timeouts(p2psup_go_relocate_cb, iface, nullptr);
    eloop_remove_timeouts(p2psup_go_channels_check_cb, iface, nullptr);
    iface->p2p_in_invitation = 0;
    iface->global->p2p_go_wait_client = OsTime{};
    // The wait for a first client was the ending group's: a later group on this interface
    // (one that runs on the station interface itself) sets its own, or waits for none.
    if (state) state->first_conn_timeout = 0;

    if (is_group_iface(iface)) {
        // Another path, such as "*" from a different interface, can get here before the deferred
        // removal runs. That callback would then be called with a removed interface.
        eloop_remove_timeouts(p2psup_group_remove_deferred_cb, iface, nullptr);
        IfaceKind kind =
            iface->p2p_group_interface == P2P_GROUP_IFACE_GO ? IfaceKind::P2pGo : IfaceKind::P2pClient;
        // The name and the kind are taken now because iface cannot be read after
        // supp_iface_remove, while the driver call still needs both.
        char name[SUPP_IFNAME_MAX + 1];
        memcpy(name, iface->ifname, sizeof name);
        SuppGlobal* global = iface->global;
        supp_iface_remove(global, iface, 0);
        // The removed interface's driver handle can't be used any more, so the request goes
        // through the first one left. Without one, or without the operation, the call is skipped.
        SuppIface* first = global->ifaces;
        if (first && first->driver->virtual_iface_remove)
            first->driver->virtual_iface_remove(first->drv_priv, kind, name);
        return 1;
    }

    iface->p2pdev = iface->parent;
    if (!iface->p2p_group_formation_reported) {
        if (iface->global->p2p_group_formation == iface) iface->global->p2p_group_formation = nullptr;
        iface->p2p_in_provisioning = 0;
    }
    p2psup_go_params_drop(iface);
    if (state) state->freq_restriction[0] = 0;
    if (network->p2p_group || network->mode == NETWORK_MODE_P2P_GROUP_FORMATION ||
        network->key_mgmt.has(WpaKeyMgmt::Wps)) {
        forget_network(iface, network);
        supp_status_clear(iface);
        scan_sched_cancel(iface);
    }
    if (iface->ap_iface)
        apmode_stop(iface);
    else if (iface->driver->p2p_client_leave)
        iface->driver->p2p_client_leave(iface->drv_priv);
    memset(iface->go_dev_addr, 0, 6);
    return 0;
}

// Folds 0 and 1 into 0, so a caller can't tell from the result whether the interface survived and
// must not rely on iface afterwards.
int p2psup_group_disconnect(SuppIface* iface) {
    if (!iface) return -1;
    return p2psup_group_delete(iface, P2pRemoveReason::Requested) < 0 ? -1 : 0;
}

// "*" answers 0 even when no group exists. A name answers -1 when it is unknown or has no group to
// remove.
int p2psup_group_remove(SuppIface* iface, const char* ifname) {
    SuppGlobal* global = iface->global;
    if (strcmp(ifname, "*") == 0) {
        SuppIface* next = nullptr;
        for (SuppIface* each = global->ifaces; each; each = next) {
            // Read before the removal, which may take this interface out of the list.
            next = each->next;
            if (runs_group(each)) remove_safe(each, iface);
        }
        return 0;
    }
    SuppIface* target = supp_iface_by_name(global, ifname);
    return target ? remove_safe(target, iface) : -1;
}

void p2psup_group_remove_deferred_cb(void* iface, void*) {
    p2psup_group_delete(static_cast<SuppIface*>(iface), P2pRemoveReason::Requested);
}

void p2psup_psk_failure_remove_cb(void* iface, void*) {
    p2psup_group_delete(static_cast<SuppIface*>(iface), P2pRemoveReason::PskFailure);
}

void p2psup_freq_conflict_remove_cb(void* iface, void*) {
    p2psup_group_delete(static_cast<SuppIface*>(iface), P2pRemoveReason::FreqConflict);
}

// The setting is checked again when the timer fires: if an owner's idle time was changed from 60
// to 0 meanwhile, its group stays. Clients, and interfaces without a current network, are removed
// whatever the setting.
void p2psup_idle_timeout_cb(void* context, void*) {
    auto* iface = static_cast<SuppIface*>(context);
    NetworkBlock* network = iface->current_ssid;
    if (iface->conf->p2p_group_idle || !network || network->mode == NETWORK_MODE_INFRA ||
        iface->p2p_group_interface == P2P_GROUP_IFACE_CLIENT)
        p2psup_group_delete(iface, P2pRemoveReason::Idle);
}

// Each call starts the wait afresh. For a client 0 and 30 both give 10 s, 4 gives 4 s and -1 gives
// 0 s, which is the next pass of the event loop. For an owner 30 stays 30, and 0 or less means no
// timer.
void p2psup_idle_timeout_set(SuppIface* iface) {
    eloop_remove_timeouts(p2psup_idle_timeout_cb, iface, nullptr);
    NetworkBlock* network = iface->current_ssid;
    if (!network || !network->p2p_group) return;
    int idle = iface->conf->p2p_group_idle;
    if (network->mode != NETWORK_MODE_INFRA) {
        if (idle <= 0) return;
    } else if (idle == 0 || idle > 10) {
        idle = 10;
    } else if (idle < 0) {
        idle = 0;
    }
    // The old timer is already gone here, so during provisioning or before the start is reported
    // no idle timer runs at all.
    if (iface->p2p_in_provisioning || iface->show_group_started) return;
    eloop_add_timeout(unsigned(idle), 0, p2psup_idle_timeout_cb, iface, nullptr);
}

void p2psup_link_up(SuppIface* iface, int, int) {
    if (!iface->ap_iface) eloop_remove_timeouts(p2psup_idle_timeout_cb, iface, nullptr);
    p2psup_cross_connect_uplink_up(iface);
}

void p2psup_link_down(SuppIface* iface, int, int) {
    // A timer already waiting is left alone. Starting it again on repeated link losses would keep
    // putting the removal off.
    if (!iface->ap_iface && !eloop_has_timeout(p2psup_idle_timeout_cb, iface, nullptr))
        p2psup_idle_timeout_set(iface);
    p2psup_cross_connect_uplink_down(iface);
}

// Returns 1 only when the interface was removed, so the caller must then stop using it.
int p2psup_deauth_notif(SuppIface* iface, const uint8_t* bssid, uint16_t reason,
                        const uint8_t* ies, size_t ie_length, int locally_generated) {
    SuppGlobal* global = iface->global;
    if (!global->p2p || global->p2p_disabled) return 0;
    if (!locally_generated) p2pcore_deauth_notif(global->p2p, bssid, reason, ies, ie_length);
    NetworkBlock* network = iface->current_ssid;
    // Removing a client group also deauthenticates with reason 3. Locally generated notices are
    // left out so that this can't start a second removal from inside the first.
    if (reason == DEAUTH_LEAVING && !locally_generated && network && network->p2p_group &&
        network->mode == NETWORK_MODE_INFRA)
        return p2psup_group_delete(iface, P2pRemoveReason::GoEndingSession) > 0 ? 1 : 0;
    return 0;
}

// Only informs the engine: unlike a deauthentication, no reason code here ends the group.
void p2psup_disassoc_notif(SuppIface* iface, const uint8_t* bssid, uint16_t reason,
                           const uint8_t* ies, size_t ie_length, int locally_generated) {
    SuppGlobal* global = iface->global;
    if (!global->p2p || global->p2p_disabled || locally_generated) return;
    p2pcore_disassoc_notif(global->p2p, bssid, reason, ies, ie_length);
}

int p2psup_4way_failed(SuppIface* iface) {
    NetworkBlock* network = iface->current_ssid;
    if (!network || !network->p2p_group) return 0;
    // A first failure, or one on a different network than last time, is only remembered. The
    // second on the same network goes on to the removal.
    if (iface->p2p_last_4way_hs_fail != network) {
        iface->p2p_last_4way_hs_fail = network;
        return 0;
    }
    uint8_t go_dev_addr[6] = {};
    int persistent = 0;
    p2psup_go_dev_addr_from_bss(iface, network->ssid, network->ssid_len, go_dev_addr, &persistent);
    NetworkBlock* stored =
        p2psup_find_stored_group(iface->p2pdev, go_dev_addr, network->ssid, network->ssid_len, true);
    if (stored)
        event_msg_global(iface->p2pdev, MSG_INFO, "P2P-PERSISTENT-PSK-FAIL id=%d", stored->id);
    iface->p2p_last_4way_hs_fail = nullptr;
    // Left to the event loop because the removal can destroy the interface while the caller is
    // still working on it. The 1 announces it.
    eloop_add_timeout(0, 0, p2psup_psk_failure_remove_cb, iface, nullptr);
    return 1;
}

// -1 means that the connection on iface must not go on, 0 that it may. With an owner on wlan0 at
// 2437 and wlan1 connecting at 5180, the answer is 0 when the station is preferred and -1
// otherwise. When iface itself runs the group, the two answers swap.
int p2psup_resolve_freq_conflict(SuppIface* iface, int freq, NetworkBlock* station_network) {
    SuppGlobal* global = iface->global;
    SuppIface* group = nullptr;
    // Stops at the first group on another frequency, so one call settles one conflict.
    for (SuppIface* each = global->ifaces; each && !group; each = each->next)
        if (each->current_ssid && runs_group(each) && !same_freq_used(each, freq)) group = each;
    if (!group) return 0;
    if (global->conc_pref == CONC_PREF_STA) {
        eloop_add_timeout(0, 0, p2psup_freq_conflict_remove_cb, group, nullptr);
        return group == iface ? -1 : 0;
    }
    // The station network gives way, on the interface that runs it.
    if (station_network) {
        supp_network_disable(iface, station_network);
        event_msg(iface, MSG_INFO, "CTRL-EVENT-FREQ-CONFLICT  id=%d", station_network->id);
    }
    memset(iface->pending_bssid, 0, 6);
    return group == iface ? 0 : -1;
}

// The interface may be gone on return, and no result says so.
void p2psup_iface_unavailable(SuppIface* iface) {
    NetworkBlock* network = iface->current_ssid;
    if (network && network->p2p_group) p2psup_group_delete(iface, P2pRemoveReason::Unavailable);
}

// Does nothing except for the interface the engine was made on. Groups end first, while the engine
// still exists for their removal to use, and the pointers are cleared last.
void p2psup_global_deinit(SuppIface* iface) {
    SuppGlobal* global = iface->global;
    if (!global || global->p2p_init_iface != iface) return;
    p2psup_service_flush(iface);
    SuppIface* next = nullptr;
    for (SuppIface* each = global->ifaces; each; each = next) {
        next = each->next;
        // Covers interfaces with a group role. A group owner running on an ordinary interface is
        // not removed by this loop, only detached from the engine below.
        if (each->p2p_group_interface) p2psup_group_delete(each, P2pRemoveReason::Requested);
    }
    // Must come before the engine's end, so that an access point still running holds on to nothing
    // of it.
    for (SuppIface* each = global->ifaces; each; each = each->next)
        if (each->ap_iface) p2psup_detach_ap_group(each);
    p2pcore_deinit(global->p2p);
    global->p2p = nullptr;
    global->p2p_init_iface = nullptr;
}

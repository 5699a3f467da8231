// Wi-Fi Direct group formation: its timeout, its end in success or failure with the events
// "P2P-GROUP-FORMATION-SUCCESS"/"-FAILURE", the WPS results of the provisioning, a client's
// start report once it is connected, and a group owner's first authorised client.
#include "wifi/p2p/p2p_sup_internal.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_engine_notices.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_go.h"
#include "wifi/p2p/p2p_supplicant.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/supplicant/ap_mode/ap_mode.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdio>
#include <cstring>

namespace {

// Moves a forming group to its one outcome. WPS results, access point failures, push-button
// overlap and the formation timer lead to p2psup_formation_done, which reports the outcome and
// deletes the group on failure. A group owner is announced there, while a client is just marked
// and is announced by p2psup_client_connected once its link is up. The timer is registered on the
// P2P device's interface, so the global p2p_group_formation pointer tells which interface is
// forming. That pointer, p2p_in_provisioning and formation_completed must be closed together, or a
// later event would act on an ended formation.
constexpr uint32_t P2P_IE_VENDOR_TYPE = 0x506f9a09;
constexpr uint8_t GROUP_CAPAB_PERSISTENT = 0x02;
constexpr int GO_WAIT_CLIENT_S = 10;

bool formation_completed(SuppIface* iface) {
    P2pSupIface* state = static_cast<P2pSupIface*>(iface->p2p);
    return state && state->formation_completed;
}

void set_formation_completed(SuppIface* iface, int value) {
    if (P2pSupIface* state = p2psup_iface_state(iface)) state->formation_completed = value;
}

// Moves a pending formation timer to zero delay, so the failure runs from the event loop after the
// caller has returned and not in the middle of its work. With no timer pending it does nothing,
// which keeps a formation that has already ended from being failed again.
void fire_formation_timeout_now(SuppIface* iface) {
    SuppIface* p2pdev = iface->p2pdev;
    if (eloop_has_timeout(p2psup_formation_timeout_cb, p2pdev, nullptr)) {
        eloop_remove_timeouts(p2psup_formation_timeout_cb, p2pdev, nullptr);
        eloop_add_timeout(0, 0, p2psup_formation_timeout_cb, p2pdev, nullptr);
    }
}

// Writes the outputs only when a P2P element is found, in the entry's general elements first and
// in its beacon elements otherwise. The collected buffer belongs to this function and is freed
// before it returns.
bool dev_addr_of(const BssEntry* bss, uint8_t go_dev_addr[6], int* persistent) {
    ByteBuffer* p2p = wpa_bss_collect_vendor_ie(bss, P2P_IE_VENDOR_TYPE);
    if (!p2p) p2p = wpa_bss_collect_vendor_ie_beacon(bss, P2P_IE_VENDOR_TYPE);
    if (!p2p) return false;
    // Starts as zeros so that the caller gets a defined address even if the element carries none.
    uint8_t address[6] = {};
    p2pcore_ie_copy_dev_addr(p2p, address);
    memcpy(go_dev_addr, address, 6);
    *persistent = (p2pcore_ie_group_capab(p2p) & GROUP_CAPAB_PERSISTENT) ? 1 : 0;
    bytebuf_free(p2p);
    return true;
}

} // namespace

// Leaves go_dev_addr untouched when no scan entry or P2P element is found, so the caller has to
// initialise it; persistent is 0 in that case.
void p2psup_go_dev_addr_from_bss(SuppIface* iface, const uint8_t* ssid, size_t ssid_len,
                                 uint8_t go_dev_addr[6], int* persistent) {
    *persistent = 0;
    BssEntry* bss = wpa_bss_find(iface, iface->bssid, ssid, ssid_len);
    // An entry with the right BSSID but another SSID still identifies the device, so it serves
    // when the exact match is missing.
    if (!bss) bss = wpa_bss_find_newest_by_bssid(iface, iface->bssid);
    if (bss) dev_addr_of(bss, go_dev_addr, persistent);
}

// Stored groups sit in the ordinary network list and are told apart by the disabled value
// NETWORK_P2P_PERSISTENT. Their bssid field is compared with the group owner's device address, not
// with an interface address. The result still belongs to the configuration and may be nullptr.
NetworkBlock* p2psup_find_stored_group(SuppIface* iface, const uint8_t* go_dev_addr,
                                       const uint8_t* ssid, size_t ssid_len, bool client) {
    for (NetworkBlock* network = iface->conf->ssid; network; network = network->next) {
        if (network->disabled != NETWORK_P2P_PERSISTENT) continue;
        if (client != (network->mode == NETWORK_MODE_INFRA)) continue;
        if (memcmp(network->bssid, go_dev_addr, 6) != 0) continue;
        // The lengths are compared first, so memcmp never reads past the stored SSID, and
        // "DIRECT-xy" does not match "DIRECT-xyz".
        if (network->ssid_len == ssid_len && memcmp(network->ssid, ssid, ssid_len) == 0) return network;
    }
    return nullptr;
}

void p2psup_formation_timeout_cb(void* p2pdev, void*) {
    auto* iface = static_cast<SuppIface*>(p2pdev);
    // The timer's context is the P2P device, while the group may be forming on an interface of its
    // own; the global pointer leads to that one.
    SuppIface* forming = iface->global->p2p_group_formation;
    p2psup_formation_failed(forming ? forming : iface, false);
}

// Cancels the timer before anything else, so that it cannot report a second failure, then tells
// the engine, and last reports the event and removes the group. Pass already_removing when the
// group is being deleted by the caller, to keep the deletion from being started again.
void p2psup_formation_failed(SuppIface* iface, bool already_removing) {
    eloop_remove_timeouts(p2psup_formation_timeout_cb, iface->p2pdev, nullptr);
    p2pcore_group_formation_failed(iface->global->p2p);
    p2psup_formation_done(iface, false, already_removing);
}

void p2psup_formation_done(SuppIface* given, bool success, bool already_removing) {
    SuppGlobal* global = given->global;
    SuppIface* iface = global->p2p_group_formation ? global->p2p_group_formation : given;
    iface->p2p_in_invitation = 0;
    // p2psup_go_client_authorized reads this mark, so the first client does not announce the same
    // group a second time.
    iface->p2p_group_formation_reported = 1;
    // After WPS success with a current network the flag is still 0: the formation then stays open
    // until the link or the first client is authorised, and a timeout can still find the
    // interface.
    if (formation_completed(iface)) {
        global->p2p_group_formation = nullptr;
        iface->p2p_in_provisioning = 0;
    }
    if (!success) {
        event_msg_global(iface->p2pdev, MSG_INFO, "P2P-GROUP-FORMATION-FAILURE ");
        if (!already_removing) p2psup_group_delete(iface, P2pRemoveReason::FormationFailed);
        return;
    }
    event_msg_global(iface->p2pdev, MSG_INFO, "P2P-GROUP-FORMATION-SUCCESS ");
    NetworkBlock* network = iface->current_ssid;
    P2pSupIface* state = p2psup_iface_state(iface);
    // The group owner's access point is already running in formation mode. It becomes a normal
    // group owner in place: the engine's group learns that formation is over, and the filter that
    // admitted just the one peer is lifted for later clients.
    if (network && network->mode == NETWORK_MODE_P2P_GROUP_FORMATION) {
        network->mode = NETWORK_MODE_P2P_GO;
        if (state && state->go_group) p2pgo_formation_done(state->go_group);
        apmode_set_mac_filter(iface, nullptr);
    }
    // Without a current network the role can be told only from the kind of group interface.
    bool client = (network && network->mode == NETWORK_MODE_INFRA) ||
                  (!network && iface->p2p_group_interface == P2P_GROUP_IFACE_CLIENT);
    // A client group is stored once it is connected (p2psup_client_connected).
    if (network && !network->p2p_persistent_group) p2psup_pending_client_psk_drop(global);
    if (client) {
        // Arms the one-time report in p2psup_client_connected; address, frequency and IP
        // allocation are not settled before the client is connected.
        iface->show_group_started = 1;
        return;
    }
    if (!network) return;
    // The passphrase is preferred, and the raw key is passed on just when there is none. As group
    // owner, the device reports its own device address.
    p2psup_group_started_event(iface, true, network, network->frequency,
                               network->passphrase ? nullptr : network->psk, network->passphrase,
                               global->p2p_dev_addr, network->p2p_persistent_group != 0, "");
    if (network->p2p_persistent_group)
        p2psup_persistent_group_store(iface->p2pdev ? iface->p2pdev : iface, network, global->p2p_dev_addr);
    p2psup_cross_connect_setup(iface);
    p2psup_idle_timeout_set(iface);
    // Starts the wait that p2psup_go_waiting_for_client measures.
    os_clock_now(&global->p2p_go_wait_client);
}

// WPS has delivered the credentials, but the link that uses them may still be to come. With a
// current network the formation stays open under a new 10 second timer; without one it is closed
// at once.
void p2psup_wps_success(SuppIface* iface, const uint8_t* peer_addr, int) {
    if (!iface->p2p_in_provisioning || !iface->global->p2p) return;
    eloop_remove_timeouts(p2psup_formation_timeout_cb, iface->p2pdev, nullptr);
    set_formation_completed(iface, 1);
    if (iface->current_ssid) {
        eloop_add_timeout(10, 0, p2psup_formation_timeout_cb, iface->p2pdev, nullptr);
        // Must be back to 0 before p2psup_formation_done, which would otherwise clear the global
        // pointer and leave the new timer without its forming interface.
        set_formation_completed(iface, 0);
    }
    p2pcore_wps_success(iface->global->p2p, peer_addr);
    p2psup_formation_done(iface, true, false);
}

void p2psup_wps_failed(SuppIface* iface) {
    if (!iface->p2p_in_provisioning) return;
    if (iface->global->p2p_group_formation == iface) {
        // The mark lets the end of EAPOL or an idle group end the formation at once. The timer is
        // the fallback: one with 15 seconds left is cut to 50000 microseconds, which is 50 ms and
        // leaves the peer's last WPS frames time to finish.
        iface->global->p2p_fail_on_wps_complete = 1;
        eloop_shorten_timeout(0, 50000, p2psup_formation_timeout_cb, iface->p2pdev, nullptr);
    }
}

void p2psup_ap_setup_failed(SuppIface* iface) {
    if (iface->global->p2p_group_formation == iface) fire_formation_timeout_now(iface);
}

void p2psup_network_removed(SuppIface* iface, NetworkBlock* network) {
    // Losing the group's network during provisioning leaves nothing to connect with, so the
    // formation fails now instead of waiting for its timer.
    if (network && network->p2p_group && iface->p2p_in_provisioning)
        fire_formation_timeout_now(iface);
}

void p2psup_client_connected(SuppIface* iface) {
    NetworkBlock* network = iface->current_ssid;
    // A current network still in formation mode keeps its timer, because being connected does not
    // yet prove that its formation has finished.
    if (!network || network->mode != NETWORK_MODE_P2P_GROUP_FORMATION)
        eloop_remove_timeouts(p2psup_formation_timeout_cb, iface->p2pdev, nullptr);
    // The mark is consumed here, so a reconnect of the same client does not announce the group
    // again.
    if (!iface->show_group_started || !network) return;
    iface->show_group_started = 0;
    SuppGlobal* global = iface->global;
    // Closes the formation that p2psup_wps_success left open.
    if (!formation_completed(iface) && global->p2p_group_formation == iface) {
        set_formation_completed(iface, 1);
        global->p2p_group_formation = nullptr;
        iface->p2p_in_provisioning = 0;
    }
    static const uint8_t zero[6] = {};
    uint8_t go_dev_addr[6] = {};
    int persistent = 0;
    // An address already known from the network wins over the scan table. In that case persistent
    // stays 0 and the network's own flag decides; if both sources fail, the event shows an
    // all-zero address.
    if (memcmp(network->go_p2p_dev_addr, zero, 6) != 0)
        memcpy(go_dev_addr, network->go_p2p_dev_addr, 6);
    else
        p2psup_go_dev_addr_from_bss(iface, network->ssid, network->ssid_len, go_dev_addr, &persistent);
    memcpy(iface->go_dev_addr, go_dev_addr, 6);
    // The longest text has three 15-character addresses and 30 characters of labels, 75 in all, so
    // it fits with its terminator.
    char extra[120] = "";
    // The address the group owner gave in message 3/4 of the 4-way handshake, if it gave one.
    if (wpa_keysm_get_p2p_ip_alloc(iface->wpa, iface->p2p_ip_addr_info) == 0) {
        const uint8_t* ip = iface->p2p_ip_addr_info;
        snprintf(extra, sizeof extra,
                 " ip_addr=%u.%u.%u.%u ip_mask=%u.%u.%u.%u go_ip_addr=%u.%u.%u.%u", ip[0], ip[1],
                 ip[2], ip[3], ip[4], ip[5], ip[6], ip[7], ip[8], ip[9], ip[10], ip[11]);
    } else {
        // Clears what an earlier connection may have left, so old addresses are not taken for this
        // group's.
        memset(iface->p2p_ip_addr_info, 0, sizeof iface->p2p_ip_addr_info);
    }
    int freq = iface->current_bss ? iface->current_bss->freq : iface->assoc_freq;
    p2psup_group_started_event(iface, false, network, freq,
                               network->passphrase ? nullptr : network->psk, network->passphrase,
                               go_dev_addr, network->p2p_persistent_group || persistent, extra);
    if (network->p2p_persistent_group || persistent)
        p2psup_persistent_group_store(iface->p2pdev ? iface->p2pdev : iface, network, go_dev_addr);
}

void p2psup_go_client_authorized(SuppIface* iface, const uint8_t* p2p_dev_addr) {
    // A station of a plain access point (a network of mode 2) is no group's client: without
    // this the first one would end a formation that never began and announce a group.
    if (iface->current_ssid && iface->current_ssid->mode == NETWORK_MODE_AP) return;
    SuppGlobal* global = iface->global;
    eloop_remove_timeouts(p2psup_formation_timeout_cb, iface->p2pdev, nullptr);
    // Runs the success path just once. A group already reported, by WPS success or as an
    // autonomous group owner, skips it and goes on to the bookkeeping below.
    if (!iface->p2p_group_formation_reported && !formation_completed(iface) && global->p2p) {
        p2pcore_wps_success(global->p2p, p2p_dev_addr);
        p2psup_formation_done(iface, true, false);
    }
    // p2psup_formation_done above ran with the flag still 0 and so left the global pointer set,
    // which is why the pointer and the provisioning mark are cleared here.
    set_formation_completed(iface, 1);
    if (global->p2p_group_formation == iface) global->p2p_group_formation = nullptr;
    iface->p2p_in_provisioning = 0;
    global->p2p_go_wait_client = OsTime{};
    p2psup_persistent_client_connected(iface, p2p_dev_addr);
}

// A zero time means that nobody is being waited for. Only whole seconds are compared: a wait begun
// at 100.9 still counts at 109.9 (difference 9) and is over at 110.0 (difference 10), when the
// time is reset to zero.
int p2psup_go_waiting_for_client(SuppIface* iface) {
    OsTime& started = iface->global->p2p_go_wait_client;
    if (started.sec == 0 && started.usec == 0) return 0;
    OsTime now{};
    os_clock_now(&now);
    if (now.sec - started.sec < GO_WAIT_CLIENT_S) return 1;
    started = OsTime{};
    return 0;
}

// The engine's group calls this when it becomes idle or gets a client. A client stops the idle
// timer; an idle group starts it, unless a failed WPS is waiting, in which case the formation is
// ended instead.
void p2psup_go_idle_cb(void* context, int idle) {
    auto* iface = static_cast<SuppIface*>(context);
    if (!iface->ap_iface) return;
    if (!idle) {
        eloop_remove_timeouts(p2psup_idle_timeout_cb, iface, nullptr);
        return;
    }
    if (iface->global->p2p_fail_on_wps_complete && iface->p2p_in_provisioning) {
        fire_formation_timeout_now(iface);
        return;
    }
    p2psup_idle_timeout_set(iface);
}

// Returns 1 when the end of EAPOL belonged to a failed formation, so the station's own WPS steps
// are skipped. The mark is cleared here so that it cannot fail the next formation.
int p2psup_wps_eapol_done(SuppIface* iface) {
    SuppGlobal* global = iface->global;
    if (!global->p2p_fail_on_wps_complete || !iface->p2p_in_provisioning) return 0;
    fire_formation_timeout_now(iface);
    global->p2p_fail_on_wps_complete = 0;
    return 1;
}

// Returns 0 when the interface is neither a P2P client nor in provisioning, which leaves the
// overlap to the caller.
int p2psup_pbc_overlap(SuppIface* iface) {
    if (iface->p2p_group_interface != P2P_GROUP_IFACE_CLIENT && !iface->p2p_in_provisioning)
        return 0;
    if (iface->p2pdev != iface) event_msg(iface->p2pdev, MSG_INFO, "WPS-OVERLAP-DETECTED ");
    p2psup_formation_failed(iface, false);
    return 1;
}

// Event loop form of p2psup_pbc_overlap, for callers that must not have the group removed while
// they are still running.
void p2psup_pbc_overlap_cb(void* iface, void*) {
    p2psup_pbc_overlap(static_cast<SuppIface*>(iface));
}

// Where a new Wi-Fi Direct group runs: on the interface itself (or the parent of a dedicated
// P2P device), or on a group interface of its own that the driver makes, named
// "p2p-IFNAME-N" or "p2p-N", and added to the supplicant with the creating interface's
// Wi-Fi Direct settings.
#include "wifi/p2p/p2p_sup_internal.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/supplicant/supp_iface.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Decides where a group runs and makes the interface when a separate one is wanted. A separate
// interface takes two steps: the driver creates it and its name and address are held in the
// creating interface's pending fields, then the supplicant adds it under that name and the fields
// are cleared. p2psup_group_iface_get does both at once; the reserve and init functions let a
// caller hold the interface in between. A non-empty pending name is what marks a reservation.
bool wants_group_iface(SuppIface* iface) {
    // The configuration's refusal outranks every driver flag.
    if (iface->conf->p2p_no_group_iface) return false;
    if (iface->drv_flags.has(DriverFlag::P2pDedicatedInterface) ||
        iface->drv_flags.has(DriverFlag::P2pMgmtAndNonP2p))
        return true;
    // A driver that is merely concurrent gets a separate interface only if this one is in use or
    // not alone. A lone interface still in Scanning carries the group itself; adding a second
    // interface, or moving to a later state, changes the answer.
    if (!iface->drv_flags.has(DriverFlag::P2pConcurrent)) return false;
    bool other = false;
    for (SuppIface* each = iface->global->ifaces; each; each = each->next)
        other = other || each != iface;
    // Relies on the order of WpaState: values after Scanning count as busy.
    return other || int(iface->wpa_state) > int(WpaState::Scanning);
}

// The old text is freed before the copy, so source must not be the same string as *target. A null
// source clears the target and counts as success.
int copy_text(char** target, const char* source) {
    free(*target);
    *target = source ? strdup(source) : nullptr;
    return source && !*target ? -1 : 0;
}

// The Wi-Fi Direct settings of the creating interface's configuration.
int copy_settings(const SuppConfig* from, SuppConfig* to) {
    // Stops at the first failed copy; texts already replaced stay replaced and the settings below
    // are not reached.
    if (copy_text(&to->device_name, from->device_name) < 0 ||
        copy_text(&to->manufacturer, from->manufacturer) < 0 ||
        copy_text(&to->model_name, from->model_name) < 0 ||
        copy_text(&to->model_number, from->model_number) < 0 ||
        copy_text(&to->serial_number, from->serial_number) < 0 ||
        copy_text(&to->config_methods, from->config_methods) < 0)
        return -1;
    memcpy(to->device_type, from->device_type, sizeof to->device_type);
    memcpy(to->sec_device_type, from->sec_device_type, sizeof to->sec_device_type);
    to->num_sec_device_types = from->num_sec_device_types;
    to->p2p_group_idle = from->p2p_group_idle;
    to->p2p_go_freq_change_policy = from->p2p_go_freq_change_policy;
    to->p2p_intra_bss = from->p2p_intra_bss;
    to->persistent_reconnect = from->persistent_reconnect;
    to->max_num_sta = from->max_num_sta;
    to->pbc_in_m1 = from->pbc_in_m1;
    to->beacon_int = from->beacon_int;
    to->dtim_period = from->dtim_period;
    to->p2p_go_ctwindow = from->p2p_go_ctwindow;
    to->disassoc_low_ack = from->disassoc_low_ack;
    to->disable_scan_offload = from->disable_scan_offload;
    to->ignore_old_scan_res = from->ignore_old_scan_res;
    to->passive_scan = from->passive_scan;
    to->p2p_cli_probe = from->p2p_cli_probe;
    // The key pair is copied only when complete. Both clones are made before the old keys are
    // released, so the target never ends up with halves of two pairs.
    if (from->wps_nfc_dh_pubkey && from->wps_nfc_dh_privkey) {
        ByteBuffer* pub = bytebuf_clone(from->wps_nfc_dh_pubkey);
        ByteBuffer* priv = bytebuf_clone(from->wps_nfc_dh_privkey);
        if (!pub || !priv) {
            bytebuf_free(pub);
            bytebuf_free_wiped(priv);
            return -1;
        }
        bytebuf_free(to->wps_nfc_dh_pubkey);
        bytebuf_free_wiped(to->wps_nfc_dh_privkey);
        to->wps_nfc_dh_pubkey = pub;
        to->wps_nfc_dh_privkey = priv;
    }
    return 0;
}

IfaceKind kind_of(bool go) {
    return go ? IfaceKind::P2pGo : IfaceKind::P2pClient;
}

// Clears the record even when the driver has no removal hook; with nothing pending the driver is
// not called, so a repeated call does no harm.
void drop_pending(SuppIface* iface, IfaceKind kind) {
    if (iface->pending_interface_name[0] && iface->driver->virtual_iface_remove)
        iface->driver->virtual_iface_remove(iface->drv_priv, kind, iface->pending_interface_name);
    iface->pending_interface_name[0] = '\0';
    memset(iface->pending_interface_addr, 0, 6);
}

// The driver's new interface becomes the pending one: 0, or -1.
int group_iface_add(SuppIface* iface, IfaceKind kind) {
    // A standing reservation is used again instead of making a second interface, provided that its
    // address is known.
    if (iface->pending_interface_name[0]) {
        static const uint8_t zero[6] = {};
        return memcmp(iface->pending_interface_addr, zero, 6) != 0 ? 0 : -1;
    }
    P2pSupIface* state = p2psup_iface_state(iface);
    if (!state || !iface->driver->virtual_iface_add) return -1;
    char name[SUPP_IFNAME_MAX + 1];
    // The counter moves on even if a later step fails, so a number is not tried twice: wlan0 gives
    // p2p-wlan0-0, then p2p-wlan0-1.
    if (p2psup_group_iface_name(iface->ifname, state->group_iface_counter++, name, sizeof name) < 0)
        return -1;
    // The driver may impose a name of its own; when this stays empty the requested name holds.
    char forced[SUPP_IFNAME_MAX + 1] = {};
    if (iface->driver->virtual_iface_add(iface->drv_priv, kind, name, nullptr, nullptr, nullptr, forced,
                                         iface->pending_interface_addr, nullptr, 0, 0) != 0)
        return -1;
    // Recorded only after the driver succeeded, since the name alone makes the reservation count.
    snprintf(iface->pending_interface_name, sizeof iface->pending_interface_name, "%s",
             forced[0] ? forced : name);
    return 0;
}

} // namespace

// Needs a reservation in the pending fields. On failure the driver's interface is removed again,
// so the caller is left with no reservation.
SuppIface* p2psup_group_iface_init(SuppIface* iface, bool go) {
    InterfaceParams params{};
    // Points into iface, so the pending name must stay intact until supp_iface_add has returned.
    params.ifname = iface->pending_interface_name;
    params.driver = iface->driver->name;
    params.ctrl_interface = iface->conf->ctrl_interface;
    params.driver_param = iface->conf->driver_param;
    SuppIface* group = supp_iface_add(iface->global, &params, iface);
    if (!group) {
        event_msg(iface, MSG_ERROR, "P2P: Failed to initialize group interface");
        drop_pending(iface, kind_of(go));
        return nullptr;
    }
    // The group now owns the driver's interface, so only the record is cleared, without the
    // driver's removal; the next reservation can then be made.
    iface->pending_interface_name[0] = '\0';
    memset(iface->pending_interface_addr, 0, 6);
    group->p2pdev = iface;
    group->p2p_group_interface = go ? P2P_GROUP_IFACE_GO : P2P_GROUP_IFACE_CLIENT;
    iface->global->p2p_group_formation = group;
    iface->global->pending_group_iface_for_p2ps = 0;
    copy_settings(iface->conf, group->conf);
    return group;
}

bool p2psup_wants_group_iface(SuppIface* iface) {
    return wants_group_iface(iface);
}

// Also succeeds when an earlier reservation still stands.
int p2psup_group_iface_reserve(SuppIface* iface, IfaceKind kind) {
    if (group_iface_add(iface, kind) < 0) {
        event_msg(iface, MSG_ERROR, "P2P: Failed to add group interface");
        return -1;
    }
    return 0;
}

void p2psup_group_iface_drop_pending(SuppIface* iface, IfaceKind kind) {
    drop_pending(iface, kind);
}

SuppIface* p2psup_group_iface_get(SuppIface* iface, bool go) {
    if (!wants_group_iface(iface)) {
        // A P2P management interface under another parent passes the group to that parent, which
        // first takes over its Wi-Fi Direct settings.
        if (iface->p2p_mgmt && iface->parent != iface) {
            SuppIface* parent = iface->parent;
            copy_settings(iface->conf, parent->conf);
            return parent;
        }
        return iface;
    }
    if (p2psup_group_iface_reserve(iface, kind_of(go)) < 0) return nullptr;
    return p2psup_group_iface_init(iface, go);
}

// Further interfaces of a radio: creating and removing them (with the retry when the name is
// taken), the virtual interfaces the access-point and Wi-Fi Direct code ask for, bridges, and
// the AP VLAN interfaces of four-address stations.
#include "wifi/drivers/nl80211/nl80211_internal.h"

#include "wifi/drivers/link_ioctl.h"
#include "wifi/helpers/os_services.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netlink/netlink.h>
#include <new>

namespace {

// P2pGroup, whose role is not settled by the kind, becomes a client interface. A value outside the
// enumeration falls through to the unspecified type.
int iftype_of(IfaceKind kind) {
    switch (kind) {
    case IfaceKind::Station: return NL80211_IFTYPE_STATION;
    case IfaceKind::ApVlan: return NL80211_IFTYPE_AP_VLAN;
    case IfaceKind::ApBss: return NL80211_IFTYPE_AP;
    case IfaceKind::P2pGo: return NL80211_IFTYPE_P2P_GO;
    case IfaceKind::P2pClient:
    case IfaceKind::P2pGroup: return NL80211_IFTYPE_P2P_CLIENT;
    case IfaceKind::P2pDevice: return NL80211_IFTYPE_P2P_DEVICE;
    case IfaceKind::Mesh: return NL80211_IFTYPE_MESH_POINT;
    }
    return NL80211_IFTYPE_UNSPECIFIED;
}

// What the kernel reports about a new P2P device. Such a device has no network interface and so no
// index, which makes the wdev id its only handle.
struct NewDevice {
    uint64_t wdev_id = 0;
    bool wdev_id_set = false;
    uint8_t addr[6] = {};
};

// Leaves the address at zero and wdev_id_set false when the reply lacks them; virtual_iface_add
// tests for both.
int p2pdev_info_handler(nl_msg* msg, void* arg) {
    auto* device = static_cast<NewDevice*>(arg);
    nlattr* tb[NL80211_ATTR_MAX + 1];
    if (!nl80211_parse(msg, tb)) return NL_SKIP;
    if (tb[NL80211_ATTR_WDEV]) {
        device->wdev_id = nla_get_u64(tb[NL80211_ATTR_WDEV]);
        device->wdev_id_set = true;
    }
    if (const uint8_t* mac = nl80211_attr_bytes(tb[NL80211_ATTR_MAC], 6)) memcpy(device->addr, mac, 6);
    return NL_SKIP;
}

// One attempt at creating an interface: returns its index, 0 for a P2P device, or a negative
// error. It does not deal with a name already in use; nl80211_create_iface does, from the -ENFILE
// passed through here.
int create_iface_once(Nl80211Driver* drv, const char* ifname, int iftype, const uint8_t* addr,
                      int wds, Nl80211ReplyHandler handler, void* arg) {
    nl_msg* msg = nl80211_drv_msg(drv, 0, NL80211_CMD_NEW_INTERFACE);
    bool ok = msg && nla_put_string(msg, NL80211_ATTR_IFNAME, ifname) == 0 &&
              nla_put_u32(msg, NL80211_ATTR_IFTYPE, uint32_t(iftype)) == 0;
    if (ok && iftype == NL80211_IFTYPE_MONITOR) {
        nlattr* flags = nla_nest_start(msg, NL80211_ATTR_MNTR_FLAGS);
        ok = flags && nla_put_flag(msg, NL80211_MNTR_FLAG_COOK_FRAMES) == 0;
        if (ok) nla_nest_end(msg, flags);
    } else if (ok && wds) {
        ok = nla_put_u8(msg, NL80211_ATTR_4ADDR, uint8_t(wds)) == 0;
    }
    // Ties the interface to the requesting socket, so the kernel removes it when that socket
    // closes, even if the process dies.
    ok = ok && nla_put_flag(msg, NL80211_ATTR_SOCKET_OWNER) == 0;
    if (!ok) {
        if (msg) nlmsg_free(msg);
        return -ENOBUFS;
    }
    int result = nl80211_send_cmd(drv, msg, handler, arg);
    if (result != 0) return result;
    // A P2P device has no network interface, so looking up its name below would turn success into
    // failure.
    if (iftype == NL80211_IFTYPE_P2P_DEVICE) return 0;
    int ifindex = int(if_nametoindex(ifname));
    if (ifindex <= 0) return -1;
    if (iftype == NL80211_IFTYPE_AP_VLAN || drv->started_for_ap || iftype == NL80211_IFTYPE_WDS ||
        iftype == NL80211_IFTYPE_MONITOR)
        nl80211_if_index_add(drv, ifindex, -1);
    // The interface exists by now, so a refused address must remove it again; otherwise the name
    // would stay taken after an error.
    if (addr && iftype != NL80211_IFTYPE_MONITOR &&
        iface_hwaddr_set(drv->global->ioctl_sock, ifname, addr) < 0) {
        nl80211_remove_iface(drv, ifindex);
        return -1;
    }
    return ifindex;
}

// Sets the address of an interface that may be up: 0 or -1.
int set_addr_of_existing(Nl80211Driver* drv, const char* ifname, const uint8_t* addr) {
    int sock = drv->global->ioctl_sock;
    if (iface_hwaddr_set(sock, ifname, addr) == 0) return 0;
    // Many drivers refuse a new address while the interface is up, so the second try takes it
    // down, sets the address and brings it up again.
    if (iface_set_up(sock, ifname, false) != 0 || iface_hwaddr_set(sock, ifname, addr) < 0 ||
        iface_set_up(sock, ifname, true) != 0)
        return -1;
    return 0;
}

// Compares against the BSS records of the drivers in the global list. Interfaces that have no such
// record are not seen.
bool addr_in_use(Nl80211Global* global, const uint8_t* addr) {
    for (Nl80211Driver* drv = global->interfaces; drv; drv = drv->next)
        for (Nl80211Bss* bss = drv->first_bss; bss; bss = bss->next)
            if (memcmp(bss->addr, addr, 6) == 0) return true;
    return false;
}

// A unique address for a new interface whose kernel-chosen one is in use: the driver's own
// with the locally administered bit and a varied first byte. 0 or -1.
int derive_unique_addr(Nl80211Driver* drv, uint8_t* addr) {
    for (int i = 0; i < 64; ++i) {
        memcpy(addr, drv->first_bss->addr, 6);
        // The shift keeps bits 0 and 1 out of the variation, so the address stays locally
        // administered and does not turn into a multicast one. A first byte of 0x00 yields 0x02,
        // 0x06, 0x0A and so on; the 64 values of i give 64 different addresses.
        addr[0] = uint8_t((addr[0] | 0x02) ^ (i << 2));
        if (!addr_in_use(drv->global, addr)) return 0;
    }
    return -1;
}

// The access-point BSS record of a new interface of the driver, linked after the first.
int add_ap_bss(Nl80211Bss* first, const char* ifname, int ifindex, const uint8_t* addr,
               void* bss_ctx, const char* bridge, bool reused, void** drv_priv) {
    Nl80211Driver* drv = first->drv;
    auto* bss = new (std::nothrow) Nl80211Bss;
    if (!bss) return -1;
    bss->drv = drv;
    bss->cb = nl_cb_alloc(NL_CB_DEFAULT);
    if (!bss->cb) {
        delete bss;
        return -1;
    }
    // Events arrive unasked and match no request's sequence number, so libnl's sequence check has
    // to be overridden or it would reject them.
    nl_cb_set(bss->cb, NL_CB_SEQ_CHECK, NL_CB_CUSTOM, [](nl_msg*, void*) { return int(NL_OK); },
              nullptr);
    nl_cb_set(bss->cb, NL_CB_VALID, NL_CB_CUSTOM, nl80211_process_bss_event, bss);
    os_strcpy_bounded(bss->ifname, ifname, sizeof(bss->ifname));
    bool ok = true;
    // Bridge and link state are settled before the record is linked, so a failure up to here needs
    // to free just the callback set and the record.
    if (bridge && bridge[0]) ok = nl80211_add_to_bridge(bss, bridge, ifname) == 0;
    ok = ok && iface_set_up(drv->global->ioctl_sock, ifname, true) == 0;
    if (!ok) {
        nl_cb_put(bss->cb);
        delete bss;
        return -1;
    }
    memcpy(bss->addr, addr, 6);
    bss->ifindex = ifindex;
    bss->ctx = bss_ctx;
    bss->freq = first->freq;
    // Decides what removal does: virtual_iface_remove deletes an interface created here, while a
    // reused one stays in the kernel and is only taken down.
    bss->added_if = !reused;
    bss->next = first->next;
    first->next = bss;
    if (nl80211_setup_ap(bss) < 0) return -1;
    if (drv_priv) *drv_priv = bss;
    return 0;
}

} // namespace

// Wraps create_iface_once with the handling of a taken name. With use_existing the old interface
// is kept, given the address if there is one, and -ENFILE is returned; the caller must read that
// as a sign to look up the index itself. Otherwise the old interface is deleted and creation is
// tried once more.
int nl80211_create_iface(Nl80211Driver* drv, const char* ifname, int iftype, const uint8_t* addr,
                         int wds, Nl80211ReplyHandler handler, void* arg, bool use_existing) {
    int result = create_iface_once(drv, ifname, iftype, addr, wds, handler, arg);
    if (result == -ENFILE && if_nametoindex(ifname) > 0) {
        if (use_existing) {
            if (addr && set_addr_of_existing(drv, ifname, addr) < 0) return -1;
            return -ENFILE;
        }
        nl80211_remove_iface(drv, int(if_nametoindex(ifname)));
        result = create_iface_once(drv, ifname, iftype, addr, wds, handler, arg);
    }
    // Wi-Fi Direct does not allow the 802.11b rates, so they are switched off for group owners and
    // clients.
    if (result >= 0 && nl80211_is_p2p_go_or_client(iftype))
        nl80211_disable_11b_rates(drv, result, true);
    return result;
}

// Forgets the index in the drivers' lists before asking the kernel to delete the interface. The
// first call of each pair names the interface itself, the second puts it where
// nl80211_add_to_bridge passes the interface a bridge was created for.
void nl80211_remove_iface(Nl80211Driver* drv, int ifindex) {
    for (Nl80211Driver* each = drv->global->interfaces; each; each = each->next) {
        nl80211_if_index_remove(each, ifindex, -1);
        nl80211_if_index_remove(each, -1, ifindex);
    }
    // A driver outside the global list is missed by the walk above and needs its own pass.
    if (!drv->in_interface_list) {
        nl80211_if_index_remove(drv, ifindex, -1);
        nl80211_if_index_remove(drv, -1, ifindex);
    }
    nl80211_send_cmd(drv, nl80211_ifindex_msg(drv, ifindex, 0, NL80211_CMD_DEL_INTERFACE));
}

int nl80211_add_to_bridge(Nl80211Bss* bss, const char* brname, const char* ifname) {
    Nl80211Driver* drv = bss->drv;
    int sock = drv->global->ioctl_sock;
    os_strcpy_bounded(bss->brname, brname, sizeof(bss->brname));
    if (if_nametoindex(brname) == 0) {
        if (bridge_create(sock, brname) < 0) return -1;
        // Marks the bridge as ours, so that virtual_iface_remove deletes it; one that existed
        // before is left alone.
        bss->added_bridge = true;
        nl80211_if_index_add(drv, int(if_nametoindex(brname)), drv->ifindex);
    }
    bss->br_ifindex = int(if_nametoindex(brname));
    char current[LINK_IFNAME_SIZE] = {};
    if (bridge_of_iface(current, ifname) == 0) {
        // An interface already in the right bridge is left there and added_if_into_bridge stays
        // unset, so removal does not pull it out. One in another bridge has to leave it first,
        // since an interface can be a port of one bridge at a time.
        if (strcmp(current, brname) == 0) return 0;
        if (bridge_port_remove(sock, current, ifname) < 0) return -1;
    }
    if (bridge_port_add(sock, brname, ifname) < 0) return -1;
    bss->added_if_into_bridge = true;
    return 0;
}

namespace nl80211_ops {

// Creates or reuses an interface, settles its address, and for an access-point BSS adds the
// record. The results go out through if_addr, drv_priv and the if_add fields of the global state.
int virtual_iface_add(void* priv, IfaceKind kind, const char* ifname, const uint8_t* addr,
                      void* bss_ctx, void** drv_priv, char* force_ifname, uint8_t* if_addr,
                      const char* bridge, int use_existing, int setup_ap) {
    (void)force_ifname;
    auto* bss = static_cast<Nl80211Bss*>(priv);
    Nl80211Driver* drv = bss->drv;
    const int iftype = iftype_of(kind);
    uint8_t out_addr[6] = {};
    if (addr) memcpy(out_addr, addr, 6);
    int ifindex = 0;
    bool reused = false;
    if (kind == IfaceKind::P2pDevice) {
        NewDevice device;
        if (nl80211_create_iface(drv, ifname, iftype, addr, 0, p2pdev_info_handler, &device,
                                 use_existing != 0) < 0 ||
            !device.wdev_id_set)
            return -1;
        drv->global->if_add_wdevid = device.wdev_id;
        drv->global->if_add_wdevid_set = true;
        static const uint8_t ZERO[6] = {};
        if (memcmp(device.addr, ZERO, 6) != 0) memcpy(out_addr, device.addr, 6);
    } else {
        ifindex = nl80211_create_iface(drv, ifname, iftype, addr, 0, nullptr, nullptr,
                                       use_existing != 0);
        if (ifindex == -ENFILE && use_existing) {
            // -ENFILE is not an error here: the interface was there already, and the reused flag
            // keeps the failure paths below from deleting something this call did not create.
            reused = true;
            ifindex = int(if_nametoindex(ifname));
        }
        if (ifindex < 0) return -1;
    }
    if (!addr) {
        if (kind == IfaceKind::P2pDevice) {
            memcpy(out_addr, bss->addr, 6);
        } else if (iface_hwaddr_get(drv->global->ioctl_sock, ifname, out_addr) < 0) {
            if (!reused) nl80211_remove_iface(drv, ifindex);
            return -1;
        }
        if (kind == IfaceKind::Station || kind == IfaceKind::P2pGo || kind == IfaceKind::P2pClient ||
            kind == IfaceKind::P2pGroup || kind == IfaceKind::Mesh) {
            uint8_t current[6] = {};
            // The kernel may give a new interface the address of an existing one. Two stations or
            // groups with the same address would clash, so a different one is derived and set;
            // access-point and VLAN kinds are not checked.
            if (iface_hwaddr_get(drv->global->ioctl_sock, ifname, current) == 0 &&
                addr_in_use(drv->global, current)) {
                if (derive_unique_addr(drv, out_addr) < 0 ||
                    iface_hwaddr_set(drv->global->ioctl_sock, ifname, out_addr) < 0) {
                    if (!reused) nl80211_remove_iface(drv, ifindex);
                    return -1;
                }
            }
        }
    }
    if (if_addr) memcpy(if_addr, out_addr, 6);
    if (kind == IfaceKind::ApBss && setup_ap &&
        add_ap_bss(bss, ifname, ifindex, out_addr, bss_ctx, bridge, reused, drv_priv) < 0)
        return -1;
    drv->global->if_add_ifindex = ifindex;
    // A created interface may have been registered by create_iface_once already, but a reused one
    // did not pass that point. The test on ifindex leaves out a P2P device, whose index is 0 here.
    if (ifindex > 0 && (kind == IfaceKind::ApVlan || iftype == NL80211_IFTYPE_WDS ||
                        iftype == NL80211_IFTYPE_MONITOR || drv->started_for_ap))
        nl80211_if_index_add(drv, ifindex, -1);
    return 0;
}

int virtual_iface_remove(void* priv, IfaceKind kind, const char* ifname) {
    auto* bss = static_cast<Nl80211Bss*>(priv);
    Nl80211Driver* drv = bss->drv;
    int ifindex = int(if_nametoindex(ifname));
    if (ifindex > 0) {
        // Deletes the interface if it was created for this BSS or is not the BSS's own. The BSS's
        // own interface, when it existed before, is merely dropped from the drivers' lists.
        if (bss->added_if || bss->ifindex != ifindex) {
            nl80211_remove_iface(drv, ifindex);
        } else {
            for (Nl80211Driver* each = drv->global->interfaces; each; each = each->next)
                nl80211_if_index_remove(each, bss->ifindex, -1);
        }
    }
    // Other kinds have no BSS record of their own: priv is then the parent, which must survive.
    if (kind != IfaceKind::ApBss) return 0;
    int sock = drv->global->ioctl_sock;
    if (bss->added_if_into_bridge) bridge_port_remove(sock, bss->brname, bss->ifname);
    // The bridge has to be down first, as the kernel refuses to delete one that is up.
    if (bss->added_bridge) {
        iface_set_up(sock, bss->brname, false);
        bridge_delete(sock, bss->brname);
    }
    if (bss == drv->first_bss) {
        nl80211_teardown_ap(bss);
        if (!bss->added_if && !bss->next) nl80211_stop_ap(bss);
        if (bss->cb) nl_cb_put(bss->cb);
        // The record lives on when it is the last one, because the driver still points to it; the
        // null keeps the callback set from being released twice.
        bss->cb = nullptr;
        if (!bss->added_if) iface_set_up(sock, bss->ifname, false);
        // The next BSS takes over as first, and the driver's context follows it, before the old
        // record is freed.
        if (bss->next) {
            drv->first_bss = bss->next;
            drv->ctx = drv->first_bss->ctx;
            delete bss;
        }
        return 0;
    }
    for (Nl80211Bss* each = drv->first_bss; each; each = each->next)
        if (each->next == bss) {
            each->next = bss->next;
            break;
        }
    nl80211_teardown_ap(bss);
    if (bss->cb) nl_cb_put(bss->cb);
    if (!bss->added_if) iface_set_up(sock, bss->ifname, false);
    delete bss;
    return 0;
}

int wds_sta_set(void* priv, const uint8_t* addr, int aid, int enable, const char* bridge_ifname,
                char* ifname_wds) {
    auto* bss = static_cast<Nl80211Bss*>(priv);
    Nl80211Driver* drv = bss->drv;
    // The name is cut to what an interface name can hold.
    char full[NL80211_IFNAME_SIZE + 16];
    // For example, wlan0 with association id 3 gives wlan0.sta3.
    snprintf(full, sizeof(full), "%s.sta%d", bss->ifname, aid);
    char name[NL80211_IFNAME_SIZE];
    os_strcpy_bounded(name, full, sizeof(name));
    if (ifname_wds) os_strcpy_bounded(ifname_wds, name, NL80211_IFNAME_SIZE);
    int sock = drv->global->ioctl_sock;
    if (enable) {
        if (if_nametoindex(name) == 0) {
            // Creation reports -ENFILE when the name appeared in the meantime, so a negative
            // result counts as failure only if the interface is still absent. The 1 requests
            // four-address frames.
            if (nl80211_create_iface(drv, name, NL80211_IFTYPE_AP_VLAN, bss->addr, 1, nullptr,
                                     nullptr, true) < 0 &&
                if_nametoindex(name) == 0)
                return -1;
            if (bridge_ifname && nl80211_add_to_bridge(bss, bridge_ifname, name) < 0) return -1;
        }
        iface_set_up(sock, name, true);
        return nl80211_sta_vlan_set(bss, addr, name);
    }
    if (bridge_ifname) bridge_port_remove(sock, bridge_ifname, name);
    // The station goes back to the BSS's main interface before its VLAN interface is deleted.
    nl80211_sta_vlan_set(bss, addr, bss->ifname);
    nl80211_remove_iface(drv, int(if_nametoindex(name)));
    return 0;
}

} // namespace nl80211_ops

// Opening and closing an interface of the nl80211 back-end: the driver and BSS records, the
// set-up that makes the interface usable (capabilities, mode, RF-kill, link state, the 802.1X
// transmit socket), the access-point variant of the open, and the close that undoes it all.
#include "wifi/drivers/nl80211/nl80211_internal.h"

#include "wifi/drivers/link_ioctl.h"
#include "wifi/drivers/rfkill_watch.h"
#include "wifi/drivers/rtnl_listener.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <new>
#include <sys/socket.h>
#include <unistd.h>

#ifndef SO_WIFI_STATUS
// Linux's generic number for this option, defined here for C libraries whose headers lack the
// name. nl80211_init_bss sets it to learn whether the frames it sent were acknowledged.
#define SO_WIFI_STATUS 41
#endif
#ifndef SO_SELECT_ERR_QUEUE
#define SO_SELECT_ERR_QUEUE 45
#endif

namespace {


// Takes the address out of a GET_INTERFACE reply into arg, which must have room for six bytes. The
// parse runs without a policy, so the length is checked here; if the attribute is absent or short,
// arg keeps its old content.
int bss_address_handler(nl_msg* msg, void* arg) {
    genlmsghdr* header = static_cast<genlmsghdr*>(nlmsg_data(nlmsg_hdr(msg)));
    nlattr* attributes[NL80211_ATTR_MAX + 1];
    nla_parse(attributes, NL80211_ATTR_MAX, genlmsg_attrdata(header, 0), genlmsg_attrlen(header, 0),
              nullptr);
    if (attributes[NL80211_ATTR_MAC] && nla_len(attributes[NL80211_ATTR_MAC]) >= 6)
        memcpy(arg, nla_data(attributes[NL80211_ATTR_MAC]), 6);
    return NL_SKIP;
}

// Runs as a zero-delay timer armed by nl80211_finish_drv_init. Its context is the driver record
// itself, so nl80211_deinit has to cancel it before that record is freed.
void report_disabled(void* ctx, void*) {
    auto* drv = static_cast<Nl80211Driver*>(ctx);
    nl80211_report(drv->ctx, DriverEvent::INTERFACE_DISABLED, nullptr);
}

// The name of another interface of this run on the same radio (for a P2P device, which has
// no network interface of its own to watch).
const char* rfkill_name_for(Nl80211Driver* drv) {
    if (drv->nlmode != NL80211_IFTYPE_P2P_DEVICE) return drv->first_bss->ifname;
    for (Nl80211Driver* other = drv->global->interfaces; other; other = other->next)
        if (other != drv && other->wiphy_idx == drv->wiphy_idx) return other->first_bss->ifname;
    // With no sibling on the same wiphy, the device's own name has to do.
    return drv->first_bss->ifname;
}

void unlink_from_global(Nl80211Driver* drv) {
    // The walk keeps the address of the link, not of the record, so the head of the list is
    // removed like any other entry. A driver that is not in the list leaves it unchanged.
    for (Nl80211Driver** link = &drv->global->interfaces; *link; link = &(*link)->next)
        if (*link == drv) {
            *link = drv->next;
            break;
        }
    drv->next = nullptr;
    drv->in_interface_list = false;
}

// The driver's choice of mode at open (step 9).
int open_mode(Nl80211Driver* drv, int current) {
    Nl80211Bss* bss = drv->first_bss;
    // The tests go from strongest to weakest. An access-point open forces AP mode even on an
    // interface found as a station, and an interface found in AP mode and not created by this run
    // stays one.
    if (drv->started_for_ap || bss->static_ap) return NL80211_IFTYPE_AP;
    // An interface this run has just added already has the type it was created with, for example
    // P2P_DEVICE, and must keep it.
    if (bss->if_dynamic) return current;
    if (current == NL80211_IFTYPE_MESH_POINT) return NL80211_IFTYPE_MESH_POINT;
    return NL80211_IFTYPE_STATION;
}

} // namespace

// Builds the driver record and its first BSS, linked to each other, without touching the kernel or
// the global list. Returns null when either allocation fails.
Nl80211Driver* nl80211_driver_new(Nl80211Global* global, void* ctx, const char* ifname,
                                  bool started_for_ap) {
    auto* drv = new (std::nothrow) Nl80211Driver;
    auto* bss = drv ? new (std::nothrow) Nl80211Bss : nullptr;
    // One test covers both failures: bss is null when drv is, and deleting a null drv does
    // nothing.
    if (!bss) {
        delete drv;
        return nullptr;
    }
    drv->global = global;
    drv->ctx = ctx;
    drv->started_for_ap = started_for_ap;
    drv->if_indices = drv->default_if_indices;
    drv->if_indices_reason = drv->default_if_indices_reason;
    // Counts the slots of the two arrays, not the entries in use. The arrays start inside the
    // record and may later be replaced by larger ones, so nl80211_driver_free hands them to
    // nl80211_if_indices_free.
    drv->num_if_indices = NL80211_INLINE_IF_INDICES;
    drv->first_bss = bss;
    bss->drv = drv;
    bss->ctx = ctx;
    os_strcpy_bounded(bss->ifname, ifname, sizeof(bss->ifname));
    return drv;
}

void nl80211_auth_retry_clear(Nl80211Driver* drv) {
    AuthRetryParams& retry = drv->auth_retry;
    if (retry.ie) os_free_wiped(retry.ie, retry.ie_len);
    // Wiping the whole record also nulls the ie pointer and its length, so a second call finds
    // nothing to free.
    os_wipe(&retry, sizeof(retry));
}

// Releases memory, subscriptions and callbacks only; sockets, timers and interface state are the
// work of nl80211_deinit, which ends here. Null is accepted.
void nl80211_driver_free(Nl80211Driver* drv) {
    if (!drv) return;
    for (Nl80211Bss* bss = drv->first_bss; bss;) {
        // The successor is read first because bss is deleted before the loop steps on.
        Nl80211Bss* next = bss->next;
        nl80211_mgmt_unsubscribe(bss);
        if (bss->cb) nl_cb_put(bss->cb);
        delete bss;
        bss = next;
    }
    free(drv->filter_ssids);
    nl80211_auth_retry_clear(drv);
    free(drv->extended_capa);
    free(drv->extended_capa_mask);
    for (unsigned i = 0; i < drv->num_iface_ext_capa; ++i) {
        free(drv->iface_ext_capa[i].ext_capa);
        free(drv->iface_ext_capa[i].ext_capa_mask);
    }
    nl80211_if_indices_free(drv);
    delete drv;
}

// Finds the interface, records how it was, then brings it to the state an open needs. Returns 0 or
// -1 and undoes nothing itself: on failure nl80211_init_bss calls nl80211_deinit, which relies on
// the start values and iface_changed recorded here.
int nl80211_finish_drv_init(Nl80211Driver* drv, const uint8_t* set_addr,
                            const char* driver_params) {
    Nl80211Global* global = drv->global;
    Nl80211Bss* bss = drv->first_bss;
    drv->ifindex = bss->ifindex = int(if_nametoindex(bss->ifname));
    // A wdev id left in the global record by an interface creation belongs to this open. It is
    // cleared after use so that the next open does not take it over.
    if (global->if_add_wdevid_set) {
        bss->wdev_id = global->if_add_wdevid;
        bss->wdev_id_set = true;
    }
    bss->if_dynamic = drv->ifindex == global->if_add_ifindex || global->if_add_wdevid_set;
    global->if_add_wdevid_set = false;
    // Index 0 means no network interface has this name. That is accepted only with a wdev id, as
    // for a P2P device, which is addressed by that id.
    if (drv->ifindex == 0 && !bss->wdev_id_set) return -1;

    int current = nl80211_get_ifmode(bss);
    if (!bss->if_dynamic && current == NL80211_IFTYPE_AP) bss->static_ap = true;
    // The state before any change, noted for the close: an interface that was already up is not
    // taken down by the restore step there.
    if (current != NL80211_IFTYPE_P2P_DEVICE && iface_is_up(global->ioctl_sock, bss->ifname) > 0)
        drv->start_iface_up = true;

    if (nl80211_capabilities_read(drv) < 0) return -1;
    // The parameters switch capability flags on and off, so they must follow the reading that
    // fills those flags in.
    if (driver_params) nl80211_ops::apply_params(bss, driver_params);
    // From here on the interface may be altered, and nl80211_deinit will restore its mode and link
    // state even if a later step fails.
    drv->iface_changed = true;
    if (set_addr) {
        // Many drivers refuse a new hardware address while the interface is up.
        iface_set_up(global->ioctl_sock, bss->ifname, false);
        if (iface_hwaddr_set(global->ioctl_sock, bss->ifname, set_addr) < 0) return -1;
    }
    if (drv->started_for_ap && current == NL80211_IFTYPE_AP) drv->start_mode_ap = true;
    if (nl80211_set_mode(bss, open_mode(drv, current)) < 0) return -1;

    // A P2P device has no network interface to read an address from, so the kernel is asked over
    // nl80211 and bss_address_handler fills bss->addr.
    if (drv->nlmode == NL80211_IFTYPE_P2P_DEVICE)
        nl80211_send_cmd(drv, nl80211_bss_msg(bss, 0, NL80211_CMD_GET_INTERFACE),
                         bss_address_handler, bss->addr);

    if (!drv->rfkill) {
        RfkillConfig config;
        config.ctx = drv;
        os_strcpy_bounded(config.ifname, rfkill_name_for(drv), sizeof(config.ifname));
        config.blocked = nl80211_rfkill_blocked;
        config.unblocked = nl80211_rfkill_unblocked;
        drv->rfkill = rfkill_watch_start(config);
    }
    const bool blocked = rfkill_is_blocked(drv->rfkill) != 0;
    // A blocked radio does not fail the open. The interface is left down, and the disabled event
    // follows once the event loop runs.
    if (blocked) {
        if (drv->nlmode != NL80211_IFTYPE_P2P_DEVICE) drv->if_disabled = true;
    } else {
        if (nl80211_set_iface_up(bss, true) != 0) return -1;
        if (nl80211_is_p2p_go_or_client(drv->nlmode))
            nl80211_disable_11b_rates(drv, drv->ifindex, true);
        // The remaining steps work on a network interface, which a P2P device lacks.
        if (drv->nlmode == NL80211_IFTYPE_P2P_DEVICE) return 0;
    }
    // In dormant link mode the kernel does not report the link as operational until user space
    // says so, which keeps traffic waiting until the station is authenticated. nl80211_deinit sets
    // the default mode again.
    if (drv->nlmode != NL80211_IFTYPE_P2P_DEVICE && !drv->started_for_ap)
        rtnl_link_set_state(global->rtnl, drv->ifindex, LINK_MODE_DORMANT, OPER_DORMANT);
    if (drv->nlmode != NL80211_IFTYPE_P2P_DEVICE) {
        if (iface_hwaddr_get(global->ioctl_sock, bss->ifname, bss->addr) < 0) return -1;
        memcpy(drv->perm_addr, bss->addr, 6);
    }
    // Reported from the event loop and not from here, because the caller does not yet hold the
    // handle this open returns.
    if (blocked) eloop_add_timeout(0, 0, report_disabled, drv, drv->ctx);
    return 0;
}

// The open shared by stations and access points. It returns the first BSS as the handle, or null
// with everything undone.
void* nl80211_init_bss(void* ctx, const char* ifname, void* global_priv, bool started_for_ap,
                       const uint8_t* set_addr, const char* driver_params) {
    auto* global = static_cast<Nl80211Global*>(global_priv);
    if (!global) return nullptr;
    Nl80211Driver* drv = nl80211_driver_new(global, ctx, ifname, started_for_ap);
    if (!drv) return nullptr;
    Nl80211Bss* bss = drv->first_bss;
    drv->eapol_tx_sock = -1;
    bss->cb = nl_cb_alloc(NL_CB_DEFAULT);
    if (!bss->cb) {
        nl80211_driver_free(drv);
        return nullptr;
    }
    // Events arrive unsolicited and do not carry the sequence number of a request, so libnl's
    // sequence check would reject them.
    nl_cb_set(bss->cb, NL_CB_SEQ_CHECK, NL_CB_CUSTOM, [](nl_msg*, void*) { return int(NL_OK); },
              nullptr);
    nl_cb_set(bss->cb, NL_CB_VALID, NL_CB_CUSTOM, nl80211_process_bss_event, bss);

    bool ok = nl80211_finish_drv_init(drv, set_addr, driver_params) == 0;
    if (ok) {
        // Protocol 0 makes this a socket for sending only: a packet socket bound to no protocol
        // receives nothing.
        drv->eapol_tx_sock = socket(PF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ok = drv->eapol_tx_sock >= 0;
    }
    if (ok && drv->data_tx_status) {
        int enabled = 1;
        if (setsockopt(drv->eapol_tx_sock, SOL_SOCKET, SO_WIFI_STATUS, &enabled,
                       sizeof(enabled)) < 0) {
            // Without the option no transmit status will come from this socket, so the capability
            // is withdrawn too, unless a monitor interface is in use.
            drv->data_tx_status = false;
            if (!drv->use_monitor) drv->capa.flags = drv->capa.flags.without(DriverFlag::EapolTxStatus);
        } else {
            // The error queue shows as an exceptional condition only when asked for.
            setsockopt(drv->eapol_tx_sock, SOL_SOCKET, SO_SELECT_ERR_QUEUE, &enabled, sizeof(enabled));
            eloop_register_sock(drv->eapol_tx_sock, ELOOP_EXCEPTION, nl80211_eapol_tx_status_read,
                                drv, nullptr);
        }
    }
    if (!ok) {
        nl80211_deinit(bss);
        return nullptr;
    }
    nl80211_rejoin_groups(global);
    // The driver joins the list only after every step has succeeded, so a failed open is never
    // seen by a walk over the interfaces.
    drv->next = global->interfaces;
    global->interfaces = drv;
    drv->in_interface_list = true;
    return bss;
}

// Undoes an open, complete or partial, so most steps first test whether there is something to
// undo. It frees the driver and every BSS on it; the handle is dead afterwards.
void nl80211_deinit(Nl80211Bss* bss) {
    Nl80211Driver* drv = bss->drv;
    Nl80211Global* global = drv->global;
    bss->in_deinit = true;
    // The event loop must forget the descriptor before it is closed, since its number can be
    // reused at once.
    if (drv->data_tx_status) eloop_drop_sock(drv->eapol_tx_sock, ELOOP_EXCEPTION);
    if (drv->eapol_tx_sock >= 0) close(drv->eapol_tx_sock);
    if (bss->nl_preq) nl80211_probe_req_stop(bss);
    // The port leaves the bridge first, then the bridge goes down, because Linux refuses to delete
    // a bridge that is up. Both happen only for what this driver added.
    if (bss->added_if_into_bridge) bridge_port_remove(global->ioctl_sock, bss->brname, bss->ifname);
    if (bss->added_bridge) {
        iface_set_up(global->ioctl_sock, bss->brname, false);
        bridge_delete(global->ioctl_sock, bss->brname);
    }
    nl80211_remove_monitor_interface(drv);
    if (nl80211_is_ap(drv->nlmode)) nl80211_stop_ap(bss);
    if (drv->eapol_sock >= 0) {
        eloop_drop_read_sock(drv->eapol_sock);
        close(drv->eapol_sock);
        drv->eapol_sock = -1;
    }
    if (drv->disabled_11b_rates) nl80211_disable_11b_rates(drv, drv->ifindex, false);
    // An open that failed at its checks (no such interface, not a radio) changed nothing
    // on the interface: it is left as it was, whatever it is.
    const bool restore = drv->iface_changed;
    if (restore) rtnl_link_set_state(global->rtnl, drv->ifindex, LINK_MODE_DEFAULT, OPER_UP);
    eloop_remove_timeouts(report_disabled, drv, ELOOP_ALL_CTX);
    rfkill_watch_stop(drv->rfkill);
    drv->rfkill = nullptr;
    eloop_remove_timeouts(nl80211_scan_timeout, drv, ELOOP_ALL_CTX);
    if (restore && !drv->start_iface_up) nl80211_set_iface_up(bss, false);
    // The address is changed with the interface down, as at open, and perm_addr holds the value
    // noted then.
    if (drv->addr_changed) {
        iface_set_up(global->ioctl_sock, bss->ifname, false);
        iface_hwaddr_set(global->ioctl_sock, bss->ifname, drv->perm_addr);
    }
    if (drv->nlmode == NL80211_IFTYPE_P2P_DEVICE) {
        nl80211_mgmt_unsubscribe(bss);
        // A P2P device exists only through its wdev, so closing it deletes it instead of returning
        // it to station mode.
        nl80211_send_cmd(drv, nl80211_bss_msg(bss, 0, NL80211_CMD_DEL_INTERFACE));
    } else {
        if (restore && (!drv->started_for_ap || !drv->start_mode_ap))
            nl80211_set_mode(bss, NL80211_IFTYPE_STATION);
        nl80211_mgmt_unsubscribe(bss);
    }
    if (drv->in_interface_list) unlink_from_global(drv);
    nl80211_driver_free(drv);
}

void nl80211_rfkill_blocked(void* ctx) {
    auto* drv = static_cast<Nl80211Driver*>(ctx);
    // A station or access point learns it from its link going down.
    if (drv->nlmode == NL80211_IFTYPE_P2P_DEVICE)
        nl80211_report(drv->ctx, DriverEvent::INTERFACE_DISABLED, nullptr);
}

// The interface comes up before anything else; if that fails, no enabled event is sent.
void nl80211_rfkill_unblocked(void* ctx) {
    auto* drv = static_cast<Nl80211Driver*>(ctx);
    if (nl80211_set_iface_up(drv->first_bss, true) != 0) return;
    if (nl80211_is_p2p_go_or_client(drv->nlmode))
        nl80211_disable_11b_rates(drv, drv->ifindex, true);
    if (drv->nlmode == NL80211_IFTYPE_P2P_DEVICE)
        nl80211_report(drv->ctx, DriverEvent::INTERFACE_ENABLED, nullptr);
}

namespace {

// The EAPOL frames an access point receives on its interfaces.
void eapol_receive(int sock, void* ctx, void*) {
    auto* drv = static_cast<Nl80211Driver*>(ctx);
    uint8_t frame[3000];
    sockaddr_ll from{};
    socklen_t from_length = sizeof(from);
    ssize_t length = recvfrom(sock, frame, sizeof(frame), 0, reinterpret_cast<sockaddr*>(&from),
                              &from_length);
    if (length < 0) return;
    // The socket is not bound to an interface and sees EAPOL from all of them. Only frames from an
    // index entered by nl80211_ap_open or later are passed on; -1 accepts any reason.
    if (!nl80211_if_index_have(drv, from.sll_ifindex, -1)) return;
    DriverEventData event{};
    event.eapol_rx.src = from.sll_addr;
    // The event points into this stack buffer, so a receiver that needs the frame later must copy
    // it.
    event.eapol_rx.data = frame;
    event.eapol_rx.data_len = size_t(length);
    nl80211_report(drv->ctx, DriverEvent::EAPOL_RX, &event);
}

bool bridge_configured(const ApIfaceParams* params, const char* name) {
    for (size_t i = 0; i < params->num_bridges; ++i)
        if (params->bridges[i] && strcmp(params->bridges[i], name) == 0) return true;
    return false;
}

} // namespace

// The access-point open: the shared open with the interface's bridges and its EAPOL socket.
void* nl80211_ap_open(void* ctx, ApIfaceParams* params, Nl80211Global* global);

namespace nl80211_ops {

void* iface_open_with_global(void* ctx, const char* ifname, void* global) {
    return nl80211_init_bss(ctx, ifname, global, false, nullptr, nullptr);
}

void* ap_iface_open(void* ctx, ApIfaceParams* params) {
    Nl80211Global* global = nl80211_current_global();
    return global ? nl80211_ap_open(ctx, params, global) : nullptr;
}

void iface_close(void* priv) {
    if (priv) nl80211_deinit(static_cast<Nl80211Bss*>(priv));
}

} // namespace nl80211_ops

void* nl80211_ap_open(void* ctx, ApIfaceParams* params, Nl80211Global* global) {
    auto* bss = static_cast<Nl80211Bss*>(nl80211_init_bss(ctx, params->ifname, global, true,
                                                          params->bssid, params->driver_params));
    if (!bss) return nullptr;
    Nl80211Driver* drv = bss->drv;
    int sock = global->ioctl_sock;
    char brname[LINK_IFNAME_SIZE] = {};
    bool in_bridge = bridge_of_iface(brname, params->ifname) == 0;
    if (in_bridge) {
        bss->br_ifindex = int(if_nametoindex(brname));
        os_strcpy_bounded(bss->brname, brname, sizeof(bss->brname));
    } else if (params->num_bridges == 0 || !params->bridges[0]) {
        char master[LINK_IFNAME_SIZE] = {};
        // The interface may be in a bridge indirectly, as a member of a master such as a bond.
        // EAPOL then arrives with the master's index, so that index is listed, and the bridge is
        // looked up through the master.
        if (master_of_iface(master, params->ifname) == 0) {
            nl80211_if_index_add(drv, int(if_nametoindex(master)), drv->ifindex);
            if (bridge_of_iface(brname, master) == 0) {
                in_bridge = true;
                bss->br_ifindex = int(if_nametoindex(brname));
                os_strcpy_bounded(bss->brname, brname, sizeof(bss->brname));
            }
        }
    }
    for (size_t i = 0; i < params->num_bridges; ++i)
        if (params->bridges[i])
            nl80211_if_index_add(drv, int(if_nametoindex(params->bridges[i])), drv->ifindex);
    // The interface itself is entered with reason -1; the entries for bridges and masters name
    // this interface as their reason, so they can be removed together with it.
    nl80211_if_index_add(drv, drv->ifindex, -1);
    bool ok = true;
    if (params->num_bridges > 0 && params->bridges[0])
        ok = nl80211_add_to_bridge(bss, params->bridges[0], params->ifname) == 0;
    // A bridge found on the system but absent from the parameters still has to be listed;
    // configured ones were added by the loop above.
    if (ok && in_bridge && !bridge_configured(params, brname))
        nl80211_if_index_add(drv, int(if_nametoindex(brname)), drv->ifindex);
    if (ok) {
        drv->eapol_sock = socket(PF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_PAE));
        ok = drv->eapol_sock >= 0 &&
             eloop_add_read_sock(drv->eapol_sock, eapol_receive, drv, nullptr) == 0;
    }
    uint8_t own[6] = {};
    // Read back from the interface, so the caller gets the address in force whether or not
    // params->bssid asked for one.
    if (ok) ok = iface_hwaddr_get(sock, bss->ifname, own) == 0;
    if (!ok) {
        nl80211_deinit(bss);
        return nullptr;
    }
    if (params->own_addr) memcpy(params->own_addr, own, 6);
    memcpy(drv->perm_addr, own, 6);
    memcpy(bss->addr, own, 6);
    return bss;
}

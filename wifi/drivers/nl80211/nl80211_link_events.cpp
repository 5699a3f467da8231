// What the nl80211 back-end learns outside nl80211: link events of the route-netlink
// listener (an interface down, up, gone, back or in a bridge) and the transmit status of the
// 802.1X frames it sent, from its transmit socket's error queue.
#include "wifi/drivers/nl80211/nl80211_internal.h"

#include "wifi/drivers/driver_report.h"
#include "wifi/drivers/link_ioctl.h"
#include "wifi/drivers/rtnl_listener.h"
#include "wifi/helpers/os_services.h"

#include <cstring>
#include <linux/errqueue.h>
#include <linux/if_packet.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#ifndef SO_WIFI_STATUS
#define SO_WIFI_STATUS 41
#endif
#ifndef PACKET_TX_TIMESTAMP
#define PACKET_TX_TIMESTAMP 16
#endif

namespace {

// Messages of this family describe an interface as a bridge port, so both handlers treat their
// master attribute as the bridge.
constexpr int AF_BRIDGE_FAMILY = 7;
// Link flags beyond <net/if.h>'s.
constexpr unsigned LINK_LOWER_UP = 1u << 16;
constexpr unsigned LINK_DORMANT = 1u << 17;

// The attributes of a link message the handlers read.
struct LinkInfo {
    // The name counts only when has_name is set, and a master of 0 means that the message named
    // none.
    char ifname[NL80211_IFNAME_SIZE] = {};
    bool has_name = false;
    int master = 0;
};

// Walks the attributes by their own lengths and stops at the first malformed one, keeping what was
// read before it. Headers and values are copied out because the buffer need not be aligned for
// them.
LinkInfo read_link(const uint8_t* attributes, size_t length) {
    LinkInfo info;
    size_t offset = 0;
    // The subtraction cannot wrap, because offset never exceeds length when the loop comes back
    // here.
    while (length - offset >= sizeof(rtattr)) {
        rtattr attr;
        memcpy(&attr, attributes + offset, sizeof(attr));
        // A length below the header's size would make no proper progress, and one beyond the rest
        // would read past the buffer.
        if (attr.rta_len < sizeof(rtattr) || attr.rta_len > length - offset) break;
        const uint8_t* payload = attributes + offset + RTA_LENGTH(0);
        const size_t payload_length = attr.rta_len - RTA_LENGTH(0);
        if (attr.rta_type == IFLA_IFNAME) {
            // The name may come without a terminator, so the search is bounded by the payload. An
            // empty or overlong name is treated as absent.
            size_t name_length = strnlen(reinterpret_cast<const char*>(payload), payload_length);
            if (name_length >= 1 && name_length <= NL80211_IFNAME_SIZE - 1) {
                memcpy(info.ifname, payload, name_length);
                info.ifname[name_length] = '\0';
                info.has_name = true;
            }
        } else if (attr.rta_type == IFLA_MASTER && payload_length >= 4) {
            uint32_t master;
            memcpy(&master, payload, 4);
            info.master = int(master);
        }
        // Attributes start at multiples of 4: one of length 9 has 5 payload bytes and moves the
        // offset by 12. If it is the last and its padding is missing, the offset passes the end
        // and the loop must stop.
        offset += RTA_ALIGN(attr.rta_len);
        if (offset > length) break;
    }
    return info;
}

// Compares pointers without following the wanted one, so it can be asked about a driver that may
// have been freed.
bool driver_listed(Nl80211Global* global, Nl80211Driver* wanted) {
    for (Nl80211Driver* drv = global->interfaces; drv; drv = drv->next)
        if (drv == wanted) return true;
    return false;
}

// The driver of a link: its own interface, a removed one that came back under its name, or
// one whose interface-index list holds the link.
Nl80211Driver* find_driver(Nl80211Global* global, int ifindex, const LinkInfo& info) {
    // All drivers are tried by index and by returning name before any index list is searched, so a
    // driver's own interface wins over a list entry.
    for (Nl80211Driver* drv = global->interfaces; drv; drv = drv->next) {
        if (drv->ifindex == ifindex) return drv;
        if (drv->if_removed && info.has_name && strcmp(drv->first_bss->ifname, info.ifname) == 0) {
            // The interface that came back is set up again before the message is handled. If that
            // fails, the caller goes on as if the link had no driver.
            nl80211_rejoin_groups(global);
            if (nl80211_finish_drv_init(drv, nullptr, nullptr) < 0) return nullptr;
            return drv;
        }
    }
    for (Nl80211Driver* drv = global->interfaces; drv; drv = drv->next)
        if (nl80211_if_index_have(drv, ifindex, -1)) return drv;
    return nullptr;
}

// Whether the interface of an index is up now: 1, 0, or negative when it cannot be told.
int index_is_up(Nl80211Global* global, int ifindex) {
    char name[IF_NAMESIZE];
    if (!if_indextoname(unsigned(ifindex), name)) return -1;
    return iface_is_up(global->ioctl_sock, name);
}

bool index_exists(int ifindex) {
    char name[IF_NAMESIZE];
    return if_indextoname(unsigned(ifindex), name) != nullptr;
}

void interface_status(Nl80211Global* global, Nl80211Driver* drv, int ifindex, const char* ifname,
                      int status) {
    DriverEventData event{};
    event.interface_status.ifindex = unsigned(ifindex);
    os_strcpy_bounded(event.interface_status.ifname, ifname, sizeof(event.interface_status.ifname));
    event.interface_status.ievent = status;
    if (drv)
        nl80211_report(drv->ctx, DriverEvent::INTERFACE_STATUS, &event);
    else
        driver_report_global(global->ctx, DriverEvent::INTERFACE_STATUS, &event);
}

// The hardware address can change while the interface is down. A failed read keeps the stored one.
void refresh_address(Nl80211Driver* drv) {
    Nl80211Bss* bss = nl80211_bss_by_ifindex(drv, drv->ifindex);
    if (!bss) return;
    uint8_t addr[6];
    if (iface_hwaddr_get(drv->global->ioctl_sock, bss->ifname, addr) == 0 && memcmp(addr, bss->addr, 6) != 0)
        memcpy(bss->addr, addr, 6);
}

} // namespace

// Handles one message in stages: down, up, operational state, added interface, bridge port. Each
// report may make the core close the interface and free the driver, so drv must not be touched
// after one until driver_listed has confirmed it.
void nl80211_new_link(void* ctx, const ifinfomsg* link, const uint8_t* attributes, size_t length) {
    auto* global = static_cast<Nl80211Global*>(ctx);
    const int ifindex = link->ifi_index;
    const LinkInfo info = read_link(attributes, length);
    Nl80211Driver* drv = find_driver(global, ifindex, info);
    bool status_only = false;

    if (drv && !drv->if_disabled && !(link->ifi_flags & IFF_UP)) {
        // Messages are queued, so a down message can arrive when the interface is up again. It is
        // then dropped, and the expectation of a down event ends with it.
        if (index_is_up(global, ifindex) > 0) {
            drv->ignore_if_down_event = false;
            return;
        }
        // The link was found by its index but has another name than the first BSS, so its going
        // down must not disable the driver. The up stage is skipped too.
        if (info.has_name && strcmp(info.ifname, drv->first_bss->ifname) != 0) {
            status_only = true;
        } else if (drv->ignore_if_down_event) {
            // One expected down event is swallowed; the next one is reported.
            drv->ignore_if_down_event = false;
        } else {
            drv->if_disabled = true;
            nl80211_report(drv->ctx, DriverEvent::INTERFACE_DISABLED, nullptr);
            // The core may have closed the interface meanwhile.
            if (!driver_listed(global, drv)) return;
        }
    }
    // A negative answer counts as up here, while the down stage needs a positive one to drop its
    // message. When the state cannot be told, the message is believed in both cases.
    if (!status_only && drv && drv->if_disabled && (link->ifi_flags & IFF_UP) &&
        index_is_up(global, ifindex) != 0) {
        // The link may be only a listed one, so the driver's own interface is checked. If it is
        // missing, if_disabled stays set and a later message can enable it.
        if (index_exists(drv->ifindex) && !drv->if_removed) {
            // Done before the report, so that the core finds the current address when it reacts.
            refresh_address(drv);
            drv->if_disabled = false;
            nl80211_report(drv->ctx, DriverEvent::INTERFACE_ENABLED, nullptr);
            if (!driver_listed(global, drv)) return;
        }
    }
    // The lower layer is up and nothing holds the link dormant, yet it is not running: the
    // operational state was lost and is set again.
    if (drv && drv->operstate == 1 && (link->ifi_flags & LINK_LOWER_UP) &&
        !(link->ifi_flags & LINK_DORMANT) && !(link->ifi_flags & IFF_RUNNING))
        rtnl_link_set_state(global->rtnl, drv->ifindex, -1, OPER_UP);

    if (info.has_name) {
        if (drv && strcmp(info.ifname, drv->first_bss->ifname) == 0) {
            // The driver's own interface is announced only when it returns after a removal;
            // clearing the flag keeps further messages from repeating that.
            if (index_exists(drv->ifindex) && drv->if_removed) {
                drv->if_removed = false;
                interface_status(global, drv, ifindex, info.ifname, driver_event::INTERFACE_ADDED);
                if (!driver_listed(global, drv)) return;
            }
        } else {
            interface_status(global, drv, ifindex, info.ifname, driver_event::INTERFACE_ADDED);
            if (drv && !driver_listed(global, drv)) return;
        }
    }
    if (drv && link->ifi_family == AF_BRIDGE_FAMILY && info.master > 0) {
        // Stores the bridge's index together with the port that brought it, the pair
        // nl80211_del_link takes out again. Later messages about the bridge then find this driver.
        nl80211_if_index_add(drv, info.master, ifindex);
        char master[IF_NAMESIZE];
        if (if_indextoname(unsigned(info.master), master))
            for (Nl80211Bss* bss = drv->first_bss; bss; bss = bss->next)
                if (info.has_name && strcmp(bss->ifname, info.ifname) == 0)
                    os_strcpy_bounded(bss->brname, master, sizeof(bss->brname));
    }
}

void nl80211_del_link(void* ctx, const ifinfomsg* link, const uint8_t* attributes, size_t length) {
    auto* global = static_cast<Nl80211Global*>(ctx);
    const int ifindex = link->ifi_index;
    const LinkInfo info = read_link(attributes, length);
    Nl80211Driver* drv = nullptr;
    // A plain search, without find_driver's revival of removed interfaces, which would be wrong
    // for a link that is going away.
    for (Nl80211Driver* each = global->interfaces; each && !drv; each = each->next)
        if (each->ifindex == ifindex || nl80211_if_index_have(each, ifindex, -1)) drv = each;
    // In the bridge family a deletion means that the port left its bridge. The interface itself
    // still exists, so no removal is reported.
    if (link->ifi_family == AF_BRIDGE_FAMILY && info.master > 0) {
        if (drv) nl80211_if_index_remove(drv, info.master, ifindex);
        return;
    }
    if (drv && info.has_name && strcmp(info.ifname, drv->first_bss->ifname) == 0) {
        if (drv->if_removed) return;
        // Set before the report so that a repeated deletion is dropped above, and so that
        // find_driver recognises the interface by name when it returns.
        drv->if_removed = true;
    }
    interface_status(global, drv, ifindex, info.has_name ? info.ifname : "",
                     driver_event::INTERFACE_REMOVED);
}

// True only when both control messages are present, in either order. The ack is written as soon as
// a status is found, so it counts only when the result is true.
bool nl80211_tx_status_parse(const msghdr* message, int* ack) {
    bool have_wifi_status = false;
    bool have_tx_origin = false;
    for (cmsghdr* control = CMSG_FIRSTHDR(message); control;
         control = CMSG_NXTHDR(const_cast<msghdr*>(message), control)) {
        if (control->cmsg_level == SOL_SOCKET && control->cmsg_type == SO_WIFI_STATUS &&
            control->cmsg_len >= CMSG_LEN(sizeof(int))) {
            int status;
            memcpy(&status, CMSG_DATA(control), sizeof(status));
            *ack = status;
            have_wifi_status = true;
        } else if (control->cmsg_level == SOL_PACKET && control->cmsg_type == PACKET_TX_TIMESTAMP &&
                   control->cmsg_len >= CMSG_LEN(sizeof(sock_extended_err))) {
            sock_extended_err error;
            memcpy(&error, CMSG_DATA(control), sizeof(error));
            // The error queue carries other kinds of entries as well; the origin singles out
            // transmit status.
            if (error.ee_origin == SO_EE_ORIGIN_TXSTATUS) have_tx_origin = true;
        }
    }
    return have_wifi_status && have_tx_origin;
}

void nl80211_eapol_tx_status_read(int sock, void* ctx, void*) {
    auto* drv = static_cast<Nl80211Driver*>(ctx);
    uint8_t data[2048];
    uint8_t control[512];
    iovec entry{data, sizeof(data)};
    msghdr message{};
    message.msg_iov = &entry;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    ssize_t length = recvmsg(sock, &message, MSG_ERRQUEUE);
    // Covers a failed read, which is negative, and a frame shorter than the 14 bytes of its
    // Ethernet header. A frame of 113 bytes gives 99 bytes of data.
    if (length < 14) return;
    int ack = 0;
    if (!nl80211_tx_status_parse(&message, &ack)) return;
    DriverEventData event{};
    // The destination address opens the Ethernet header. These pointers lead into this function's
    // stack buffer, so they hold only during the report.
    event.eapol_tx_status.dst = data;
    event.eapol_tx_status.data = data + 14;
    event.eapol_tx_status.data_len = int(length - 14);
    event.eapol_tx_status.ack = ack != 0;
    nl80211_report(drv->ctx, DriverEvent::EAPOL_TX_STATUS, &event);
}

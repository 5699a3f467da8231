// Opening and closing an interface through wireless extensions, finishing its set-up, and
// following its link state: disabled and enabled, removed and back, and the wireless events
// its link messages carry.
#include "wifi/drivers/wext/wext_internal.h"

#include "board/board_path.h"
#include "board/wext_io.h"
#include "wifi/drivers/driver_report.h"
#include "wifi/drivers/link_ioctl.h"
#include "wifi/drivers/rfkill_watch.h"
#include "wifi/drivers/rtnl_listener.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"

#include <cstdio>
#include <cstring>
#include <linux/rtnetlink.h>
#include <new>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t RANGE_BUFFER = 1068;
constexpr size_t RANGE_MINIMUM = 567; // what a kernel of version 18 or later fills at least

void wext_report_disabled(void* drv, void*) {
    driver_report(static_cast<WextDriver*>(drv)->ctx, DriverEvent::INTERFACE_DISABLED, nullptr);
}

// Nothing is reported from here: once the interface is up, the kernel's link message reaches
// wext_new_link, which clears if_disabled and reports INTERFACE_ENABLED.
void radio_unblocked(void* ctx) {
    auto* drv = static_cast<WextDriver*>(ctx);
    iface_set_up(drv->ioctl_sock, drv->ifname, true);
}

// The radio's name from /sys/class/net/IFNAME/phy80211/name, with cfg80211 seen there.
void read_phy(WextDriver* drv) {
    char path[96];
    snprintf(path, sizeof path, "/sys/class/net/%s/phy80211", drv->ifname);
    struct stat info;
    if (stat(board::path(path).c_str(), &info) != 0) return;
    // The directory alone decides this flag; when the name cannot be read the flag stays set and
    // phyname remains empty.
    drv->cfg80211 = true;
    snprintf(path, sizeof path, "/sys/class/net/%s/phy80211/name", drv->ifname);
    FILE* file = fopen(board::path(path).c_str(), "re");
    if (!file) return;
    if (fgets(drv->phyname, sizeof drv->phyname, file))
        drv->phyname[strcspn(drv->phyname, "\r\n")] = '\0';
    fclose(file);
}

// SIOCGIWRANGE: the capabilities, the kernel's version and its maximum quality level.
void read_range(WextDriver* drv) {
    static_assert(sizeof(iw_range) <= RANGE_BUFFER);
    uint8_t buffer[RANGE_BUFFER] = {};
    iwreq record;
    wext_request_init(drv, &record);
    record.u.data.pointer = buffer;
    record.u.data.length = sizeof buffer;
    if (board::wext_ioctl(drv->ioctl_sock, SIOCGIWRANGE, &record) != 0) return;
    iw_range range;
    memcpy(&range, buffer, sizeof range);
    // The kernel replaces the length with the size of its answer. A short answer or a version
    // under 18 leaves we_version as it was, 0 on a fresh driver, and set_ssid then counts a
    // terminator as for old kernels.
    if (record.u.data.length <= RANGE_MINIMUM || range.we_version_compiled < 18) return;
    drv->capa_known = true;
    drv->we_version = range.we_version_compiled;
    DriverCapa& capa = drv->capa;
    if (range.enc_capa & IW_ENC_CAPA_WPA)
        capa.key_mgmt |= DriverKeyMgmt::Wpa | DriverKeyMgmt::WpaPsk;
    if (range.enc_capa & IW_ENC_CAPA_WPA2)
        capa.key_mgmt |= DriverKeyMgmt::Wpa2 | DriverKeyMgmt::Wpa2Psk;
    capa.enc |= DriverEnc::Wep40 | DriverEnc::Wep104 | DriverEnc::Wep128;
    if (range.enc_capa & IW_ENC_CAPA_CIPHER_TKIP) capa.enc |= DriverEnc::Tkip;
    if (range.enc_capa & IW_ENC_CAPA_CIPHER_CCMP) capa.enc |= DriverEnc::Ccmp;
    if (range.enc_capa & IW_ENC_CAPA_4WAY_HANDSHAKE) capa.flags |= DriverFlag::FourWayHandshake;
    capa.auth |= DriverAuth::Open | DriverAuth::Shared | DriverAuth::Leap;
    capa.max_scan_ssids = 1;
    drv->max_level = range.max_qual.level;
}

// The secondary interface: "wifiN" beside "wlanN".
void find_secondary(WextDriver* drv) {
    drv->ifindex2 = 0;
    if (strncmp(drv->ifname, "wlan", 4) != 0) return;
    char name[IFNAMSIZ];
    // wlan0 gives wifi0. if_nametoindex returns 0 for a name that does not exist, which is also
    // the value for no secondary interface.
    snprintf(name, sizeof name, "wifi%s", drv->ifname + 4);
    drv->ifindex2 = int(if_nametoindex(name));
}

// For the driver's own interface only changes are reported: a second removal is dropped, and an
// addition counts only after a removal and while the name exists. Messages about other names are
// passed on each time.
void interface_status(WextDriver* drv, const char* name, int status) {
    const bool own = strcmp(name, drv->ifname) == 0;
    if (own && status == driver_event::INTERFACE_REMOVED) {
        if (drv->if_removed) return;
        drv->if_removed = true;
    } else if (own) {
        if (!drv->if_removed || if_nametoindex(drv->ifname) == 0) return;
        drv->if_removed = false;
    }
    DriverEventData event{};
    event.interface_status.ievent = status;
    snprintf(event.interface_status.ifname, sizeof event.interface_status.ifname, "%s", name);
    driver_report(drv->ctx, DriverEvent::INTERFACE_STATUS, &event);
}

// Each attribute of a link message.
template <typename Visit>
void each_attribute(const uint8_t* attributes, size_t length, Visit visit) {
    // RTA_OK and RTA_NEXT work on a signed remaining length and end the loop at the first
    // attribute that does not fit. The data handed to visit points into the message.
    int remaining = int(length);
    for (auto* attr = reinterpret_cast<const rtattr*>(attributes); RTA_OK(attr, remaining);
         attr = RTA_NEXT(attr, remaining))
        visit(attr->rta_type, static_cast<const uint8_t*>(RTA_DATA(attr)),
              size_t(RTA_PAYLOAD(attr)));
}

std::string name_of(const uint8_t* data, size_t length) {
    return std::string(reinterpret_cast<const char*>(data),
                       strnlen(reinterpret_cast<const char*>(data), length));
}

} // namespace

int wext_finish_setup(WextDriver* drv) {
    // A blocked radio is no failure: the set-up goes on with the interface marked disabled, and
    // radio_unblocked brings it up later. The -1 return comes before the timeout is armed, so
    // iface_open can free the driver at once.
    if (iface_set_up(drv->ioctl_sock, drv->ifname, true) != 0) {
        if (!rfkill_is_blocked(drv->rfkill)) return -1;
        drv->if_disabled = true;
    }
    iwreq record;
    wext_request_init(drv, &record);
    iw_pmksa flush{};
    flush.cmd = IW_PMKSA_FLUSH;
    record.u.data.pointer = &flush;
    record.u.data.length = sizeof flush;
    board::wext_ioctl(drv->ioctl_sock, SIOCSIWPMKSA, &record);
    wext_request_init(drv, &record);
    record.u.mode = IW_MODE_INFRA;
    board::wext_ioctl(drv->ioctl_sock, SIOCSIWMODE, &record);
    // The order matters: wext_disconnect sends its requests only in managed mode, asked for just
    // above, and it sizes the SSID by the we_version that read_range stores.
    read_range(drv);
    wext_disconnect(drv);
    drv->ifindex = int(if_nametoindex(drv->ifname));
    find_secondary(drv);
    rtnl_link_set_state(drv->rtnl, drv->ifindex, LINK_MODE_DORMANT, OPER_DORMANT);
    // The report goes through the event loop, so that the owner is not called from within
    // iface_open, before it has been given the driver.
    if (drv->if_disabled) eloop_add_timeout(0, 0, wext_report_disabled, drv, nullptr);
    return 0;
}

void wext_new_link(void* ctx, const ifinfomsg* link, const uint8_t* attributes, size_t length) {
    auto* drv = static_cast<WextDriver*>(ctx);
    // Messages for other interfaces stop here, except when a removed interface comes back: it may
    // have a new index, so it is recognised by its name, and only while if_removed is set.
    if (link->ifi_index != drv->ifindex && (!drv->ifindex2 || link->ifi_index != drv->ifindex2)) {
        bool back = false;
        each_attribute(attributes, length, [&](int type, const uint8_t* data, size_t size) {
            if (type == IFLA_IFNAME && drv->if_removed && name_of(data, size) == drv->ifname)
                back = true;
        });
        if (!back) return;
        drv->ifindex = link->ifi_index;
        wext_finish_setup(drv);
    }
    const bool up = link->ifi_flags & IFF_UP;
    if (!drv->if_disabled && !up) {
        drv->if_disabled = true;
        driver_report(drv->ctx, DriverEvent::INTERFACE_DISABLED, nullptr);
    } else if (drv->if_disabled && up) {
        char name[IFNAMSIZ] = {};
        const bool gone = !if_indextoname(unsigned(link->ifi_index), name);
        // The message may be out of date by now, so its up flag is not enough: the interface must
        // also be up when asked, unless the message's index no longer has a name. The driver's own
        // name must exist and not be marked removed.
        if ((gone || iface_is_up(drv->ioctl_sock, drv->ifname) == 1) &&
            if_nametoindex(drv->ifname) != 0 && !drv->if_removed) {
            drv->if_disabled = false;
            driver_report(drv->ctx, DriverEvent::INTERFACE_ENABLED, nullptr);
        }
    }
    // The owner asked for the up state and the lower layer is up and not dormant, yet the link is
    // not running: the request has not taken hold, so it is repeated. The -1 leaves the link mode
    // alone.
    if (drv->operstate == 1 && (link->ifi_flags & IFF_LOWER_UP) &&
        !(link->ifi_flags & unsigned(IFF_DORMANT)) && !(link->ifi_flags & unsigned(IFF_RUNNING)))
        rtnl_link_set_state(drv->rtnl, drv->ifindex, -1, OPER_UP);
    each_attribute(attributes, length, [&](int type, const uint8_t* data, size_t size) {
        if (type == IFLA_WIRELESS) wext_wireless_events(drv, data, size);
        if (type == IFLA_IFNAME)
            interface_status(drv, name_of(data, size).c_str(), driver_event::INTERFACE_ADDED);
    });
}

void wext_del_link(void* ctx, const ifinfomsg*, const uint8_t* attributes, size_t length) {
    auto* drv = static_cast<WextDriver*>(ctx);
    // No index is compared here; interface_status tells by the name whether the driver's own
    // interface has gone.
    each_attribute(attributes, length, [&](int type, const uint8_t* data, size_t size) {
        if (type == IFLA_IFNAME)
            interface_status(drv, name_of(data, size).c_str(), driver_event::INTERFACE_REMOVED);
    });
}

namespace wext_ops {

void* iface_open(void* ctx, const char* ifname) {
    auto* drv = new (std::nothrow) WextDriver;
    if (!drv) return nullptr;
    drv->ctx = ctx;
    snprintf(drv->ifname, sizeof drv->ifname, "%s", ifname);
    read_phy(drv);
    drv->ioctl_sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    RtnlCallbacks callbacks;
    callbacks.ctx = drv;
    callbacks.new_link = wext_new_link;
    callbacks.del_link = wext_del_link;
    drv->rtnl = drv->ioctl_sock >= 0 ? rtnl_listener_open(callbacks) : nullptr;
    if (drv->rtnl) {
        // The watch starts before wext_finish_setup, which asks it whether a failed bring-up comes
        // from a blocked radio.
        RfkillConfig rfkill;
        rfkill.ctx = drv;
        os_strcpy_bounded(rfkill.ifname, drv->ifname, sizeof rfkill.ifname);
        rfkill.unblocked = radio_unblocked;
        drv->rfkill = rfkill_watch_start(rfkill); // none: the interface works without
    }
    // All failures release what exists on this one path: rtnl_listener_close accepts the null of a
    // failed open, and the ioctl socket is checked because it may be -1.
    if (!drv->rtnl || wext_finish_setup(drv) != 0) {
        rfkill_watch_stop(drv->rfkill);
        rtnl_listener_close(drv->rtnl);
        if (drv->ioctl_sock >= 0) close(drv->ioctl_sock);
        delete drv;
        return nullptr;
    }
    wext_set_auth_param(drv, IW_AUTH_WPA_ENABLED, 1);
    return drv;
}

void iface_close(void* priv) {
    auto* drv = static_cast<WextDriver*>(priv);
    wext_set_auth_param(drv, IW_AUTH_WPA_ENABLED, 0);
    // Both timeouts carry the driver as their context and would run on freed memory if left armed.
    // The second is removed with the same null context it was added with.
    eloop_remove_timeouts(wext_scan_timeout, drv, drv->ctx);
    eloop_remove_timeouts(wext_report_disabled, drv, nullptr);
    wext_disconnect(drv);
    // The link gets its default mode back while the listener still exists, since the request
    // travels over the listener's socket.
    rtnl_link_set_state(drv->rtnl, drv->ifindex, LINK_MODE_DEFAULT, OPER_UP);
    rtnl_listener_close(drv->rtnl);
    rfkill_watch_stop(drv->rfkill);
    // The interface goes down after the listener and the radio watch have ended, so the change is
    // not reported to the owner and radio_unblocked cannot bring it up again.
    iface_set_up(drv->ioctl_sock, drv->ifname, false);
    close(drv->ioctl_sock);
    wext_assoc_ies_free(drv);
    delete drv;
}

} // namespace wext_ops

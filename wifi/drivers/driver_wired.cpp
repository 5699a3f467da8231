/*
 * Joins an Ethernet interface to the PAE group and, in a separate authenticator mode, sends EAPOL
 * frames and turns DHCP requests into NEW_STA events. Both modes keep their state in a heap record
 * that travels through the operations as the opaque priv pointer. The station open tries three
 * ways of receiving the group's frames and notes in the undo bits what it changed, which its close
 * reverts. The authenticator open registers two sockets with the event loop, and its own close
 * unregisters them before the record is freed.
 */
#include "wifi/drivers/driver_wired.h"

#include "core/unique_fd.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/drivers/driver_report.h"
#include "wifi/drivers/link_ioctl.h"
#include "wifi/helpers/eloop.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct WiredDriver {
    char ifname[LINK_IFNAME_SIZE] = {};
    void* ctx = nullptr;
    int sock = -1;      // station: the packet socket of the membership; AP: the EAPOL socket
    int dhcp_sock = -1; // AP: DHCP snooping
    int use_pae_group_addr = 0;
    // A bit is set only after this open itself made the change, so a state that was there before
    // is left alone on close.
    unsigned undo = 0; // WiredUndo
    uint8_t own_addr[6] = {};
};

bool membership_fails = false;

constexpr size_t EAPOL_READ_MAX = 3000;
constexpr uint16_t DHCP_SERVER_PORT = 67;
// The client hardware address field starts at byte 28 and is 16 bytes long, so a message of 44
// bytes is the shortest that holds it completely.
constexpr size_t DHCP_MIN_MESSAGE = 44;
constexpr size_t DHCP_CHADDR_OFFSET = 28;

WiredDriver* wired_driver(void* priv) {
    return static_cast<WiredDriver*>(priv);
}

// Uses a throwaway socket, since the ioctl needs some descriptor to act on. On failure *flags is
// left as it was, so callers test the result before using it.
int flags_get(const char* ifname, short* flags) {
    UniqueFd sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock) return -1;
    ifreq ifr{};
    snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", ifname);
    if (ioctl(sock.get(), SIOCGIFFLAGS, &ifr) < 0) return -1;
    *flags = ifr.ifr_flags;
    return 0;
}

// Replaces the whole flag word, so callers pass the flags just read with one bit changed.
int flags_set(const char* ifname, short flags) {
    UniqueFd sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock) return -1;
    ifreq ifr{};
    snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", ifname);
    ifr.ifr_flags = flags;
    return ioctl(sock.get(), SIOCSIFFLAGS, &ifr) < 0 ? -1 : 0;
}

int packet_membership(int sock, const char* ifname, int option) {
    // Only adding can be made to fail; a drop still goes through, so a membership taken earlier
    // can be undone.
    if (option == PACKET_ADD_MEMBERSHIP && membership_fails) return -1;
    packet_mreq request{};
    request.mr_ifindex = int(if_nametoindex(ifname));
    request.mr_type = PACKET_MR_MULTICAST;
    request.mr_alen = 6;
    memcpy(request.mr_address, PAE_GROUP_ADDR, 6);
    return setsockopt(sock, SOL_PACKET, option, &request, sizeof(request)) < 0 ? -1 : 0;
}

int multi_request(const char* ifname, unsigned long request) {
    UniqueFd sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock) return -1;
    ifreq ifr{};
    snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", ifname);
    // The kernel accepts a multicast address in SIOCADDMULTI and SIOCDELMULTI only with the
    // AF_UNSPEC family.
    ifr.ifr_hwaddr.sa_family = AF_UNSPEC;
    memcpy(ifr.ifr_hwaddr.sa_data, PAE_GROUP_ADDR, 6);
    return ioctl(sock.get(), request, &ifr) < 0 ? -1 : 0;
}

// Undoes, in this order, what the open remembered; closes the socket.
void undo_open(WiredDriver* drv) {
    // The membership belongs to this socket, so it is dropped while the socket is still open.
    if ((drv->undo & WIRED_UNDO_MEMBERSHIP) && drv->sock >= 0)
        packet_membership(drv->sock, drv->ifname, PACKET_DROP_MEMBERSHIP);
    if (drv->undo & WIRED_UNDO_MULTI) multi_request(drv->ifname, SIOCDELMULTI);
    short flags = 0;
    // The flags are read afresh instead of being saved at open, so that only this one bit is
    // cleared and changes made by others in the meantime survive.
    if ((drv->undo & WIRED_UNDO_ALLMULTI) && flags_get(drv->ifname, &flags) == 0)
        flags_set(drv->ifname, short(flags & ~IFF_ALLMULTI));
    if ((drv->undo & WIRED_UNDO_UP) && flags_get(drv->ifname, &flags) == 0 && (flags & IFF_UP))
        flags_set(drv->ifname, short(flags & ~IFF_UP));
    // With the bits cleared and sock at -1, a second call would do nothing.
    drv->undo = 0;
    if (drv->sock >= 0) close(drv->sock);
    drv->sock = -1;
}

int wired_query_bssid(void*, uint8_t* bssid) {
    memcpy(bssid, PAE_GROUP_ADDR, 6);
    return 0;
}

// Returns an SSID length of zero and leaves the buffer untouched, as a wired port has no SSID.
int wired_query_ssid(void*, uint8_t*) {
    return 0;
}

int wired_query_capabilities(void*, DriverCapa* capa) {
    *capa = DriverCapa{};
    capa->flags = DriverFlag::Wired;
    return 0;
}

void* wired_iface_open(void* ctx, const char* ifname) {
    auto* drv = new WiredDriver;
    snprintf(drv->ifname, sizeof(drv->ifname), "%s", ifname);
    drv->ctx = ctx;
    // Protocol 0 means that the socket receives no packets; it only holds the membership. A
    // failure is not fatal, because the join below then falls through to SIOCADDMULTI.
    drv->sock = socket(PF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);

    short flags = 0;
    // Failing to bring the interface up does not fail the open. If it was already up, no bit is
    // set and close leaves it up.
    if (flags_get(drv->ifname, &flags) == 0 && !(flags & IFF_UP) &&
        flags_set(drv->ifname, short(flags | IFF_UP)) == 0)
        drv->undo |= WIRED_UNDO_UP;

    if (drv->sock >= 0 && packet_membership(drv->sock, drv->ifname, PACKET_ADD_MEMBERSHIP) == 0) {
        drv->undo |= WIRED_UNDO_MEMBERSHIP;
    } else if (multi_request(drv->ifname, SIOCADDMULTI) == 0) {
        drv->undo |= WIRED_UNDO_MULTI;
    } else {
        // All multicast as the last resort; failing that, the open fails and takes back what
        // it changed.
        bool joined = flags_get(drv->ifname, &flags) == 0;
        // If all-multicast was already on, the open succeeds without an undo bit, so close does
        // not switch off a setting it did not make.
        if (joined && !(flags & IFF_ALLMULTI)) {
            joined = flags_set(drv->ifname, short(flags | IFF_ALLMULTI)) == 0;
            if (joined) drv->undo |= WIRED_UNDO_ALLMULTI;
        }
        if (!joined) {
            undo_open(drv);
            delete drv;
            return nullptr;
        }
    }
    return drv;
}

void wired_iface_close(void* priv) {
    if (!priv) return;
    undo_open(wired_driver(priv));
    delete wired_driver(priv);
}

void on_eapol(int sock, void*, void*) {
    // The authenticator half reads its EAPOL frames only to keep the socket drained: nothing in
    // this system runs an authenticator on the wired port.
    uint8_t frame[EAPOL_READ_MAX];
    (void)recv(sock, frame, sizeof(frame), MSG_DONTWAIT);
}

void on_dhcp(int sock, void* context, void*) {
    auto* drv = static_cast<WiredDriver*>(context);
    uint8_t message[2048];
    ssize_t n = recv(sock, message, sizeof(message), MSG_DONTWAIT);
    // The cast keeps the comparison signed: a recv error of -1 is then below 44 and returns here,
    // whereas against an unsigned 44 it would turn into a huge value and pass.
    if (n < ssize_t(DHCP_MIN_MESSAGE)) return;
    DriverEventData data{};
    // The address points into the local buffer, so a receiver that needs it after the event
    // returns has to copy it.
    data.new_sta.addr = message + DHCP_CHADDR_OFFSET;
    driver_report(drv->ctx, DriverEvent::NEW_STA, &data);
}

void wired_ap_iface_close(void* priv);

void* wired_ap_iface_open(void* ctx, ApIfaceParams* params) {
    if (!params || !params->ifname) return nullptr;
    auto* drv = new WiredDriver;
    snprintf(drv->ifname, sizeof(drv->ifname), "%s", params->ifname);
    drv->ctx = ctx;
    drv->use_pae_group_addr = params->use_pae_group_addr;
    // Every later failure goes through the normal close, which copes with a half-opened record
    // because a socket not opened yet is still -1.
    auto fail = [drv]() -> void* {
        wired_ap_iface_close(drv);
        return nullptr;
    };

    drv->sock = socket(PF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_PAE));
    if (drv->sock < 0) return fail();
    // A socket that could not be registered is closed here and reset to -1, so that the close does
    // not try to unregister it.
    if (eloop_add_read_sock(drv->sock, on_eapol, drv, nullptr) < 0) {
        close(drv->sock);
        drv->sock = -1;
        return fail();
    }
    ifreq ifr{};
    snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", drv->ifname);
    if (ioctl(drv->sock, SIOCGIFINDEX, &ifr) != 0) return fail();
    sockaddr_ll local{};
    local.sll_family = AF_PACKET;
    // The index is taken out before the next ioctl reuses ifr, since ifr_ifindex and ifr_hwaddr
    // share a union. Leaving sll_protocol at zero keeps the ETH_P_PAE the socket was created with.
    local.sll_ifindex = ifr.ifr_ifindex;
    if (bind(drv->sock, reinterpret_cast<sockaddr*>(&local), sizeof(local)) < 0) return fail();
    if (packet_membership(drv->sock, drv->ifname, PACKET_ADD_MEMBERSHIP) < 0) return fail();
    // Only an Ethernet interface is accepted, which guarantees that the hardware address is the 6
    // bytes copied next.
    if (ioctl(drv->sock, SIOCGIFHWADDR, &ifr) != 0 || ifr.ifr_hwaddr.sa_family != ARPHRD_ETHER)
        return fail();
    memcpy(drv->own_addr, ifr.ifr_hwaddr.sa_data, 6);
    if (params->own_addr) memcpy(params->own_addr, drv->own_addr, 6);

    drv->dhcp_sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (drv->dhcp_sock < 0) return fail();
    int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(DHCP_SERVER_PORT);
    // The steps run in order and stop at the first failure. Registration with the event loop comes
    // last, so whichever step fails, the socket is unregistered and can simply be closed.
    if (setsockopt(drv->dhcp_sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) < 0 ||
        setsockopt(drv->dhcp_sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) < 0 ||
        setsockopt(drv->dhcp_sock, SOL_SOCKET, SO_BINDTODEVICE, drv->ifname,
                   socklen_t(strlen(drv->ifname))) < 0 ||
        bind(drv->dhcp_sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0 ||
        eloop_add_read_sock(drv->dhcp_sock, on_dhcp, drv, nullptr) < 0) {
        close(drv->dhcp_sock);
        drv->dhcp_sock = -1;
        return fail();
    }
    return drv;
}

void wired_ap_iface_close(void* priv) {
    WiredDriver* drv = wired_driver(priv);
    if (!drv) return;
    if (drv->sock >= 0) {
        // Unregister before closing, so that the event loop never watches a closed descriptor
        // whose number may be reused. The kernel ends the group membership along with the packet
        // socket.
        eloop_drop_read_sock(drv->sock);
        close(drv->sock);
    }
    if (drv->dhcp_sock >= 0) {
        eloop_drop_read_sock(drv->dhcp_sock);
        close(drv->dhcp_sock);
    }
    delete drv;
}

// Builds the Ethernet header by hand because the socket is a raw one: destination, source, then
// the EtherType 0x888E in network order as 0x88, 0x8E. The result is what send returns, so it
// counts the header: 8 bytes of data give 22. A failed allocation or send gives -1.
int wired_ap_eapol_send(void* priv, const uint8_t* addr, const uint8_t* data, size_t data_len, int,
                        const uint8_t* own_addr, uint32_t) {
    WiredDriver* drv = wired_driver(priv);
    const size_t length = data_len + ETH_HLEN;
    auto* frame = static_cast<uint8_t*>(malloc(length));
    if (!frame) return -1;
    memcpy(frame, drv->use_pae_group_addr ? PAE_GROUP_ADDR : addr, 6);
    memcpy(frame + 6, own_addr, 6);
    frame[12] = ETH_P_PAE >> 8;
    frame[13] = ETH_P_PAE & 0xFF;
    if (data_len) memcpy(frame + ETH_HLEN, data, data_len);
    int result = int(send(drv->sock, frame, length, 0));
    free(frame);
    return result;
}

} // namespace

unsigned driver_wired_undo_steps(const void* priv) {
    return priv ? static_cast<const WiredDriver*>(priv)->undo : 0;
}

void driver_wired_fail_membership(bool fail) {
    membership_fails = fail;
}

// A record has to go back to the close that matches its open: iface_close knows nothing of the
// DHCP socket or the event loop, and ap_iface_close does not look at the undo bits.
const DriverOps driver_wired_ops = {
    .name = "wired",
    .description = "Wired Ethernet driver",
    .query_bssid = wired_query_bssid,
    .query_ssid = wired_query_ssid,
    .iface_open = wired_iface_open,
    .iface_close = wired_iface_close,
    .query_capabilities = wired_query_capabilities,
    .ap_iface_open = wired_ap_iface_open,
    .ap_iface_close = wired_ap_iface_close,
    .ap_eapol_send = wired_ap_eapol_send,
};

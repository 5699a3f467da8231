#include "wifi/supplicant/conn/l2_packet.h"

#include "core/unique_fd.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <new>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr size_t FRAME_MAX = 2300;
constexpr size_t IFNAME_LIMIT = 16;

} // namespace

struct L2Socket {
    int fd;
    char ifname[IFNAME_LIMIT + 1];
    int ifindex;
    uint8_t own_addr[6];
    L2ReceiveHandler handler;
    void* context;
    int link_header;
};

namespace {

void l2sock_receive(int fd, void* socket_context, void*) {
    auto* socket = static_cast<L2Socket*>(socket_context);
    uint8_t frame[FRAME_MAX];
    sockaddr_ll from{};
    socklen_t from_length = sizeof from;
    ssize_t length =
        recvfrom(fd, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
    if (length < 0) return;
    socket->handler(socket->context, from.sll_addr, frame, size_t(length));
    os_wipe(frame, size_t(length));
}

// An ioctl on the interface through a short-lived datagram socket: 0 or -1.
int interface_request(unsigned long request, ifreq* ifr) {
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return -1;
    return ioctl(fd.get(), request, ifr) < 0 ? -1 : 0;
}

} // namespace

L2Socket* l2sock_open(const char* ifname, const uint8_t*, uint16_t ethertype,
                      L2ReceiveHandler handler, void* context, int link_header) {
    auto* l2 = new (std::nothrow) L2Socket{};
    if (!l2) return nullptr;
    os_strcpy_bounded(l2->ifname, ifname, sizeof l2->ifname);
    l2->handler = handler;
    l2->context = context;
    l2->link_header = link_header;
    UniqueFd fd(
        socket(AF_PACKET, (link_header ? SOCK_RAW : SOCK_DGRAM) | SOCK_CLOEXEC, htons(ethertype)));
    ifreq ifr{};
    os_strcpy_bounded(ifr.ifr_name, l2->ifname, sizeof ifr.ifr_name);
    bool opened = fd && ioctl(fd.get(), SIOCGIFINDEX, &ifr) == 0;
    if (opened) {
        l2->ifindex = ifr.ifr_ifindex;
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_ifindex = l2->ifindex;
        address.sll_protocol = htons(ethertype);
        opened = bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ioctl(fd.get(), SIOCGIFHWADDR, &ifr) == 0;
    }
    if (opened) {
        memcpy(l2->own_addr, ifr.ifr_hwaddr.sa_data, sizeof l2->own_addr);
        opened = eloop_add_read_sock(fd.get(), l2sock_receive, l2, nullptr) == 0;
    }
    if (!opened) {
        delete l2;
        return nullptr;
    }
    l2->fd = fd.release();
    return l2;
}

int l2sock_send(L2Socket* socket, const uint8_t* destination, uint16_t ethertype,
                const uint8_t* frame, size_t length) {
    if (!socket) return -1;
    ssize_t sent;
    if (socket->link_header) {
        sent = send(socket->fd, frame, length, 0);
    } else {
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_ifindex = socket->ifindex;
        address.sll_protocol = htons(ethertype);
        address.sll_halen = 6;
        memcpy(address.sll_addr, destination, 6);
        sent = sendto(socket->fd, frame, length, 0, reinterpret_cast<sockaddr*>(&address),
                      sizeof address);
    }
    return sent < 0 ? -1 : int(sent);
}

void l2sock_close(L2Socket* socket) {
    if (!socket) return;
    eloop_drop_read_sock(socket->fd);
    close(socket->fd);
    delete socket;
}

int l2sock_own_addr(const L2Socket* socket, uint8_t* address) {
    memcpy(address, socket->own_addr, 6);
    return 0;
}

int l2sock_ip_addr(const L2Socket* socket, char* text, size_t size) {
    ifreq ifr{};
    os_strcpy_bounded(ifr.ifr_name, socket->ifname, sizeof ifr.ifr_name);
    if (interface_request(SIOCGIFADDR, &ifr) < 0 || ifr.ifr_addr.sa_family != AF_INET) return -1;
    const auto* address = reinterpret_cast<const sockaddr_in*>(&ifr.ifr_addr);
    char dotted[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &address->sin_addr, dotted, sizeof dotted)) return -1;
    int length = snprintf(text, size, "%s", dotted);
    return length < 0 || size_t(length) >= size ? -1 : 0;
}

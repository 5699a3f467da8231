/*
 * Feeds received link-layer frames to a caller's handler and sends frames from the same packet
 * socket. Opening registers a receive callback with the event loop and passes the L2Socket as its
 * context, so the object has to outlive that registration. On a bridge a second callback shares
 * the object, and both consult one two-entry history of hashes and origins before they deliver.
 * Frames live in a stack buffer for the length of one callback, so a handler must copy whatever it
 * wants to keep. Closing unregisters the descriptors first and frees the object last.
 */
#include "wifi/supplicant/conn/l2_packet.h"

#include "core/unique_fd.h"
#include "wifi/crypto/crypto.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <new>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A longer frame is cut here: recvfrom discards the rest and returns at most this length.
constexpr size_t L2_FRAME_MAX = 2300;
constexpr size_t IFNAME_LIMIT = 16;
constexpr size_t ETHERTYPE_OFFSET = 12;

} // namespace

struct L2Socket {
    int fd;
    char ifname[IFNAME_LIMIT + 1];
    int ifindex;
    uint8_t own_addr[6];
    L2ReceiveHandler handler;
    void* context;
    int link_header;
    // The bridge member's workaround socket and what tells its frames from the main one's.
    int fd_br_rx;
    // 1 when the frame behind last_hash came from the workaround socket, 0 when it came from the
    // main one; last_from_br_prev says the same for last_hash_prev.
    int last_from_br;
    int last_from_br_prev;
    uint8_t last_hash[CRYPT_SHA1_LENGTH];
    uint8_t last_hash_prev[CRYPT_SHA1_LENGTH];
    // Counts runs of the workaround callback, including those whose read fails or whose frame is
    // dropped.
    unsigned int num_rx_br;
};

namespace {

// Reads one frame from the descriptor: its length, or -1 on an error.
ssize_t read_frame(int fd, uint8_t* frame, sockaddr_ll* from) {
    socklen_t from_length = sizeof *from;
    return recvfrom(fd, frame, L2_FRAME_MAX, 0, reinterpret_cast<sockaddr*>(from), &from_length);
}

void frame_hash(const uint8_t* frame, size_t length, uint8_t* hash) {
    const uint8_t* addresses[] = {frame};
    const size_t lengths[] = {length};
    if (crypt_sha1_vec(1, addresses, lengths, hash) < 0) memset(hash, 0, CRYPT_SHA1_LENGTH);
}

// True when the hash equals the last or the previous frame's while that one came from the
// other socket (from_br: whether the other socket is the workaround socket).
bool seen_on_other(const L2Socket* socket, const uint8_t* hash, bool other_is_br) {
    // The origin must match as well as the hash, so equal frames on one socket are not taken for
    // twins. If the main socket reads A twice, both are delivered and both entries are A with
    // origin 0; the two copies on the workaround socket then match and are dropped.
    bool last = bool(socket->last_from_br) == other_is_br &&
                memcmp(hash, socket->last_hash, CRYPT_SHA1_LENGTH) == 0;
    bool previous = bool(socket->last_from_br_prev) == other_is_br &&
                    memcmp(hash, socket->last_hash_prev, CRYPT_SHA1_LENGTH) == 0;
    return last || previous;
}

// Shifts the history by one. Callers do this only for frames they pass on: recording a dropped
// twin would push out an entry whose own twin may still be waiting on the other socket.
void remember(L2Socket* socket, const uint8_t* hash, int from_br) {
    memcpy(socket->last_hash_prev, socket->last_hash, CRYPT_SHA1_LENGTH);
    socket->last_from_br_prev = socket->last_from_br;
    memcpy(socket->last_hash, hash, CRYPT_SHA1_LENGTH);
    socket->last_from_br = from_br;
}

void close_workaround(L2Socket* socket) {
    if (socket->fd_br_rx < 0) return;
    // Unregistered before the close, so that the event loop does not watch a descriptor number the
    // system may hand out again. The -1 set below makes a second call harmless.
    eloop_drop_read_sock(socket->fd_br_rx);
    close(socket->fd_br_rx);
    socket->fd_br_rx = -1;
}

void l2sock_receive(int fd, void* socket_context, void*) {
    auto* socket = static_cast<L2Socket*>(socket_context);
    uint8_t frame[L2_FRAME_MAX];
    sockaddr_ll from{};
    ssize_t length = read_frame(fd, frame, &from);
    if (length < 0) return;
    if (socket->fd_br_rx >= 0) {
        // The main socket delivers frames itself: the workaround is not needed.
        if (socket->num_rx_br <= 1) close_workaround(socket);
        uint8_t hash[CRYPT_SHA1_LENGTH];
        frame_hash(frame, size_t(length), hash);
        if (seen_on_other(socket, hash, true)) {
            os_wipe(frame, size_t(length));
            return;
        }
        remember(socket, hash, 0);
    }
    socket->last_from_br = 0;
    // The socket is not touched after the handler returns; only the local buffer is wiped.
    socket->handler(socket->context, from.sll_addr, frame, size_t(length));
    os_wipe(frame, size_t(length));
}

void l2sock_receive_bridge(int fd, void* socket_context, void*) {
    auto* socket = static_cast<L2Socket*>(socket_context);
    socket->num_rx_br++;
    uint8_t frame[L2_FRAME_MAX];
    sockaddr_ll from{};
    ssize_t length = read_frame(fd, frame, &from);
    if (length < 0) return;
    // A socket bound to ETH_P_ALL also sees outgoing frames. own_addr is the bridge's address,
    // since the main socket was opened there, so frames sent from it are dropped here.
    bool own = memcmp(from.sll_addr, socket->own_addr, 6) == 0;
    uint8_t hash[CRYPT_SHA1_LENGTH];
    frame_hash(frame, size_t(length), hash);
    if (!own && !seen_on_other(socket, hash, false)) {
        remember(socket, hash, 1);
        socket->handler(socket->context, from.sll_addr, frame, size_t(length));
    }
    os_wipe(frame, size_t(length));
}

// An ioctl on the interface through a short-lived datagram socket: 0 or -1.
int interface_request(unsigned long request, ifreq* ifr) {
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return -1;
    return ioctl(fd.get(), request, ifr) < 0 ? -1 : 0;
}

// The index of the interface, or -1.
int interface_index(const char* ifname) {
    ifreq ifr{};
    os_strcpy_bounded(ifr.ifr_name, ifname, sizeof ifr.ifr_name);
    return interface_request(SIOCGIFINDEX, &ifr) < 0 ? -1 : ifr.ifr_ifindex;
}

// The workaround socket on the member interface: every ethertype, with a filter that keeps
// only the one asked for. The socket is opened for no protocol and bound only once the filter
// is on, so that no frame of another ethertype or interface is queued before it. The
// descriptor, or -1.
int open_workaround(const char* ifname, uint16_t ethertype, int link_header) {
    UniqueFd fd(socket(AF_PACKET, (link_header ? SOCK_RAW : SOCK_DGRAM) | SOCK_CLOEXEC, 0));
    if (!fd) return -1;
    int ifindex = interface_index(ifname);
    if (ifindex < 0) return -1;
    // Loads the halfword at offset 12 and compares it: on a match the jump skips nothing and the
    // whole frame is kept, otherwise it skips one instruction and returns 0, which drops the
    // frame. The load yields host byte order, so ethertype needs no htons here, unlike in
    // sll_protocol.
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, ETHERTYPE_OFFSET),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ethertype, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xffffffff),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    sock_fprog program{};
    program.len = uint16_t(std::size(code));
    program.filter = code;
    if (setsockopt(fd.get(), SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0)
        return -1;
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_ifindex = ifindex;
    address.sll_protocol = htons(ETH_P_ALL);
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    return fd.release();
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
    // The zeroed object would hold 0, a valid descriptor number; -1 marks the workaround socket as
    // absent.
    l2->fd_br_rx = -1;
    // Opened for no protocol: it receives nothing until bound to its interface and ethertype,
    // so no frame of another interface is queued in between.
    UniqueFd fd(socket(AF_PACKET, (link_header ? SOCK_RAW : SOCK_DGRAM) | SOCK_CLOEXEC, 0));
    ifreq ifr{};
    os_strcpy_bounded(ifr.ifr_name, l2->ifname, sizeof ifr.ifr_name);
    bool opened = fd && ioctl(fd.get(), SIOCGIFINDEX, &ifr) == 0;
    if (opened) {
        // Copied out now because the address request below reuses ifr: the name stays, but the
        // index shares its storage with the result and is overwritten.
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
        // Registration is the last step that can fail, so the failure path can delete l2 without
        // unregistering anything.
        opened = eloop_add_read_sock(fd.get(), l2sock_receive, l2, nullptr) == 0;
    }
    if (!opened) {
        delete l2;
        return nullptr;
    }
    l2->fd = fd.release();
    return l2;
}

L2Socket* l2sock_open_bridge(const char* bridge_ifname, const char* ifname,
                             const uint8_t* own_addr, uint16_t ethertype,
                             L2ReceiveHandler handler, void* context, int link_header) {
    // Both sockets get the same link_header: the hashes cover the bytes as read, so twins match
    // only if both reads include the Ethernet header or both omit it.
    L2Socket* l2 = l2sock_open(bridge_ifname, own_addr, ethertype, handler, context, link_header);
    if (!l2) return nullptr;
    int fd = open_workaround(ifname, ethertype, link_header);
    if (fd < 0) return l2;
    if (eloop_add_read_sock(fd, l2sock_receive_bridge, l2, nullptr) != 0) {
        close(fd);
        return l2;
    }
    l2->fd_br_rx = fd;
    return l2;
}

int l2sock_send(L2Socket* socket, const uint8_t* destination, uint16_t ethertype,
                const uint8_t* frame, size_t length) {
    if (!socket) return -1;
    ssize_t sent;
    if (socket->link_header) {
        // A raw frame already carries its addresses and type, so destination and ethertype are
        // ignored.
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
    close_workaround(socket);
    delete socket;
}

int l2sock_own_addr(const L2Socket* socket, uint8_t* address) {
    memcpy(address, socket->own_addr, 6);
    return 0;
}

// Asks the kernel at each call, so a changed address shows up, unlike the hardware address stored
// at open.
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

void l2sock_auth_start(L2Socket*) {}

int l2sock_has_workaround(const L2Socket* socket) {
    return socket && socket->fd_br_rx >= 0 ? 1 : 0;
}

int l2sock_receive_now(L2Socket* socket, int workaround, int wait_ms) {
    int fd = workaround ? socket->fd_br_rx : socket->fd;
    pollfd ready{fd, POLLIN, 0};
    // A closed workaround socket has descriptor -1 and returns 0 at once, without waiting. The
    // socket itself must not be null.
    if (fd < 0 || poll(&ready, 1, wait_ms) != 1) return 0;
    if (workaround)
        l2sock_receive_bridge(fd, socket, nullptr);
    else
        l2sock_receive(fd, socket, nullptr);
    // Says that a callback ran, not that a frame was delivered: a dropped twin gives 1 too.
    return 1;
}

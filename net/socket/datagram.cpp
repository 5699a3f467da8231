/*
 * Sends and receives datagrams over UDP and link-level packet sockets, for tasks that must wait
 * without blocking the program. The receive calls try the read first and go to sock_wait when it
 * yields nothing, so the sockets should be non-blocking. The send calls share sock_write_with and
 * differ in the function that picks the destination. The addresses in NetSocket carry state
 * between calls: udp_receive leaves the sender in remote, where sock_send finds it, and
 * packet_bind leaves in local the address that packet_send uses.
 */
#include "net/socket/datagram.h"

#include "core/task.h"
#include "net/socket/conn_manager.h"
#include "net/socket/if_ioctl.h"
#include "net/socket/net_state.h"
#include "net/socket/peer_check.h"

#include <cstdio>
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace {

// Also the limit of a read: the kernel discards the rest of a longer datagram.
constexpr int DATAGRAM_SIZE = 2048;

// Both addresses are in network byte order, so they compare directly. An own address of 0 means
// none is known, and then no sender counts as the device. An IPv6 source matches through the IPv4
// address embedded in it.
bool from_own_address(const SockAddr& source) {
    uint32_t own = net_own_ipv4();
    if (own == 0) return false;
    if (source.sa.sa_family == AF_INET) return source.in.sin_addr.s_addr == own;
    uint32_t embedded;
    return source.sa.sa_family == AF_INET6 && ipv6_embedded_ipv4(source.in6.sin6_addr, &embedded) &&
           embedded == own;
}

// MSG_NOSIGNAL turns a broken connection into an error return instead of a SIGPIPE that would end
// the process.
ssize_t send_to_remote(NetSocket* socket, const uint8_t* data, size_t length) {
    if (socket->connected) return send(socket->fd, data, length, MSG_NOSIGNAL);
    return sendto(socket->fd, data, length, MSG_NOSIGNAL, &socket->remote.sa,
                  socket->remote_length);
}

// The destination is the socket's local address, so packet_bind must have filled it first.
ssize_t send_to_link(NetSocket* socket, const uint8_t* data, size_t length) {
    return sendto(socket->fd, data, length, 0, &socket->local.sa, sizeof(sockaddr_ll));
}

} // namespace

// The caller gets a block to release only with a positive result; the other results leave out
// empty. The timeout applies to each wait, so a dropped datagram starts it afresh.
int udp_receive(NetSocket* socket, DataBlock* out, int32_t timeout, uint32_t* event_word) {
    *out = DataBlock{};
    // Saved first because event_word is both input, the events the caller wants, and output, those
    // that fired.
    uint32_t caller_bits = event_word ? *event_word : 0;
    if (sock_take_pending(event_word)) return IO_WOKEN;
    if (!data_block_alloc(out, DATAGRAM_SIZE)) {
        *out = DataBlock{};
        return IO_ERROR;
    }
    for (;;) {
        ssize_t count;
        if (socket->connected) {
            count = read(socket->fd, out->data, DATAGRAM_SIZE);
        } else {
            // recvfrom overwrites the length with the size of the address it stored, so it is set
            // back to full size before each read.
            socket->remote_length = sizeof socket->remote;
            count = recvfrom(socket->fd, out->data, DATAGRAM_SIZE, 0, &socket->remote.sa,
                             &socket->remote_length);
        }
        // Goes straight back to reading into the same block. The dropped sender has already
        // replaced the remote address.
        if (count > 0 && !socket->connected && from_own_address(socket->remote)) continue;
        // While the access list is in force, a datagram from a sender it does not name is
        // dropped (a connected socket hears only the peer the device chose).
        if (count > 0 && !socket->connected && !peer_check_allows(&socket->remote.sa)) continue;
        if (count > 0) {
            activity_led_pulse();
            out->length = int32_t(count);
            return int(count);
        }
        // Here 0 means undecided: the read was interrupted or found nothing, so the wait below
        // settles the outcome.
        int result = 0;
        if (count == 0)
            result = IO_CLOSED;
        else if (errno != EINTR && errno != EAGAIN)
            result = IO_ERROR;
        if (result == 0) {
            uint32_t fired =
                sock_wait(socket->fd, WaitFor::Readable, caller_bits | EV_SOCKET_WAIT, timeout);
            // The caller's events come first. If one fires together with EV_SOCKET, the result is
            // IO_WOKEN and the datagram stays in the kernel's queue for the next call. EV_SOCKET
            // without a timeout or another wait bit leads to a new read.
            if (event_word) *event_word = fired & caller_bits;
            if (event_word && *event_word)
                result = IO_WOKEN;
            else if ((fired & (EV_SOCKET_WAIT | EV_TIMEOUT)) == EV_SOCKET)
                continue;
            else if (fired & 0x200)
                result = IO_ERROR;
            else if (fired & 0x400)
                result = IO_CLOSED;
            else if (fired & EV_TIMEOUT)
                result = IO_TIMEOUT;
        }
        data_block_release(out);
        *out = DataBlock{};
        return result;
    }
}

int sock_send(NetSocket* socket, const void* data, int length, WriteMode mode) {
    return sock_write_with(socket, data, length, mode, send_to_remote);
}

int udp_bind(NetSocket* socket, int port, const in_addr* group, DontRoute dont_route,
             BindAddress address) {
    // With a group the address argument has no effect, because the multicast bind covers every
    // local address.
    if (group && group->s_addr != INADDR_NONE)
        return udp_bind_multicast(socket, port, *group, dont_route);
    return sock_bind(socket, port, address, nullptr);
}

int udp_bind_multicast(NetSocket* socket, int port, in_addr group, DontRoute dont_route) {
    socket->port = port;
    bool join = group.s_addr != INADDR_NONE;
    memset(&socket->local, 0, sizeof socket->local);
    // The interface's address is needed for the join below; family and port are then written over
    // whatever this call stored.
    if_get_addr(socket->fd, socket->interface, &socket->local.sa);
    socket->local.in.sin_family = sa_family_t(socket->family);
    socket->local.in.sin_port = htons(uint16_t(port));
    socket->local_length = sizeof(sockaddr_in);
    int one = 1;
    // Must come before bind, where it lets several sockets share the port.
    setsockopt(socket->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sock_multicast_ttl(socket, 1);
    if (join) {
        uint8_t loop = 0;
        setsockopt(socket->fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    }
    if (dont_route == DontRoute::Yes)
        setsockopt(socket->fd, SOL_SOCKET, SO_DONTROUTE, &one, sizeof one);
    // Bound to the wildcard address because a socket bound to the interface's own address would
    // not receive datagrams sent to the group.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(uint16_t(port));
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(socket->fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return 0;
    if (join) {
        ip_mreqn membership{};
        membership.imr_multiaddr = group;
        membership.imr_address = socket->local.in.sin_addr;
        // Index 0 makes the kernel choose the interface by imr_address.
        membership.imr_ifindex = 0;
        if (setsockopt(socket->fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) !=
            0)
            return 0;
    }
    // Replaces the interface's address with what was really bound: the wildcard address and, if
    // port was 0, the port the kernel chose.
    socket->local_length = sizeof socket->local;
    getsockname(socket->fd, &socket->local.sa, &socket->local_length);
    return 1;
}

NetSocket* multicast_socket_open(in_addr group, int port) {
    auto* socket = new (std::nothrow) NetSocket;
    if (!socket) return nullptr;
    // The steps run in order and stop at the first failure. The socket is not linked yet, so
    // deleting it is enough.
    if (!sock_create(socket, AF_INET, SOCK_DGRAM, 0) || !sock_set_nonblock(socket) ||
        !sock_reuseaddr(socket) || !udp_bind_multicast(socket, port, group, DontRoute::Yes)) {
        delete socket;
        return nullptr;
    }
    // Set before linking, so that the manager finds a task to wake as soon as the socket is in its
    // list.
    socket->owner = task_current();
    manager_link(socket);
    return socket;
}

UniqueFd udp_reply_socket(int port) {
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return fd;
    int one = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(uint16_t(port));
    // Address reuse has to be on before bind, since a service's socket may hold the same port. A
    // failure closes the descriptor and returns it invalid.
    if (setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        fd.reset();
    return fd;
}

int sock_routed_replies(NetSocket* socket) {
    int off = 0;
    return setsockopt(socket->fd, SOL_SOCKET, SO_DONTROUTE, &off, sizeof off) == 0 ? 1 : 0;
}

int sock_multicast_ttl(NetSocket* socket, int ttl) {
    // Keeps the low 8 bits: 255 is the largest value that survives, and 256 would become 0.
    uint8_t value = uint8_t(ttl);
    return setsockopt(socket->fd, IPPROTO_IP, IP_MULTICAST_TTL, &value, sizeof value) == 0 ? 1 : 0;
}

int packet_ifindex(NetSocket* socket) {
    // A temporary socket carries the query, so the caller's need not be open. Raw sockets need
    // privileges; without them the result is 0, which is no valid interface index.
    int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
    if (fd < 0) return 0;
    ifreq request{};
    snprintf(request.ifr_name, IFNAMSIZ, "%s", socket->interface);
    int index = ioctl(fd, SIOCGIFINDEX, &request) == 0 ? request.ifr_ifindex : 0;
    close(fd);
    return index;
}

int packet_bind(NetSocket* socket, int interface_index, const uint8_t hardware_address[6]) {
    memset(&socket->local, 0, sizeof socket->local);
    sockaddr_ll& link = socket->local.ll;
    // bind uses the protocol and the index, limiting reception to IPv4 frames of that interface.
    // The hardware address plays no part in it and is kept for sending.
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_IP);
    link.sll_ifindex = interface_index;
    link.sll_halen = 6;
    memcpy(link.sll_addr, hardware_address, 6);
    socket->local_length = sizeof(sockaddr_ll);
    return bind(socket->fd, &socket->local.sa, sizeof(sockaddr_ll)) == 0 ? 1 : 0;
}

int packet_read(NetSocket* socket, DataBlock* out, int32_t timeout, uint32_t* event_word) {
    if (!data_block_alloc(out, DATAGRAM_SIZE)) {
        *out = DataBlock{};
        return IO_ERROR;
    }
    ssize_t count = read(socket->fd, out->data, DATAGRAM_SIZE);
    if (count >= 0) {
        out->length = int32_t(count);
        return int(count);
    }
    // A failed read leads to a single wait, whatever its cause. The result is -1 even when data
    // has arrived, and event_word reports only the caller's own events.
    uint32_t caller_bits = event_word ? *event_word : 0;
    uint32_t fired =
        sock_wait(socket->fd, WaitFor::Readable, caller_bits | EV_SOCKET_WAIT, timeout);
    if (event_word) *event_word = fired & caller_bits;
    data_block_release(out);
    *out = DataBlock{};
    return -1;
}

int packet_send(NetSocket* socket, const void* data, int length, WriteMode mode) {
    return sock_write_with(socket, data, length, mode, send_to_link);
}

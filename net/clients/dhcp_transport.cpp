// The DHCP client's way to the network: the packet socket for broadcasts and for replies
// before the first lease, the UDP socket on port 68 afterwards, and the ARP probe that
// checks an acknowledged address.
#include "net/clients/dhcp_client.h"

#include "core/task.h"
#include "core/unique_fd.h"
#include "net/link/net_link.h"
#include "net/socket/conn_manager.h"
#include "net/socket/datagram.h"
#include "net/socket/if_ioctl.h"
#include "net/socket/net_socket.h"
#include "net/socket/net_state.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// An ARP packet for Ethernet and IPv4: 8 header bytes, then sender and target with 6 MAC and 4
// address bytes each, 8 + 2 * 10 = 28.
constexpr int ARP_LENGTH = 28;

using SocketPointer = std::unique_ptr<NetSocket>;

// Takes the pointer by reference so that the client's field becomes null; the open functions read
// null as "no socket yet". A null socket is fine, since delete ignores it.
void close_socket(NetSocket*& socket) {
    delete socket; // resets: unlinks and closes
    socket = nullptr;
}

// Registers the socket with the connection manager for the current task.
NetSocket* adopt(SocketPointer socket) {
    // The caller gets a raw pointer and owns the socket from here on; close_socket or a new
    // SocketPointer must end it.
    socket->owner = task_current();
    manager_link(socket.get());
    return socket.release();
}

// Must run before each send, as the elapsed seconds change between tries. Only these four bytes of
// the message are touched.
void stamp(DhcpClient* client, DhcpSendMode mode) {
    uint8_t* message = client->message;
    // Subtracting as unsigned keeps the elapsed time right when the tick counter wraps.
    int32_t seconds =
        int32_t(uint32_t(ticks_now()) - uint32_t(client->start_tick)) / TICKS_PER_SECOND;
    // The field has 16 bits, so longer times stay at the top: 70000 seconds are sent as 65535
    // instead of wrapping to 4464.
    uint16_t secs = uint16_t(seconds < 0 ? 0 : seconds > 0xFFFF ? 0xFFFF : seconds);
    message[DHCP_SECS] = uint8_t(secs >> 8);
    message[DHCP_SECS + 1] = uint8_t(secs);
    // The top bit of the flags asks the server to broadcast its answer, for a client that cannot
    // yet receive unicast.
    message[DHCP_FLAGS] = mode == DhcpSendMode::Broadcast ? 0x80 : 0;
    message[DHCP_FLAGS + 1] = 0;
}

// The UDP socket fits the interface's current address: made anew when that address is 0
// or changed. True when there is a socket.
bool udp_socket_check(DhcpClient* client) {
    sockaddr address{};
    int result;
    if (client->udp_socket) {
        result = if_get_addr(client->udp_socket->fd, client->udp_socket->interface, &address);
    } else {
        // With no client socket yet, a temporary one carries the address query and closes at the
        // end of this block.
        UniqueFd fd(socket(PF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_IP));
        if (!fd) {
            perror("socket(PF_INET,SOCK_DGRAM,IPPROTO_IP)");
            return false;
        }
        result = if_get_addr(fd.get(), net_active_interface(), &address);
    }
    // When the query fails, a socket that exists is kept and used; without one there is nothing to
    // send on.
    if (result != 0) return client->udp_socket != nullptr;
    uint32_t current = reinterpret_cast<sockaddr_in*>(&address)->sin_addr.s_addr;
    if (client->udp_socket && current != 0 && current == client->udp_address) return true;
    close_socket(client->udp_socket);
    // Recorded before the open, so the next check compares against the address this socket was
    // made for.
    client->udp_address = current;
    return client->transport->udp_open(client) == 1;
}

// True when the packet shows another host using or claiming the address. Addresses are compared in
// network order, just as they lie in the packet.
bool arp_conflict(const uint8_t* packet, int length, uint32_t address, const uint8_t own[6]) {
    // Accepts only Ethernet (type 1) with IPv4 (0x0800) and address lengths 6 and 4; the fixed
    // offsets below hold for no other layout.
    if (length < ARP_LENGTH || packet[0] != 0 || packet[1] != 1 || packet[2] != 0x08 ||
        packet[3] != 0 || packet[4] != 6 || packet[5] != 4)
        return false;
    const uint8_t* sender_mac = packet + 8;
    // The probe carries this MAC as sender, so without this test our own traffic could count as a
    // conflict.
    if (memcmp(sender_mac, own, 6) == 0) return false;
    uint32_t sender;
    uint32_t target;
    memcpy(&sender, packet + 14, 4);
    memcpy(&target, packet + 24, 4);
    // Its owner answering, or another host probing for the same address.
    return sender == address || (sender == 0 && target == address && packet[7] == 1);
}

// Does nothing when the socket is already open. On each early return the SocketPointer deletes the
// half-made socket, and client->packet_socket stays null.
int packet_open(DhcpClient* client) {
    if (client->packet_socket) return 1;
    SocketPointer socket(new (std::nothrow) NetSocket);
    if (!socket || !sock_create(socket.get(), AF_PACKET, SOCK_DGRAM, htons(ETH_P_IP)) ||
        !sock_set_nonblock(socket.get()))
        return 0;
    int index = packet_ifindex(socket.get());
    if (index == 0 || !packet_bind(socket.get(), index, BROADCAST_MAC)) return 0;
    client->packet_socket = adopt(std::move(socket));
    return 1;
}

// Leaves udp_address alone: udp_socket_check sets it before calling this through the transport
// table.
int udp_open(DhcpClient* client) {
    if (client->udp_socket) return 1;
    SocketPointer socket(new (std::nothrow) NetSocket);
    in_addr no_group{INADDR_NONE};
    if (!socket || !sock_create(socket.get(), AF_INET, SOCK_DGRAM, 0) ||
        !sock_set_nonblock(socket.get()) ||
        !udp_bind_multicast(socket.get(), DHCP_CLIENT_PORT, no_group, DontRoute::No))
        return 0;
    client->udp_socket = adopt(std::move(socket));
    return 1;
}

bool link_wait(DhcpClient*, int32_t timeout) {
    return (task_wait(EV_LINK, timeout) & EV_LINK) != 0;
}

// Probes the address (sender address 0.0.0.0) on a packet socket of its own and watches
// the ARP traffic for 200 ticks.
bool address_in_use(DhcpClient*, uint32_t address) {
    // A probe that cannot be set up returns false, the same answer as when nobody replies.
    SocketPointer socket(new (std::nothrow) NetSocket);
    if (!socket || !sock_create(socket.get(), AF_PACKET, SOCK_DGRAM, htons(ETH_P_ARP)) ||
        !sock_set_nonblock(socket.get()))
        return false;
    ifreq request{};
    snprintf(request.ifr_name, IFNAMSIZ, "%s", socket->interface);
    if (ioctl(socket->fd, SIOCGIFINDEX, &request) < 0) return false;
    // Index and hardware address share a union in ifreq, so the index is copied out before the
    // second ioctl overwrites it.
    int index = request.ifr_ifindex;
    if (ioctl(socket->fd, SIOCGIFHWADDR, &request) < 0) return false;
    uint8_t own[6];
    memcpy(own, request.ifr_hwaddr.sa_data, 6);

    // Used twice: bind takes protocol and interface from it, and sendto takes the broadcast MAC as
    // destination.
    sockaddr_ll& link = socket->local.ll;
    link = sockaddr_ll{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_ARP);
    link.sll_ifindex = index;
    link.sll_halen = 6;
    memcpy(link.sll_addr, BROADCAST_MAC, 6);
    if (bind(socket->fd, &socket->local.sa, sizeof link) != 0) return false;
    NetSocket* probe_socket = adopt(std::move(socket));
    // adopt gave up ownership; taking it back here lets every return below unlink and close the
    // socket.
    SocketPointer owner(probe_socket);

    // An ARP request (operation 1). Bytes 14 to 17, the sender address, stay 0 so that neighbours
    // do not store a mapping for an address still being checked.
    uint8_t probe[ARP_LENGTH] = {0, 1, 0x08, 0, 6, 4, 0, 1};
    memcpy(probe + 8, own, 6);
    memcpy(probe + 24, &address, 4);
    sendto(probe_socket->fd, probe, sizeof probe, 0, &probe_socket->local.sa, sizeof link);

    Tick start = ticks_now();
    for (;;) {
        // Measured from the start, so unrelated ARP traffic cannot stretch the watch: after 150 of
        // 200 ticks, 50 remain.
        int32_t remaining =
            DHCP_ARP_CHECK_TICKS - int32_t(uint32_t(ticks_now()) - uint32_t(start));
        if (remaining <= 0) return false;
        DataBlock block;
        uint32_t events = 0;
        int length = packet_read(probe_socket, &block, remaining, &events);
        if (length < 0) continue;
        bool conflict = arp_conflict(block.data, length, address, own);
        data_block_release(&block);
        if (conflict) return true;
    }
}

// Transaction id and MAC are checked first, then the options, because the server comparison needs
// the walked options. A server_filter of 0 accepts any server.
bool reply_accepted(const DhcpClient* client, const uint8_t* reply, int length) {
    uint32_t xid;
    memcpy(&xid, client->message + DHCP_XID, 4);
    if (!dhcp_reply_matches(reply, length, client->mac, xid)) return false;
    DhcpOptions options;
    // A reply whose options run past its end is cut short: none of it is trusted.
    if (dhcp_options_walk(reply, length, &options) < 0) return false;
    return client->server_filter == 0 || dhcp_reply_server(reply, options) == client->server_filter;
}

} // namespace

// The entries must stand in the member order of DhcpTransport. Code here opens sockets through
// client->transport, so another table can replace those steps.
const DhcpTransport dhcp_network_transport = {
    packet_open, udp_open, dhcp_raw_send, dhcp_udp_send, dhcp_reply_wait, link_wait,
    address_in_use,
};

void dhcp_packet_close(DhcpClient* client) {
    close_socket(client->packet_socket);
}

void dhcp_sockets_close(DhcpClient* client) {
    close_socket(client->packet_socket);
    close_socket(client->udp_socket);
}

// Leaves the packet socket as it found it: one already open stays open for replies, one opened
// here is closed again. A partly sent frame counts as failed.
int dhcp_raw_send(DhcpClient* client, DhcpSendMode mode) {
    bool opened_here = client->packet_socket == nullptr;
    if (opened_here && !client->transport->packet_open(client)) return 0;
    // Before dhcp_frame_build, since the frame is made from the message.
    stamp(client, mode);
    uint8_t frame[DHCP_FRAME];
    dhcp_frame_build(client->message, frame);
    int sent = packet_send(client->packet_socket, frame, DHCP_FRAME, WriteMode::Wait);
    if (opened_here) dhcp_packet_close(client);
    return sent == DHCP_FRAME ? 1 : 0;
}

int dhcp_udp_send(DhcpClient* client, DhcpSendMode mode) {
    // First, because it may replace the socket used below.
    if (!udp_socket_check(client)) return 0;
    uint32_t server = dhcp_lease_values().server;
    if (server == 0) return 0;
    stamp(client, mode);
    sock_set_remote_ipv4(client->udp_socket, server, DHCP_SERVER_PORT);
    return sock_send(client->udp_socket, client->message, DHCP_MESSAGE, WriteMode::Wait) ==
                   DHCP_MESSAGE
               ? 1
               : 0;
}

// Returns the length of the first acceptable reply, or -1. On success the caller owns the block,
// whose data then starts at the DHCP message; on -1 it is empty. An open packet socket takes
// precedence over UDP.
int dhcp_reply_wait(DhcpClient* client, DataBlock* out, int32_t timeout) {
    *out = DataBlock{};
    Tick start = ticks_now();
    for (;;) {
        int32_t remaining = timeout - int32_t(uint32_t(ticks_now()) - uint32_t(start));
        if (remaining <= 0) return -1;
        DataBlock block;
        int offset = 0;
        int length;
        uint32_t events = 0; // a link change does not end the wait
        if (client->packet_socket) {
            int read = packet_read(client->packet_socket, &block, remaining, &events);
            // A failed read goes back to the top, where the remaining time decides whether to go
            // on.
            if (read < 0) continue;
            if (!dhcp_frame_payload(block.data, read, &offset, &length)) {
                data_block_release(&block);
                continue;
            }
        } else {
            if (!client->udp_socket && !udp_socket_check(client)) {
                // Sleeps until an event or the timeout before giving up, so a caller that retries
                // does not spin while no socket can be made.
                task_wait(EV_LINK | EV_QUEUE, remaining);
                return -1;
            }
            length = udp_receive(client->udp_socket, &block, remaining, &events);
            if (length == IO_TIMEOUT) return -1;
            if (length <= 0) {
                // An error on the socket: drop it, a later wait makes a new one.
                close_socket(client->udp_socket);
                task_wait(EV_LINK | EV_QUEUE, remaining);
                return -1;
            }
        }
        if (reply_accepted(client, block.data + offset, length)) {
            block.data += offset;
            block.length = length;
            *out = block;
            return length;
        }
        // Foreign or damaged replies are dropped without restarting the timeout.
        data_block_release(&block);
    }
}

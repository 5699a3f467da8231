// The netlink socket: a socket object of family AF_NETLINK with a receive buffer and a
// per-message callback, as the link monitor uses it for rtnetlink events.
#pragma once

#include "net/socket/net_socket.h"

#include <linux/netlink.h>

#include <cstdint>

// Called for each message of a received datagram with its sender; a negative result stops
// the receive with -6.
using NetlinkMsgHandler = int (*)(const sockaddr_nl* sender, const nlmsghdr* message);

constexpr int NETLINK_BUFFER_SIZE = 4096;

struct NetlinkSocket final : NetSocket {
    uint8_t* buffer = nullptr;
    int buffer_size = 0;
    NetlinkMsgHandler handler = nullptr;

    ~NetlinkSocket() override;
};

// Constructs the netlink variant: owner = current task, the callback, and a 4096-byte
// buffer. 1, or 0 when the buffer cannot be allocated.
int netlink_socket_init(NetlinkSocket* socket, NetlinkMsgHandler handler);

// Binds to the multicast groups with port id 0, so the kernel assigns a unique one. 1 or 0.
int netlink_bind(NetlinkSocket* socket, uint32_t groups);

// Receives one datagram (waiting for it) and calls the callback for each message: 0, -4 on
// a receive error, -6 for an error message or a failing callback.
int netlink_receive(NetlinkSocket* socket);

// Walks the messages of a received datagram of length bytes: 0 at its end (also a
// truncated message or NLMSG_DONE), -6 for NLMSG_ERROR, a missing or failing callback.
int netlink_walk(const uint8_t* data, int length, const sockaddr_nl* sender,
                 NetlinkMsgHandler handler);

// Frees the buffer and resets the object.
void netlink_socket_destroy(NetlinkSocket* socket);

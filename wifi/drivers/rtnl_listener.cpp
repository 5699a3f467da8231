/*
 * Follows the kernel's link changes over a route-netlink socket and sends link-state requests on
 * the same socket. Opening binds the socket to the link group and registers on_readable with the
 * event loop, with the listener as its context. Each datagram read then goes through
 * rtnl_listener_walk, which calls the owner's handlers with pointers into the read buffer that
 * hold only during the call. Closing has to unregister the socket before the listener is freed,
 * since the loop was given a plain pointer to it.
 */
#include "wifi/drivers/rtnl_listener.h"

#include "wifi/helpers/eloop.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

struct RtnlListener {
    RtnlCallbacks callbacks;
    int sock = -1;
};

namespace {

// The sequence numbers of RTM_SETLINK requests, process-wide.
std::atomic<uint32_t> setlink_sequence{0};

constexpr int MAX_READS = 10;
constexpr size_t READ_SIZE = 8192;
constexpr size_t HEADER_SIZE = 16;                   // nlmsghdr
constexpr size_t LINK_MESSAGE_MIN = 2 * HEADER_SIZE; // nlmsghdr and ifinfomsg

static_assert(sizeof(nlmsghdr) == HEADER_SIZE && sizeof(ifinfomsg) == HEADER_SIZE,
              "the netlink headers are 16 bytes each");

void on_readable(int sock, void* context, void*) {
    auto* listener = static_cast<RtnlListener*>(context);
    alignas(nlmsghdr) uint8_t buffer[READ_SIZE];
    // At most ten datagrams are taken per wake-up, so a burst of link events cannot hold up the
    // loop's other work. MSG_DONTWAIT makes recv fail once the queue is empty, which ends the
    // reading earlier.
    for (int i = 0; i < MAX_READS; ++i) {
        ssize_t n = recv(sock, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n <= 0) return;
        rtnl_listener_walk(listener, buffer, size_t(n));
    }
}

} // namespace

void rtnl_listener_walk(const RtnlListener* listener, const uint8_t* data, size_t length) {
    size_t position = 0;
    while (length - position >= HEADER_SIZE) {
        nlmsghdr header;
        memcpy(&header, data + position, sizeof(header));
        // A length of 0 would leave the walk standing still and one past the data would read
        // beyond it; either ends the walk.
        if (header.nlmsg_len < HEADER_SIZE || header.nlmsg_len > length - position) return;
        RtnlLinkHandler handler = nullptr;
        if (header.nlmsg_type == RTM_NEWLINK) handler = listener->callbacks.new_link;
        if (header.nlmsg_type == RTM_DELLINK) handler = listener->callbacks.del_link;
        if (handler && header.nlmsg_len >= LINK_MESSAGE_MIN) {
            // The link header is copied out: a message of a fuzzed or short read need not be
            // aligned for it.
            ifinfomsg link;
            memcpy(&link, data + position + HEADER_SIZE, sizeof(link));
            handler(listener->callbacks.ctx, &link, data + position + LINK_MESSAGE_MIN,
                    header.nlmsg_len - LINK_MESSAGE_MIN);
        }
        // Messages start on 4-byte boundaries: a length of 33 moves 36 bytes on. A last message
        // without its padding has been handled by now and just ends the walk.
        size_t next = NLMSG_ALIGN(size_t(header.nlmsg_len));
        if (next > length - position) return;
        position += next;
    }
}

RtnlListener* rtnl_listener_open(const RtnlCallbacks& callbacks) {
    int sock = socket(PF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (sock < 0) return nullptr;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK;
    auto* listener = new RtnlListener{callbacks, sock};
    if (bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof(local)) < 0 ||
        eloop_add_read_sock(sock, on_readable, listener, nullptr) < 0) {
        close(sock);
        delete listener;
        return nullptr;
    }
    return listener;
}

void rtnl_listener_close(RtnlListener* listener) {
    if (!listener) return;
    eloop_drop_read_sock(listener->sock);
    close(listener->sock);
    delete listener;
}

int rtnl_link_set_state(RtnlListener* listener, int ifindex, int link_mode, int oper_state) {
    if (!listener) return -1;
    struct {
        nlmsghdr header;
        ifinfomsg link;
        char attributes[16];
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
    request.header.nlmsg_type = RTM_SETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = ++setlink_sequence;
    request.link.ifi_family = AF_UNSPEC;
    request.link.ifi_index = ifindex;
    // An attribute goes at the aligned end of the message and takes 8 bytes: a 4-byte header, one
    // value byte and padding. The length grows from 32 to 40 to 48, so two attributes fill the 16
    // reserved bytes exactly and a third would need a larger array.
    auto add_u8 = [&request](unsigned short type, int value) {
        auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) +
                                                    NLMSG_ALIGN(request.header.nlmsg_len));
        attribute->rta_type = type;
        attribute->rta_len = RTA_LENGTH(1);
        *static_cast<uint8_t*>(RTA_DATA(attribute)) = uint8_t(value);
        request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(RTA_LENGTH(1));
    };
    if (link_mode != -1) add_u8(IFLA_LINKMODE, link_mode);
    if (oper_state != -1) add_u8(IFLA_OPERSTATE, oper_state);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(listener->sock, &request, request.header.nlmsg_len, 0,
               reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) < 0)
        return -1;
    return 0;
}

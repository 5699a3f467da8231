/*
 * Checks the message walk on datagrams built in memory, then the set-up and teardown of real
 * netlink sockets. The walk cases share record_message, which notes each type it is given and
 * returns handler_result, so a case can make the callback fail and still see how far the walk
 * came.
 */
#include "net/socket/netlink_socket.h"

#include "net/socket/sock_io.h"

#include <gtest/gtest.h>
#include <linux/rtnetlink.h>

#include <cstring>
#include <vector>

namespace {

std::vector<int> seen_types;
int handler_result = 0;

int record_message(const sockaddr_nl*, const nlmsghdr* message) {
    seen_types.push_back(message->nlmsg_type);
    return handler_result;
}

// Appends one message with payload bytes, padded to 4 bytes.
void append_message(std::vector<uint8_t>& datagram, uint16_t type, size_t payload) {
    nlmsghdr header{};
    // nlmsg_len counts the header and payload without padding, while the resize below takes the
    // padded size and fills the rest with zeros.
    header.nlmsg_len = uint32_t(NLMSG_LENGTH(payload));
    header.nlmsg_type = type;
    size_t at = datagram.size();
    datagram.resize(at + NLMSG_SPACE(payload));
    memcpy(datagram.data() + at, &header, sizeof header);
}

TEST(NetlinkWalk, CallsTheHandlerPerMessage) {
    struct {
        const char* title;
        std::vector<uint16_t> types;
        // With a 16-byte ifinfomsg each message takes 32 bytes. Three make 96; cutting 8 leaves 24
        // for the third, which is less than its stated 32, so the walk ends with 0 after two
        // calls.
        size_t cut; // bytes taken off the end
        int handler_gives;
        int result;
        std::vector<int> seen;
    } cases[] = {
        {"two link messages", {RTM_NEWLINK, RTM_DELLINK}, 0, 0, 0, {RTM_NEWLINK, RTM_DELLINK}},
        {"a truncated third ends the walk",
         {RTM_NEWLINK, RTM_NEWLINK, RTM_NEWADDR},
         8,
         0,
         0,
         {RTM_NEWLINK, RTM_NEWLINK}},
        {"done ends the walk", {RTM_NEWLINK, NLMSG_DONE, RTM_NEWLINK}, 0, 0, 0, {RTM_NEWLINK}},
        {"an error message", {RTM_NEWLINK, NLMSG_ERROR}, 0, 0, IO_NETLINK, {RTM_NEWLINK}},
        {"a failing handler", {RTM_NEWLINK, RTM_NEWLINK}, 0, -1, IO_NETLINK, {RTM_NEWLINK}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.title);
        std::vector<uint8_t> datagram;
        for (uint16_t type : test.types)
            append_message(datagram, type, sizeof(ifinfomsg));
        // Both globals outlive a case, so they are set anew before each walk.
        seen_types.clear();
        handler_result = test.handler_gives;
        sockaddr_nl sender{};
        EXPECT_EQ(
            netlink_walk(datagram.data(), int(datagram.size() - test.cut), &sender, record_message),
            test.result);
        // A failing callback has recorded its message before returning -1, so that type is still
        // expected here.
        EXPECT_EQ(seen_types, test.seen);
    }
    std::vector<uint8_t> one;
    append_message(one, RTM_NEWLINK, 4);
    // The missing callback is found before the sender is used, so a null sender does no harm here.
    EXPECT_EQ(netlink_walk(one.data(), int(one.size()), nullptr, nullptr), IO_NETLINK);
}

TEST(NetlinkSocket, TwoSocketsBindWithKernelAssignedPortIds) {
    NetlinkSocket first;
    NetlinkSocket second;
    // Both sockets stay open through the loop: the second bind would fail if the two asked for the
    // same non-zero port id.
    for (NetlinkSocket* socket : {&first, &second}) {
        ASSERT_EQ(netlink_socket_init(socket, record_message), 1);
        ASSERT_EQ(sock_create(socket, AF_NETLINK, SOCK_RAW, NETLINK_ROUTE), 1);
        EXPECT_EQ(netlink_bind(socket, RTMGRP_LINK), 1);
    }
    // The first socket is destroyed explicitly and again by its destructor, which must cope with
    // the cleared object; the second relies on its destructor alone.
    netlink_socket_destroy(&first);
    EXPECT_EQ(first.fd, -1);
    EXPECT_EQ(first.buffer, nullptr);
}

} // namespace

// What the simulated board's generic-netlink peer (simair's nl80211 kernel) takes besides
// generic-netlink messages: the subscription of a socket to one of its multicast groups. Its
// group ids belong to no family of the machine's kernel, so a socket cannot join them as a
// membership; it sends one subscription message per group to the peer instead, which then
// sends that group's events to the socket's port.
#pragma once

#include <cstdint>
#include <linux/netlink.h>

namespace board {

// The file under the board root that holds the peer's port as decimal text.
constexpr const char* GENL_SIM_PORT_FILE = "/sim/nl80211-port";

// A subscription: a netlink header of this type, then the group id (u32, host order).
constexpr uint16_t GENL_SIM_SUBSCRIBE = 0x7F01;

struct GenlSimSubscription {
    nlmsghdr header;
    uint32_t group;
};
static_assert(sizeof(GenlSimSubscription) == NLMSG_HDRLEN + 4, "a header and a group id");

} // namespace board

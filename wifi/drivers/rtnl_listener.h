// The route-netlink link listener of the wireless back-ends: link events (new and deleted
// links) from the kernel's link multicast group, and RTM_SETLINK for a link's mode and
// operational state.
#pragma once

#include <cstddef>
#include <cstdint>

struct ifinfomsg;

// Called with the owner context, the link header, its attributes and their length.
using RtnlLinkHandler = void (*)(void* ctx, const ifinfomsg* link, const uint8_t* attributes,
                                 size_t length);

struct RtnlCallbacks {
    void* ctx = nullptr;
    RtnlLinkHandler new_link = nullptr; // RTM_NEWLINK; nullptr: ignored
    RtnlLinkHandler del_link = nullptr; // RTM_DELLINK; nullptr: ignored
};

struct RtnlListener;

// A raw NETLINK_ROUTE socket bound to the link group, read on the event loop; the listener
// keeps its own copy of the callbacks. nullptr when the socket cannot be had.
RtnlListener* rtnl_listener_open(const RtnlCallbacks& callbacks);

// Unregisters and closes the socket and frees the listener; nullptr is fine.
void rtnl_listener_close(RtnlListener* listener);

// Sends one RTM_SETLINK request for the interface index carrying the link mode and the
// operational state, each left out when -1; no answer is awaited. 0, or -1 when the request
// cannot be sent.
int rtnl_link_set_state(RtnlListener* listener, int ifindex, int link_mode, int oper_state);

// The link modes and operational states a driver sets (the kernel's IF_LINK_MODE_* and
// IF_OPER_*, whose header clashes with the C library's net/if.h).
constexpr int LINK_MODE_DEFAULT = 0;
constexpr int LINK_MODE_DORMANT = 1;
constexpr int OPER_DORMANT = 5;
constexpr int OPER_UP = 6;

// Walks the netlink messages of one read and calls the handlers: each message must hold its
// 16-byte header and lie within the data; a link message shorter than 32 bytes is skipped.
// Exposed for the fuzz target; the listener's reader calls it.
void rtnl_listener_walk(const RtnlListener* listener, const uint8_t* data, size_t length);

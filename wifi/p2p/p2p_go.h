// The group owner's group as the control commands read it: which interface address a client
// of the group uses.
//
// Until the group owner's group is built no group has members.
#pragma once

#include <cstdint>

struct P2pGroup;

// The interface address of the group's client with that P2P device address; nullptr when the
// group has no such client (also for a group that is nullptr).
const uint8_t* p2pgo_member_iface_addr(const P2pGroup* group, const uint8_t p2p_dev_addr[6]);

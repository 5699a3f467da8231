// The group owner's group as the control commands read it: the group an interface runs, and
// which interface address a client of the group uses.
//
// Until the group owner's group is built no interface runs one and no group has members.
#pragma once

#include <cstdint>

struct P2pGroup;
struct SuppIface;

// The Wi-Fi Direct group that the interface's access point runs as group owner; nullptr when
// it runs none.
const P2pGroup* p2pgo_group_of(const SuppIface* iface);

// The interface address of the group's client with that P2P device address; nullptr when the
// group has no such client (also for a group that is nullptr).
const uint8_t* p2pgo_member_iface_addr(const P2pGroup* group, const uint8_t p2p_dev_addr[6]);

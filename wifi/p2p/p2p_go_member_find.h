// The group owner's members found by interface address or by P2P Device Address, for the
// group's own files (p2p_go_queries.cpp defines them).
#pragma once

#include <cstdint>

struct P2pGroup;
struct P2pGroupMember;

// The member, or nullptr (also for a nullptr group).
const P2pGroupMember* p2pgo_member_by_iface(const P2pGroup* group, const uint8_t* addr);
const P2pGroupMember* p2pgo_member_by_dev(const P2pGroup* group, const uint8_t* dev_addr);

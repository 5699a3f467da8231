// The group owner's group until it is built: no interface runs one, no client belongs to it.
#include "wifi/p2p/p2p_go.h"

const P2pGroup* p2pgo_group_of(const SuppIface*) {
    return nullptr;
}

const uint8_t* p2pgo_member_iface_addr(const P2pGroup*, const uint8_t*) {
    return nullptr;
}

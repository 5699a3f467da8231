// The group owner's group until it is built: no interface runs one, no group exists.
#include "wifi/p2p/p2p_go.h"

const P2pGroup* p2pgo_group_of(const SuppIface*) {
    return nullptr;
}

const uint8_t* p2pgo_member_iface_addr(const P2pGroup*, const uint8_t*) {
    return nullptr;
}

const uint8_t* p2pgo_member_dev_addr(const P2pGroup*, const uint8_t*) {
    return nullptr;
}

int p2pgo_client_joined(P2pGroup*, const uint8_t*, const uint8_t*, size_t) {
    return -1;
}

void p2pgo_client_left(P2pGroup*, const uint8_t*) {}

ByteBuffer* p2pgo_assoc_resp_ie(P2pGroup*, uint8_t) {
    return nullptr;
}

int p2pgo_match_dev_type(P2pGroup*, const ByteBuffer*) {
    return 1;
}

int p2pgo_match_dev_id(P2pGroup*, const ByteBuffer*) {
    return 1;
}

int p2pgo_sta_p2p_ie_text(ApBss*, ApStation*, char*, size_t) {
    return 0;
}

void p2pgo_legacy_sta_joined(ApBss*) {}

void p2pgo_legacy_sta_left(ApBss*) {}

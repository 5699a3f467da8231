// The group owner's group until it is built: no interface runs one, no group exists.
#include "wifi/p2p/p2p_go.h"

// The null result means failure, so the configuration stays with the caller, who still has to
// delete it.
P2pGroup* p2pgo_group_new(P2pEngine*, P2pGroupConfig*) {
    return nullptr;
}

void p2pgo_formation_done(P2pGroup*) {}

void p2pgo_group_free(P2pGroup*) {}

const P2pGroup* p2pgo_group_of(const SuppIface*) {
    return nullptr;
}

const uint8_t* p2pgo_member_iface_addr(const P2pGroup*, const uint8_t*) {
    return nullptr;
}

const uint8_t* p2pgo_member_dev_addr(const P2pGroup*, const uint8_t*) {
    return nullptr;
}

int p2pgo_is_member(const P2pGroup*, const uint8_t*) {
    return 0;
}

unsigned int p2pgo_member_count(const P2pGroup*) {
    return 0;
}

// Reports full, the same answer the built version gives for a null group.
int p2pgo_is_full(const P2pGroup*) {
    return 1;
}

const uint8_t* p2pgo_iface_addr(const P2pGroup*) {
    return nullptr;
}

int p2pgo_match_group_id(const P2pGroup*, const uint8_t*, size_t) {
    return 0;
}

// Fails without touching freqs or count, so the caller must check the result before reading them.
int p2pgo_common_freqs(P2pGroup*, int*, unsigned int*) {
    return -1;
}

// The status by which a GO says it cannot accommodate the request, as for a client outside the
// group.
uint8_t p2pgo_presence_req_status(P2pGroup*, const uint8_t*, const uint8_t*, size_t) {
    return 5;
}

int p2pgo_go_disc_req_send(P2pGroup*, const uint8_t*, const uint8_t*, int) {
    return -1;
}

int p2pgo_client_joined(P2pGroup*, const uint8_t*, const uint8_t*, size_t) {
    return -1;
}

void p2pgo_client_left(P2pGroup*, const uint8_t*) {}

ByteBuffer* p2pgo_assoc_resp_ie(P2pGroup*, uint8_t) {
    return nullptr;
}

// 1 lets the Probe Request pass: without members the filter has no ground to hold back an answer.
// The device ID filter below does the same.
int p2pgo_match_dev_type(P2pGroup*, const ByteBuffer*) {
    return 1;
}

int p2pgo_match_dev_id(P2pGroup*, const ByteBuffer*) {
    return 1;
}

int p2pgo_sta_p2p_ie_text(ApBss*, ApStation*, char*, size_t) {
    return 0;
}

int p2pgo_ap_set_noa(ApBss*, uint8_t, int, int) {
    return -1;
}

void p2pgo_legacy_sta_joined(ApBss*) {}

void p2pgo_legacy_sta_left(ApBss*) {}

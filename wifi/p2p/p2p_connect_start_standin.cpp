// The connection start until it is built: no negotiation starts or ends, the engine's notices
// of a group's formation are taken and change nothing.
#include "wifi/p2p/p2p_connect_start.h"
#include "wifi/p2p/p2p_engine_notices.h"

int p2pcore_connect(P2pEngine*, const uint8_t*, int, int, const uint8_t*, unsigned int, int,
                    const uint8_t*, size_t, int, unsigned int, uint16_t) {
    return -1;
}

int p2pcore_authorize(P2pEngine*, const uint8_t*, int, int, const uint8_t*, unsigned int, int,
                      const uint8_t*, size_t, unsigned int, uint16_t) {
    return -1;
}

void p2pcore_go_neg_failed(P2pEngine*, int) {}

void p2pcore_go_complete(P2pEngine*, P2pPeer*) {}

void p2pcore_go_neg_start(void*, void*) {}

void p2pcore_invite_start(void*, void*) {}

void p2pcore_group_formation_failed(P2pEngine*) {}

void p2pcore_wps_success(P2pEngine*, const uint8_t*) {}

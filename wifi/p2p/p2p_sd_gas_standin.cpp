// The engine's service discovery over GAS until it is built: nothing is queued or sent.
#include "wifi/p2p/p2p_sd_gas.h"

P2pSdQuery* p2pcore_sd_query_add(P2pEngine*, const uint8_t*, const ByteBuffer*) {
    return nullptr;
}

int p2pcore_sd_query_cancel(P2pEngine*, P2pSdQuery*) {
    return -1;
}

void p2pcore_sd_service_update(P2pEngine*) {}

void p2pcore_sd_response(P2pEngine*, int, const uint8_t*, uint8_t, const ByteBuffer*) {}

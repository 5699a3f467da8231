// The engine's service discovery over GAS until it is built: nothing is queued or sent.
#include "wifi/p2p/p2p_sd_gas.h"

// Null tells the caller that nothing was queued, so there is no handle to cancel later.
P2pSdQuery* p2pcore_sd_query_add(P2pEngine*, const uint8_t*, const ByteBuffer*) {
    return nullptr;
}

// No handle can be in a queue that is never filled, hence the failure result.
int p2pcore_sd_query_cancel(P2pEngine*, P2pSdQuery*) {
    return -1;
}

void p2pcore_sd_service_update(P2pEngine*) {}

void p2pcore_sd_response(P2pEngine*, int, const uint8_t*, uint8_t, const ByteBuffer*) {}

void p2pcore_sd_queries_flush(P2pEngine*) {}

// Reports that no request went out, so the caller has no answer to wait for.
int p2pcore_sd_req_send(P2pEngine*, P2pPeer*) {
    return -1;
}

void p2pcore_gas_initial_req_rx(P2pEngine*, const uint8_t*, const uint8_t*, size_t, int) {}

void p2pcore_gas_initial_resp_rx(P2pEngine*, const uint8_t*, const uint8_t*, size_t, int) {}

void p2pcore_gas_comeback_req_rx(P2pEngine*, const uint8_t*, const uint8_t*, size_t, int) {}

void p2pcore_gas_comeback_resp_rx(P2pEngine*, const uint8_t*, const uint8_t*, size_t, int) {}

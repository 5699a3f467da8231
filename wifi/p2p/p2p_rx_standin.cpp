// Frame reception until it is built: Probe Requests are not answered, Action frames and a
// client's Deauthentication and Disassociation notices are taken and change nothing, and no
// Presence Request is sent.
#include "wifi/p2p/p2p_engine_notices.h"
#include "wifi/p2p/p2p_rx.h"

int p2pcore_probe_req_rx(P2pEngine*, const uint8_t*, const uint8_t*, const uint8_t*,
                         const uint8_t*, size_t, unsigned int, int) {
    return P2P_PREQ_NOT_PROCESSED;
}

int p2pcore_reply_probe(P2pEngine*, const uint8_t*, const uint8_t*, const uint8_t*,
                        const uint8_t*, size_t, unsigned int) {
    return P2P_PREQ_NOT_PROCESSED;
}

int p2pcore_probe_resp_frame(P2pEngine*, ByteBuffer*, const ByteBuffer*, const uint8_t*,
                             unsigned int) {
    return -1;
}

ByteBuffer* p2pcore_probe_resp_template(P2pEngine*, unsigned int) {
    return nullptr;
}

void p2pcore_rx_action(P2pEngine*, const uint8_t*, const uint8_t*, const uint8_t*, uint8_t,
                       const uint8_t*, size_t, int) {}

int p2pcore_presence_req_send(P2pEngine*, const uint8_t*, const uint8_t*, int, uint32_t,
                              uint32_t, uint32_t, uint32_t) {
    return -1;
}

void p2pcore_deauth_notif(P2pEngine*, const uint8_t*, uint16_t, const uint8_t*, size_t) {}

void p2pcore_disassoc_notif(P2pEngine*, const uint8_t*, uint16_t, const uint8_t*, size_t) {}

// GO Negotiation until it is built: no Request is sent, received frames are taken and change
// nothing, and no channel is chosen.
#include "wifi/p2p/p2p_go_neg.h"

int p2pcore_go_neg_req_send(P2pEngine*, P2pPeer*) {
    return -1;
}

void p2pcore_go_neg_req_rx(P2pEngine*, const uint8_t*, const uint8_t*, size_t, int) {}

void p2pcore_go_neg_resp_rx(P2pEngine*, const uint8_t*, const uint8_t*, size_t, int) {}

void p2pcore_go_neg_conf_rx(P2pEngine*, const uint8_t*, const uint8_t*, size_t) {}

int p2pcore_peer_channels_check(P2pEngine*, const P2pChannels*, P2pPeer*, const uint8_t*,
                                size_t) {
    return -1;
}

int p2pcore_go_select_channel(P2pEngine*, P2pPeer*, uint8_t* status) {
    *status = 7;
    return -1;
}

void p2pcore_reselect_channel(P2pEngine*, const P2pChannels*) {}

void p2pcore_check_pref_chan(P2pEngine*, int, P2pPeer*, const P2pMessage*) {}

const char* p2pcore_wps_method_text(int) {
    return "??";
}

uint16_t p2pcore_wps_method_pw_id(int) {
    return 0;
}

void p2pcore_buf_add_vendor_elems(ByteBuffer*, const ByteBuffer*) {}

// The Wi-Fi Direct engine's settings and peer lines until its core is built: no settings are
// taken and no further peer lines are written.
#include "wifi/p2p/p2p_engine.h"

void p2pcore_set_client_discoverability(P2pEngine*, int) {}

void p2pcore_set_managed(P2pEngine*, int) {}

int p2pcore_set_listen_channel(P2pEngine*, int, int, int) {
    return -1;
}

int p2pcore_set_ssid_postfix(P2pEngine*, const uint8_t*, size_t) {
    return -1;
}

void p2pcore_set_peer_filter(P2pEngine*, const uint8_t*) {}

int p2pcore_set_disc_interval(P2pEngine*, int, int, int) {
    return -1;
}

void p2pcore_flush(P2pEngine*) {}

int p2pcore_peer_text(const P2pPeerInfo* info, char*, size_t) {
    return info ? 0 : -1; // no further lines
}

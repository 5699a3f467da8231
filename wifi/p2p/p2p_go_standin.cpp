// The group owner's presence and discoverability answers until the engine's Action-frame and
// Notice-of-Absence slots exist: a Presence Request is refused, no request is sent.
#include "wifi/p2p/p2p_go.h"

uint8_t p2pgo_presence_req_status(P2pGroup*, const uint8_t*, const uint8_t*, size_t) {
    return 5;
}

int p2pgo_go_disc_req_send(P2pGroup*, const uint8_t*, const uint8_t*, int) {
    return -1;
}

// Invitation until it is built: no peer is invited.
#include "wifi/p2p/p2p_invite.h"

int p2pcore_invite(P2pEngine*, const uint8_t*, int, const uint8_t*, const uint8_t*, size_t,
                   unsigned int, const uint8_t*, int, unsigned int, int) {
    return -1;
}

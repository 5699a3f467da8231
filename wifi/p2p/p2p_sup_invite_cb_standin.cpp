// The glue's persistent-group and invitation callbacks until they are built: an Invitation
// Request is answered "information currently unavailable", no stored group is found and the
// engine's invitation reports change nothing.
#include "wifi/p2p/p2p_sup_callbacks.h"

uint8_t invitation_process(void*, const uint8_t*, const uint8_t*, const uint8_t*, size_t, int*,
                           uint8_t*, int*, int, const P2pChannels*) {
    return 1;
}

void p2psup_invitation_received_cb(void*, const uint8_t*, const uint8_t*, const uint8_t*,
                                   const uint8_t*, size_t, int, int) {}

void p2psup_invitation_result_cb(void*, int, const uint8_t*, const P2pChannels*, const uint8_t*,
                                 int, int) {}

int p2psup_get_persistent_group_cb(void*, const uint8_t*, const uint8_t*, size_t, uint8_t*,
                                   uint8_t*, size_t*, uint8_t*) {
    return 0;
}

int p2psup_get_go_info_cb(void*, uint8_t*, uint8_t*, size_t*, int*, unsigned int*) {
    return 0;
}

int p2psup_remove_stale_groups_cb(void*, const uint8_t*, const uint8_t*, const uint8_t*,
                                  size_t) {
    return 0;
}

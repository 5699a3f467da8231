// Stored persistent groups and invitations until they are built: none is stored, none is
// restarted and no peer is invited.
#include "wifi/p2p/p2p_groups.h"

int p2psup_group_add_persistent(SuppIface*, NetworkBlock*, int, int, int, bool, bool, int,
                                const P2pChannels*, int, bool) {
    return -1;
}

NetworkBlock* p2psup_find_persistent(SuppIface*, const uint8_t*, const uint8_t*, size_t) {
    return nullptr;
}

int p2psup_invite(SuppIface*, const P2pInviteRequest&) {
    return -1;
}

int p2psup_invite_to_group(SuppIface*, const char*, const uint8_t*, const uint8_t*) {
    return -1;
}

void p2psup_remove_client(SuppIface*, const uint8_t*, bool) {}


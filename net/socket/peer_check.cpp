/*
 * Keeps the check in one file-scope pointer; a later set replaces it.
 */
#include "net/socket/peer_check.h"

namespace {
PeerCheck installed_check = nullptr;
}

void peer_check_set(PeerCheck check) {
    installed_check = check;
}

bool peer_check_allows(const sockaddr* peer) {
    return !installed_check || installed_check(peer);
}

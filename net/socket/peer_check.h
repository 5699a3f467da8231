// The access check of the socket layer: every accepted connection, and every datagram from
// a sender that the socket did not choose itself, passes it. The IP access list installs
// its check when it takes its rules; until then every peer passes.
#pragma once

#include <sys/socket.h>

using PeerCheck = bool (*)(const sockaddr* peer);

// Installs the check (nullptr: every peer passes).
void peer_check_set(PeerCheck check);

// True when the peer may reach the device's sockets.
bool peer_check_allows(const sockaddr* peer);

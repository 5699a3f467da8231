// The kernel's view of one client socket of a control socket. The socket its address leads
// to is found by connecting a probe socket to the address, the way a datagram sent there
// finds it (the kernel then names the socket it reached); a client connected to the control
// socket refuses the probe and is found among the connected sockets by its name instead.
// Its receive queue is then read by inode through the UNIX socket diagnostics of the
// daemon's network namespace, or, for a client in another namespace, of the namespace of
// the process that sent from it. For a datagram socket the diagnostics give the length of
// the datagram at the head of the queue only.
#pragma once

#include "wifi/supplicant/ctrl/ctrl_iface.h"

#include <cstdint>

enum class CtrlPeerState : char {
    Gone,   // nothing is bound at the address any more: what it was sent is freed
    Unseen, // no namespace at hand shows its socket
    Queue,  // its queue is seen
    Moved,  // its queue is seen, but its address leads to another socket now
};

struct CtrlPeerQueue {
    CtrlPeerState state;
    uint32_t head; // Queue, Moved: the length of the datagram at its head, 0 for none (or an
                   // empty one)
};

// Looks at the queue of a client of the control socket; finds the client's socket first when
// the peer does not know it yet (peer->inode, peer->place and peer->space are kept for the
// next look; one dump of the connected sockets finds every connected client of the socket at
// once). A socket once found is looked up by its inode for as long as it is open, also after
// its file was removed and another socket bound at its address.
CtrlPeerQueue ctrl_peer_view(CtrlSocket* socket, CtrlPeer* peer);

// The one seam for the generic-netlink sockets of the nl80211 back-end: the peer they send to
// and how they join a multicast group.
//
// On the device the peer is the kernel (port 0) and a group is joined as a socket membership.
// On the simulated board (PRINTSRV_ROOT set) the peer is simair's nl80211 kernel, a process
// whose port stands in ROOT/sim/nl80211-port; every socket of the back-end takes that port as
// its peer, and joins a group by one subscription message to it (board/genl_sim_wire.h).
// Without the file the board has no nl80211, as a device without cfg80211.
#pragma once

#include <cstdint>

namespace board {

// The port of the peer into *port: true; false on a simulated board without a peer.
bool genl_peer_port(uint32_t* port);

// Joins the group on a generic-netlink socket (its descriptor): 0, or -1 with errno set.
int genl_join_group(int fd, uint32_t group);

} // namespace board

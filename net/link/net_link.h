// The active network link as the raw frame layer sees it: the packet socket bound to the
// active interface, that interface's index, and the device's own MAC address.
//
// Interface bring-up sets it once the packet socket is bound and the MAC address read;
// until then there is no link (descriptor -1, index 0, MAC address all zero).
#pragma once

#include <cstdint>

constexpr int MAC_LENGTH = 6;
// The Ethernet broadcast address.
constexpr uint8_t BROADCAST_MAC[MAC_LENGTH] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The packet socket's descriptor, -1 without link.
int net_packet_fd();
// The active interface's index, 0 without link.
int net_ifindex();
// The own MAC address (6 bytes, all zero until known).
const uint8_t* net_own_mac();

// Sets the link (the descriptor stays the caller's).
void net_link_set(int packet_fd, int ifindex, const uint8_t mac[MAC_LENGTH]);
// Forgets the descriptor (when its socket is closed); index and MAC address stay.
void net_link_forget_fd();
// Back to no link (tests).
void net_link_clear();

// Interface and bridge requests of the wireless back-ends: interface flags and hardware
// addresses, bridges and their ports through ioctls on an AF_INET datagram socket the caller
// owns, and the bridge and master of an interface from sysfs. Interface names are cut to 15
// characters.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t LINK_IFNAME_SIZE = 16; // a name of at most 15 characters and its terminator

// Sets IFF_UP (up true) or clears it: 0 when the flag already had that value (only the read
// request is issued) or was changed; the negative errno of the failed request (-999 when
// errno is 0); -1 for a negative socket.
int iface_set_up(int sock, const char* ifname, bool up);

// 1 when the interface is up, 0 when not, the negative errno (-999 when 0) when its flags
// cannot be read, -1 for a negative socket.
int iface_is_up(int sock, const char* ifname);

// The interface's 6-byte hardware address: 0, or -1 when it cannot be read or the interface is
// not Ethernet.
int iface_hwaddr_get(int sock, const char* ifname, uint8_t* address);

// Sets the hardware address (family Ethernet): 0 or -1.
int iface_hwaddr_set(int sock, const char* ifname, const uint8_t* address);

// Creates or deletes a bridge: 0 or -1.
int bridge_create(int sock, const char* bridge);
int bridge_delete(int sock, const char* bridge);

// Adds the interface to the bridge or removes it: 0, or -1 (also when the interface has no
// index).
int bridge_port_add(int sock, const char* bridge, const char* ifname);
int bridge_port_remove(int sock, const char* bridge, const char* ifname);

// The bridge of a bridge port (from /sys/class/net/IFNAME/brport/bridge) or the master of an
// interface (from /sys/class/net/IFNAME/master) into a buffer of LINK_IFNAME_SIZE bytes: the
// last part of the link, cut to 15 characters. 0, or -1 when there is no link, the link has
// 128 characters or more, or holds no "/".
int bridge_of_iface(char* bridge, const char* ifname);
int master_of_iface(char* master, const char* ifname);

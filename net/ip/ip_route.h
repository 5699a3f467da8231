// IPv4 routes of the active interface through the kernel's routing ioctls, and the
// link-local default route.
#pragma once

#include <cstdint>

// SIOCADDRT for destination/mask (network order) on the interface, marked up and, with a
// non-zero gateway, gateway. The ioctl's result, or -1 when no socket could be opened; a
// failing ioctl prints "ioctl(%d,SIOCADDRT): %m".
int route_add(const char* interface, uint32_t destination, uint32_t gateway, uint32_t mask);

// The default route through gateway (0: straight out of the interface).
int route_add_default(const char* interface, uint32_t gateway);

// SIOCDELRT of the default route (through gateway when it is not 0).
int route_del_default(const char* interface, uint32_t gateway);

// When the interface's address is link-local, adds a default route out of the interface
// without gateway (the route call's result); otherwise prints why not and returns 1. -1
// when the address cannot be read. fd is any AF_INET socket.
int SetLinkLocal(int fd, const char* interface);

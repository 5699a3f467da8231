// The seam for the wired PHY's MII registers (SIOCGMIIPHY, SIOCGMIIREG, SIOCSMIIREG).
//
// On the device these are the interface's own ioctls. On the simulated board (PRINTSRV_ROOT
// set) the interface is a veth without MII registers: the registers are made up from the
// interface itself, as a PHY with the identifier 0x004DD070 would show them. The link bits
// follow the interface's carrier and the speed bits its ethtool speed and duplex.
#pragma once

#include <net/if.h>

namespace board {

// One MII request on the interface named in request (its ifr_ifru holds the
// mii_ioctl_data). Returns what ioctl(2) returns.
int mii_request(int fd, unsigned long request, ifreq* interface_request);

// The simulated registers for an interface state (link up or down, speed in Mbit/s, full
// duplex), for tests.
void mii_simulated_registers(bool link, int speed_mbps, bool full_duplex, unsigned short out[32]);

} // namespace board

// The frame handler that interface bring-up installs: frames go by ethertype to the IPv4
// receive hook and the ARP handler.
#pragma once

#include "net/link/frame_ring.h"

// Drops broadcasts and multicasts sent with the own MAC address and 802.3 length frames,
// gives 0x0800 to the IPv4 hook (while it is installed) and 0x0806 to ARP, and counts
// every other ethertype. 1 when the buffer may be reused, 0 when a receiver kept it.
int frame_dispatch(FrameBuffer* buffer);

// The IPv4 receive hook of the raw frame layer: it sees every IPv4 frame, also while the
// device has no address, and hands UDP datagrams for the ENPC port to the ENPC responder
// straight from the receive buffer. The kernel's own IPv4 receives every frame as well.
#pragma once

#include "net/link/frame_ring.h"

#include <cstdint>

constexpr int ENPC_UDP_PORT = 3289;

// The IPv4 hook for the frame in the buffer (its length is the frame's own). Drops
// fragments, headers whose checksum (options included) is wrong, a time-to-live of 0,
// lengths beyond the frame and datagrams not for this device. 1 (buffer reused) or the
// UDP receiver's result.
int ip_receive(FrameBuffer* buffer);

// The UDP part: checks a non-zero checksum (transport_sum is the one's-complement sum of
// the UDP header and data) unless the kernel vouched for it or left it unfinished (the
// buffer's FRAME_CSUM_ flags), and delivers port 3289 (from a sender the access list allows,
// while it is in force). 1, or the ENPC receiver's result (0
// when a task kept the buffer).
int ip_udp_receive(FrameBuffer* buffer, uint32_t transport_sum);

// The ENPC responder's receiver: the buffer, the UDP payload and its length.
using EnpcReceiver = int (*)(FrameBuffer* buffer, const uint8_t* payload, int length);
void ip_set_enpc_receiver(EnpcReceiver receiver);

// Installs (bring-up) or removes the hook; without it IPv4 frames are dropped.
void ip_receive_enable(bool on);
bool ip_receive_enabled();

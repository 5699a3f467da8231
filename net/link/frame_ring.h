// The raw frame layer's receive side: whole Ethernet frames from the packet socket of the
// active interface go into a ring of fixed, aligned buffers and are handed, by ethertype,
// to the frame handler (ARP and the IPv4 receive hook).
//
// There are 48 buffers of 2048 bytes, each aligned to 2048 bytes, so any pointer into a
// buffer finds its buffer. A buffer a receiver keeps travels as a DataBlock with the flag
// DB_FRAME_RING; releasing the block puts the buffer back into the ring.
//
// Everything here runs on the main thread, between task switches: no locks.
#pragma once

#include "core/data_block.h"

#include <cstdint>

struct msghdr;

constexpr int FRAME_BUFFERS = 48;
constexpr int FRAME_BUFFER_SIZE = 2048;
constexpr int FRAME_RING_SLOTS = 64;
constexpr int FRAME_MAX = 1518; // the largest frame kept, Ethernet header first
constexpr int ETHER_HEADER = 14;

// Receive flags of a buffer.
constexpr uint16_t FRAME_TO_OWN = 0x20;    // addressed to the own MAC address
constexpr uint16_t FRAME_BROADCAST = 0x40; // to ff:ff:ff:ff:ff:ff
constexpr uint16_t FRAME_MULTICAST = 0x80; // any other destination
constexpr uint16_t FRAME_OVERSIZE = 0x100; // longer than FRAME_MAX
// What the kernel says of the transport checksum (the packet socket's auxiliary data): not
// filled in yet, because a sender on this host left it to an offload that a frame-level
// receiver sees before it runs (veth), or already verified by the receiving device.
constexpr uint16_t FRAME_CSUM_UNFINISHED = 0x200;
constexpr uint16_t FRAME_CSUM_VALID = 0x400;

// One receive buffer.
struct FrameBuffer {
    // The received frame length plus 4 while the frame waits; its own length from the
    // moment it is dispatched.
    uint16_t length;
    uint16_t flags;
    uint8_t frame[FRAME_MAX];
    // Scratch fields the receivers fill.
    const uint8_t* ip_header;
    const uint8_t* udp_header;
    int32_t raw_length;
};
static_assert(sizeof(FrameBuffer) <= FRAME_BUFFER_SIZE);

// The frame handler: 1 when the buffer may be reused at once, 0 when a receiver kept it
// (it then comes back through frame_buffer_return).
using FrameHandler = int (*)(FrameBuffer* buffer);

// Allocates the buffers (once; a second call puts every buffer back into the ring) and
// installs the stub handler that drops every frame. 1, or 0 when memory is exhausted.
int frame_ring_init();

// Installs the frame handler (frame_dispatch at bring-up).
void frame_set_handler(FrameHandler handler);

// Receives every frame pending on the packet socket into the ring, without waiting, in
// batches of one receive call each; a batch that comes back short ends the call. Frames
// of another interface than ifindex and frames sent with the own MAC address are skipped;
// with no buffer free a frame is read, dropped and counted.
void frame_receive(int packet_fd, int ifindex);

// Lets the kernel keep the device's own outgoing frames from the packet socket (they are
// never dispatched). False where the kernel cannot; frame_receive skips them itself then.
bool frame_socket_ignore_outgoing(int packet_fd);

// Asks the kernel for each frame's checksum status (PACKET_AUXDATA), which frame_receive
// turns into FRAME_CSUM_UNFINISHED and FRAME_CSUM_VALID. False where the kernel cannot:
// every checksum is then verified by the receivers.
bool frame_socket_checksum_status(int packet_fd);

// The checksum flags of a frame's auxiliary data (the control messages of its receive).
uint16_t frame_checksum_flags(const msghdr& header);

// The next received buffer (advancing the dispatch index), or nullptr.
FrameBuffer* frame_next();

// Hands every received frame to the frame handler and reuses the buffers it gives back.
// Oversize frames are never dispatched.
void frame_dispatch_all();

// Puts the buffer that pointer points into back into the ring.
void frame_buffer_return(const uint8_t* pointer);

// The DataBlock owner for DB_FRAME_RING blocks (data_block_set_owners).
void frame_block_return(DataBlock* block);

// Free buffers, and the received frames that wait for dispatch.
int frame_buffers_free();
int frame_waiting();

// Whether the main loop may block in its network step as far as frames are concerned: no
// received frame waits for dispatch. The one select() watches the packet socket, so a frame
// that arrives ends the wait at once.
bool frame_wait_allowed();

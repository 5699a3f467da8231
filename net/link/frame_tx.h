// The raw frame layer's transmit side: each task owns one transmit record (FrameTx) into
// which it pushes the parts of a frame from its end towards its start; frame_tx_send adds
// the Ethernet header and queues the record in the 16-entry transmit ring, which is sent
// with one gathering sendmsg() per frame on the packet socket of the active interface.
//
// When a record has been sent its owner task gets EV_FRAME_SENT. All on the main thread.
#pragma once

#include "net/link/net_link.h"

#include <cstdint>

constexpr int FRAME_TX_SEGMENTS = 16;
constexpr int FRAME_TX_RING = 16;
constexpr int FRAME_SEND_MAX = 1514; // frames longer than this are dropped unsent

struct FrameSegment {
    const uint8_t* data;
    int length;
};

struct alignas(256) FrameTx {
    // Segment 1 is the last part of the frame; the header is pushed last and sent first.
    FrameSegment segments[FRAME_TX_SEGMENTS];
    int segment_count;
    void* allocation;
    uint8_t destination[MAC_LENGTH];
    uint8_t source[MAC_LENGTH];
    uint16_t type; // network order
    int owner;     // task posted once the frame is sent; -1 for none
    uint8_t busy;  // queued for sending
    uint8_t return_to_ring; // the record lives in a receive buffer and goes back to the ring
};

// A fresh, initialised record (frame_tx_init), or nullptr when memory is exhausted.
FrameTx* frame_tx_alloc();
// Frees a record from frame_tx_alloc; a record still queued is sent first.
void frame_tx_free(FrameTx* record);

// owner = the current task, no segments, flags clear, type 0.
void frame_tx_reset(FrameTx* record);
// Clears the segments, sets the destination to broadcast, then frame_tx_reset.
void frame_tx_init(FrameTx* record);

// Pushes the part of the frame that precedes every part pushed so far. The data must stay
// unchanged until the frame is sent. 1, or 0 when no segment is left (one is kept for the
// header).
int frame_tx_push(FrameTx* record, const void* data, int length);

// Sends the pushed parts to the destination with the ethertype (host order): 1 queued,
// 0 when nothing was pushed or the ring is full (the record is then free again), -1 after
// frame_tx_stop (nothing queued).
int frame_tx_send(FrameTx* record, const uint8_t destination[MAC_LENGTH], uint16_t type);

// At shutdown: every later frame_tx_send refuses.
void frame_tx_stop();
// Clears the transmit ring's indexes (interface bring-up; also lifts frame_tx_stop).
void frame_tx_ring_reset();

// The transmit ring on the packet socket: queue one record (1, or 0 when 15 entries are
// waiting, counted as a refusal), send everything queued and complete what was sent, or
// send the next entry.
int frame_tx_enqueue(FrameTx* record, int packet_fd);
void frame_tx_flush(int packet_fd);
void frame_tx_send_one(int packet_fd);

// Entries queued and not yet sent.
int frame_tx_pending();

// Gives every task created from now on its own transmit record.
void frame_tx_task_hooks_install();

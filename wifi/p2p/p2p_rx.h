// What the engine receives outside a group's own traffic: Probe Requests (answered with a
// Probe Response while it listens), the Probe Response frame and the driver's template, the
// Public Action and vendor-specific Action frames (dispatched to their exchanges), the
// Presence Request a client sends to its group owner, and the notices of a client's
// Deauthentication and Disassociation.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteBuffer;
struct P2pEngine;

// Results of a received Probe Request.
enum P2pProbeReqResult : int {
    P2P_PREQ_MALFORMED = 0,
    P2P_PREQ_NOT_LISTEN = 1,
    P2P_PREQ_NOT_P2P = 2,
    P2P_PREQ_NOT_PROCESSED = 3,
    P2P_PREQ_PROCESSED = 4,
};

int p2pcore_probe_req_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* dst,
                         const uint8_t* bssid, const uint8_t* ies, size_t length,
                         unsigned int rx_freq, int driver_answers);
int p2pcore_reply_probe(P2pEngine* engine, const uint8_t* src, const uint8_t* dst,
                        const uint8_t* bssid, const uint8_t* ies, size_t length,
                        unsigned int rx_freq);
// The Probe Response frame with these IEs into the buffer: 0, or -1 when the frequency does
// not convert.
int p2pcore_probe_resp_frame(P2pEngine* engine, ByteBuffer* out, const ByteBuffer* ies,
                             const uint8_t* dst, unsigned int freq);
// A complete Probe Response for a driver that answers Probe Requests itself, or nullptr.
ByteBuffer* p2pcore_probe_resp_template(P2pEngine* engine, unsigned int freq);

// An Action frame: its category and the body after the category byte.
void p2pcore_rx_action(P2pEngine* engine, const uint8_t* dst, const uint8_t* src,
                       const uint8_t* bssid, uint8_t category, const uint8_t* body,
                       size_t length, int freq);

// Sends a Presence Request to the group owner. 0, or -1 when out of memory.
int p2pcore_presence_req_send(P2pEngine* engine, const uint8_t* go_interface_addr,
                              const uint8_t* own_interface_addr, int freq, uint32_t duration1,
                              uint32_t interval1, uint32_t duration2, uint32_t interval2);

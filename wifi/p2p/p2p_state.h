// The engine's state machine: its 13 states and the one state timeout, device discovery (find
// with its search rounds and Listen periods), Listen-only and Extended Listen, what the driver
// reports back (remain-on-channel, P2P scans, Action frame TX status), and the Action frames
// the engine sends (one frame held back while a P2P scan runs).
#pragma once

#include <cstddef>
#include <cstdint>

struct P2pEngine;

// Stores the state ("State %s -> %s"); entering IDLE applies a deferred Listen channel.
void p2pcore_set_state(P2pEngine* engine, int state);
// Arms the state timeout anew; clears it.
void p2pcore_set_timeout(P2pEngine* engine, unsigned int sec, unsigned int usec);
void p2pcore_clear_timeout(P2pEngine* engine);
// The state's name, "?" outside 0..12.
const char* p2pcore_state_name(int state);

// Starts device discovery: timeout in s (0: none), find type 0..2, the requested device types
// (8 bytes each), a Device ID filter or nullptr, the search delay in ms, the seek service
// names and the frequency of a single-channel search (0: all). 0, or non-zero when the scan
// did not start.
int p2pcore_find(P2pEngine* engine, unsigned int timeout, int type, unsigned int num_req_dev_types,
                 const uint8_t* req_dev_types, const uint8_t* dev_id, unsigned int search_delay,
                 uint8_t seek_count, const char** seek_strings, int freq);
// Ends find and any Listen except one on that frequency (0: all).
void p2pcore_stop_find_for_freq(P2pEngine* engine, int freq);
// Listen-only for that many ms. 0, or -1.
int p2pcore_listen(P2pEngine* engine, unsigned int timeout);
void p2pcore_stop_listen(P2pEngine* engine);
void p2pcore_stop_listen_for_freq(P2pEngine* engine, int freq);

// What the driver reports back.
void p2pcore_listen_started(P2pEngine* engine, unsigned int freq, unsigned int duration);
// 1 when the engine went on with its own work, else 0.
int p2pcore_listen_ended(P2pEngine* engine, unsigned int freq);
void p2pcore_scan_started(P2pEngine* engine, int status);
void p2pcore_scan_done(P2pEngine* engine);
// result: 0 acknowledged, 1 not acknowledged, 2 failed.
void p2pcore_action_tx_status(P2pEngine* engine, unsigned int freq, const uint8_t* dst,
                              const uint8_t* src, const uint8_t* bssid, int result);

// Sends an Action frame through the send-Action callback, or queues it while a P2P scan runs:
// the callback's result, 0 when queued, -1 when the queue cannot be allocated.
int p2pcore_send_action(P2pEngine* engine, unsigned int freq, const uint8_t* dst,
                        const uint8_t* src, const uint8_t* bssid, const uint8_t* body,
                        size_t length, unsigned int wait_time);

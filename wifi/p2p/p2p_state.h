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

// Pending Action-frame kinds: set by the sender before it sends, taken (and reset to none) by
// the TX status, which passes the result to that exchange.
enum P2pPendingKind : int {
    P2P_NO_PENDING_ACTION = 0,
    P2P_PENDING_GO_NEG_REQUEST = 1,
    P2P_PENDING_GO_NEG_RESPONSE = 2,
    P2P_PENDING_GO_NEG_RESPONSE_FAILURE = 3,
    P2P_PENDING_GO_NEG_CONFIRM = 4,
    P2P_PENDING_SD = 5,
    P2P_PENDING_PD = 6,
    P2P_PENDING_PD_RESPONSE = 7,
    P2P_PENDING_INVITATION_REQUEST = 8,
    P2P_PENDING_INVITATION_RESPONSE = 9,
    P2P_PENDING_DEV_DISC_REQUEST = 10,
    P2P_PENDING_DEV_DISC_RESPONSE = 11,
    P2P_PENDING_GO_DISC_REQUEST = 12,
};

// Find types and the P2P scan types handed to the scan callback.
enum P2pFindMode : int {
    P2P_FIND_START_WITH_FULL = 0,
    P2P_FIND_ONLY_SOCIAL = 1,
    P2P_FIND_PROGRESSIVE = 2,
};
enum P2pScanType : int {
    P2P_SCAN_SOCIAL = 0,
    P2P_SCAN_FULL = 1,
    P2P_SCAN_SPECIFIC = 2,
    P2P_SCAN_SOCIAL_PLUS_ONE = 3,
};

// Work held back until the running P2P scan ends.
enum P2pAfterScan : int {
    P2P_AFTER_SCAN_NOTHING = 0,
    P2P_AFTER_SCAN_LISTEN = 1,
    P2P_AFTER_SCAN_CONNECT = 2,
};

// Bits of send_action_in_progress.
constexpr uint8_t P2P_SEND_ACTION_QUEUED = 0x01; // the queued frame is being sent
constexpr uint8_t P2P_SEND_ACTION_IN_FLIGHT = 0x02;

// Retry limits of the GO Negotiation Request and the Invitation Request.
constexpr unsigned int P2P_MAX_GO_NEG_REQUESTS = 120;
constexpr unsigned int P2P_MAX_INVITATION_REQUESTS = 100;

// Stops the running device discovery (the pending Listen frequency is forgotten first).
void p2pcore_stop_find(P2pEngine* engine);

// The state name of the engine; "IDLE" without engine.
const char* p2pcore_state_name(P2pEngine* engine);

// The next round of find: SEARCH, then the peers' pending service discovery queries and
// Provision Discovery Requests, else a short Listen with the device-discovery flag.
void p2pcore_continue_find(P2pEngine* engine);
// One scan round of find: social channels, or with progressive find the next channel of
// the configured list as well.
void p2pcore_search(P2pEngine* engine);
// A short Listen of 100..300 TU on the Listen channel (the discoverable interval, its cap
// and the driver's maximum); below 100 TU only with the device-discovery flag.
void p2pcore_listen_in_find(P2pEngine* engine, int dev_disc);

// The held-back work of a finished P2P scan (the queued Action frame first): 1 when
// something started.
int p2pcore_run_after_scan(P2pEngine* engine);
// After the TX status of the frame sent at the end of a scan: 1 when held-back work started.
int p2pcore_after_scan_tx_done(P2pEngine* engine);

// A Provision Discovery Request went unanswered: resend while retries are left, else report
// the failure and reset the pending PD.
void p2pcore_pd_timeout(P2pEngine* engine);

// Event-loop handlers (first context: the engine): the state timeout and the find timeout.
void p2pcore_state_timeout(void* engine, void* unused);
void p2pcore_find_timeout(void* engine, void* unused);

// The start of a connection with a peer (GO Negotiation now, or authorized for the peer's own
// start) and the outcome of a negotiation: the group parameters handed to the glue, or the
// failure; and the timeouts that start a negotiation or an invitation when the awaited peer
// shows up.
#pragma once

#include <cstddef>
#include <cstdint>

struct P2pEngine;
struct P2pPeer;

// WPS method (P2pWpsMethod), GO intent 0..15, own interface address, forced frequency (0:
// none), persistent mode 0..2, the SSID of a group to re-form (or nullptr), PD before the
// negotiation, preferred frequency (0: none), out-of-band password id. 0, or -1.
int p2pcore_connect(P2pEngine* engine, const uint8_t* peer_addr, int wps_method, int go_intent,
                    const uint8_t* own_interface_addr, unsigned int force_freq,
                    int persistent_group, const uint8_t* force_ssid, size_t force_ssid_len,
                    int pd_before_go_neg, unsigned int pref_freq, uint16_t oob_pw_id);
int p2pcore_authorize(P2pEngine* engine, const uint8_t* peer_addr, int wps_method, int go_intent,
                      const uint8_t* own_interface_addr, unsigned int force_freq,
                      int persistent_group, const uint8_t* force_ssid, size_t force_ssid_len,
                      unsigned int pref_freq, uint16_t oob_pw_id);

// Ends the negotiation with the GO Negotiation peer with that failure status; ends it with
// success.
void p2pcore_go_neg_failed(P2pEngine* engine, int status);
void p2pcore_go_complete(P2pEngine* engine, P2pPeer* peer);

// Timeout handlers (first context: the engine), armed with 0 s when a Probe Request from the
// awaited peer arrives.
void p2pcore_go_neg_start(void* engine, void* unused);
void p2pcore_invite_start(void* engine, void* unused);

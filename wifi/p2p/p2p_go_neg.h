// Group Owner Negotiation: the Request, Response and Confirm this device builds and the ones it
// receives, the role decision with the GO Intent tie-breaker, the peer's channel list, the
// choice and reselection of the operating channel, and the WPS method tables.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteBuffer;
struct P2pChannels;
struct P2pEngine;
struct P2pMessage;
struct P2pPeer;

// 0 when handed to the driver (also when the send failed), -1 when it could not be built.
int p2pcore_go_neg_req_send(P2pEngine* engine, P2pPeer* peer);

// Received frames: the body starts with the dialog token.
void p2pcore_go_neg_req_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* body,
                           size_t length, int freq);
void p2pcore_go_neg_resp_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* body,
                            size_t length, int freq);
void p2pcore_go_neg_conf_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* body,
                            size_t length);

// 0 when the lists share a channel (the peer's country and list are stored), else -1.
int p2pcore_peer_channels_check(P2pEngine* engine, const P2pChannels* own, P2pPeer* peer,
                                const uint8_t* channel_list, size_t length);
// 0, or -1 with status 7 (no common channels).
int p2pcore_go_select_channel(P2pEngine* engine, P2pPeer* peer, uint8_t* status);
void p2pcore_reselect_channel(P2pEngine* engine, const P2pChannels* candidates);
void p2pcore_check_pref_chan(P2pEngine* engine, int go, P2pPeer* peer, const P2pMessage* msg);

// "Display", "Keypad", "PBC", "NFC", "P2PS", else "??"; the Device Password ID announced.
const char* p2pcore_wps_method_text(int method);
uint16_t p2pcore_wps_method_pw_id(int method);

// Appends the configured vendor elements of one frame type unchanged (nullptr: nothing).
void p2pcore_buf_add_vendor_elems(ByteBuffer* buffer, const ByteBuffer* vendor_elems);

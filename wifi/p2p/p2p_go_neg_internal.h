// What the GO Negotiation files share: the P2P status codes of the exchange, the kinds of
// Action frame the engine waits a TX status for, the role decision, the Device Password ID
// check, the group capability announced, and the Response and Confirm builders.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteBuffer;
struct P2pEngine;
struct P2pMessage;
struct P2pPeer;

// P2P status codes of the exchange.
constexpr uint8_t GO_NEG_SC_SUCCESS = 0;
constexpr uint8_t GO_NEG_SC_INFO_UNAVAILABLE = 1;
constexpr uint8_t GO_NEG_SC_INCOMPATIBLE_PARAMS = 2;
constexpr uint8_t GO_NEG_SC_INVALID_PARAMS = 4;
constexpr uint8_t GO_NEG_SC_UNABLE_TO_ACCOMMODATE = 5;
constexpr uint8_t GO_NEG_SC_NO_COMMON_CHANNELS = 7;
constexpr uint8_t GO_NEG_SC_BOTH_GO_INTENT_15 = 9;
constexpr uint8_t GO_NEG_SC_INCOMPATIBLE_PROV_METHOD = 10;
constexpr uint8_t GO_NEG_SC_REJECTED_BY_USER = 11;

// The highest GO Intent.
constexpr uint8_t GO_INTENT_MAX = 15;

// Room of a GO Negotiation frame besides its vendor elements.
constexpr size_t GO_NEG_FRAME_ROOM = 1000;

// 1 when this device becomes GO: own intent above the peer's, or equal (below 15) with the
// peer's tie-breaker bit 0. Both 15 is for the caller to refuse first.
int p2pcore_go_neg_own_go(uint8_t own_intent, uint8_t peer_intent_byte);

// Checks the peer's Device Password ID against the peer entry's WPS method: 0, or -1 (the
// reason logged; the status is 10).
int p2pcore_go_neg_check_pw_id(P2pEngine* engine, const P2pPeer* peer, const P2pMessage* msg,
                               bool response);

// The group capability announced to the peer in a GO Negotiation frame.
uint8_t p2pcore_go_neg_group_capab(const P2pEngine* engine, const P2pPeer* peer);

// Builds and sends the Response to a Request (peer nullptr: none known).
void p2pcore_go_neg_resp_send(P2pEngine* engine, P2pPeer* peer, const uint8_t* src,
                              const P2pMessage* request, uint8_t status, int freq);

// Sends the Confirm after a Response (kept in the peer entry for its resends); the message is
// the parsed Response, go 1 when this device becomes GO, 0 when the peer does, 0xff unknown.
void p2pcore_go_neg_conf_send(P2pEngine* engine, P2pPeer* peer, const uint8_t* src,
                              const P2pMessage* response, uint8_t status, int freq, uint8_t go);

// The preferred-channel element of the engine's own preferred frequencies (GO Negotiation
// and Invitation Requests).
void p2pcore_add_own_pref_chan(ByteBuffer* buffer, const P2pEngine* engine);

// Device Password ID the peer entry announces.
uint16_t p2pcore_go_neg_peer_pw_id(const P2pPeer* peer);

// The peer's GO Intent (0..15) from its GO Intent attribute, or -1 (logged) when the attribute
// is missing or the intent is above 15.
int p2pcore_go_neg_peer_intent(const P2pEngine* engine, const P2pMessage* msg);

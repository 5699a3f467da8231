// What the engine's service discovery files share: the queued query record, the vendor ANQP
// element that carries the service TLVs, the checks of a received GAS frame's Advertisement
// Protocol element and Query Response, and the end of a running query exchange.
#pragma once

#include "wifi/helpers/byte_buffer.h"

#include <cstddef>
#include <cstdint>

struct P2pEngine;

// A queued query: for one peer, or for every peer (broadcast).
struct P2pSdQuery {
    P2pSdQuery* next;
    uint8_t peer[6]; // unused for a broadcast query
    int for_all_peers;
    ByteBuffer* tlvs; // the query's own copy
};

constexpr uint16_t SD_ANQP_INFO_ID_VENDOR = 0xDDDD;
constexpr uint32_t SD_ANQP_OUI_TYPE = 0x506F9A09; // WFA OUI, P2P service discovery
constexpr size_t SD_ANQP_HEADER_LEN = 10;         // info id, length, OUI and type, indicator
constexpr size_t SD_FRAME_ROOM = 100;             // beside the TLVs in every GAS frame
constexpr unsigned int SD_ANSWER_WAIT_MS = 200;
constexpr uint8_t SD_FRAG_ID_MASK = 0x7f; // the fragment id's 7 bits; bit 7: more follow

// The largest piece of an answer in one frame on that frequency.
size_t p2pcore_sd_fragment_size(int freq);

// Appends the vendor ANQP element: info id, length, OUI and type, the indicator, the TLVs.
void p2pcore_sd_anqp_put(ByteBuffer* frame, uint16_t update_indic, const uint8_t* tlvs,
                         size_t tlvs_len);

// The vendor ANQP element at the start of a Query Request or Response of len bytes; what
// names it in the texts ("Query Response"). With whole set the element must fit in len; a
// first fragment only opens it. 0 with the sender's indicator and the offset of the TLVs, or
// -1 when the element is malformed.
int p2pcore_sd_anqp_parse(const P2pEngine* engine, const char* what, const uint8_t* data,
                          size_t len, bool whole, uint16_t* update_indic, size_t* tlvs_pos);

// Checks the Advertisement Protocol element at *pos (ANQP) and moves *pos behind it; frame
// names the frame in the texts ("Initial Response"). 0, or -1 when it is not acceptable.
int p2pcore_sd_adv_proto_skip(const P2pEngine* engine, const char* frame, const uint8_t* body,
                              size_t length, size_t* pos);

// A response's status (non-zero: the query failed), then the body's Advertisement Protocol
// element at pos (ANQP) and the 2-byte Query Response length behind it; frame names the
// frame in the texts ("Initial Response", ...). On success *data and *data_len give the
// Query Response and 0 is returned; -1 for a failure or a malformed frame.
int p2pcore_sd_query_response(const P2pEngine* engine, const char* frame, uint16_t status,
                              const uint8_t* body, size_t length, size_t pos, const uint8_t** data,
                              size_t* data_len);

// Sends a GAS Comeback Request for the next fragment of the peer's answer.
void p2pcore_sd_comeback_request_send(P2pEngine* engine, const uint8_t* peer, uint8_t dialog_token,
                                      int freq);

// Ends the running query exchange with the peer: a query for that one peer is done and
// removed, a broadcast query stays queued.
void p2pcore_sd_exchange_end(P2pEngine* engine);

// Ends the running query exchange without an answer: the query stays queued.
void p2pcore_sd_exchange_abort(P2pEngine* engine);

// Goes on with device discovery after the exchange.
void p2pcore_sd_continue_find(P2pEngine* engine);

// Calls the glue's Action-frame-done callback and clears the state timeout: the awaited
// answer frame came.
void p2pcore_sd_answer_arrived(P2pEngine* engine);

// The engine's service discovery over GAS as the glue reaches it: the queue of queries it
// sends to peers during discovery, the answers it sends, and its service update indicator.
//
// Until the engine's GAS exchanges are built, these keep nothing: no query is queued (the
// glue then reports its failure) and no answer goes out.
#pragma once

#include "wifi/helpers/byte_buffer.h"

#include <cstddef>
#include <cstdint>

struct P2pEngine;
struct P2pPeer;
struct P2pSdQuery;

// Queues a copy of the query TLVs for the peer (nullptr: every peer); the queued query, whose
// address is the reference the glue hands out, or nullptr.
P2pSdQuery* p2pcore_sd_query_add(P2pEngine* engine, const uint8_t* dst,
                                       const ByteBuffer* tlvs);

// Removes and frees a queued query: 0, or -1 when it is not queued.
int p2pcore_sd_query_cancel(P2pEngine* engine, P2pSdQuery* query);

// Increments the service update indicator.
void p2pcore_sd_service_update(P2pEngine* engine);

// Answers a peer's query with the TLVs (copied).
void p2pcore_sd_response(P2pEngine* engine, int freq, const uint8_t* dst, uint8_t dialog_token,
                         const ByteBuffer* tlvs);

// Frees every queued query (the engine's flush).
void p2pcore_sd_queries_flush(P2pEngine* engine);

// Sends the next query to the peer during find: 0 when one was sent, -1 when none could be,
// -2 when the peer is skipped in this round.
int p2pcore_sd_req_send(P2pEngine* engine, P2pPeer* peer);

// Received GAS frames (the body after the Public Action field).
void p2pcore_gas_initial_req_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* body,
                                size_t length, int freq);
void p2pcore_gas_initial_resp_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* body,
                                 size_t length, int freq);
void p2pcore_gas_comeback_req_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* body,
                                 size_t length, int freq);
void p2pcore_gas_comeback_resp_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* body,
                                  size_t length, int freq);

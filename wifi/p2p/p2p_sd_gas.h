// The engine's service discovery over GAS as the glue reaches it: the queue of queries it
// sends to peers during discovery, the answers it sends, and its service update indicator.
//
// Until the engine's GAS exchanges are built, these keep nothing: no query is queued (the
// glue then reports its failure) and no answer goes out.
#pragma once

#include "wifi/helpers/byte_buffer.h"

#include <cstdint>

struct P2pEngine;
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

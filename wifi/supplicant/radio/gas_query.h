// The GAS query client of an interface: the requester side of GAS exchanges (Initial
// Request, Initial Response, then Comeback Requests and Responses for a fragmented or
// delayed answer), their dialog tokens, timers and reassembly, and the GAS-QUERY-START and
// GAS-QUERY-DONE events. An exchange runs in a "gas-query" radio work; its frames leave
// through the off-channel transmission (offchannel.h).
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteBuffer;
struct GasQueryClient;
struct SuppIface;

// Results of an exchange.
enum GasQueryResult : int {
    GAS_QUERY_SUCCESS = 0,
    GAS_QUERY_FAILURE = 1,
    GAS_QUERY_TIMEOUT = 2,
    GAS_QUERY_PEER_ERROR = 3,
    GAS_QUERY_INTERNAL_ERROR = 4,
    GAS_QUERY_DELETED_AT_DEINIT = 5,
};

// Called once per exchange; the buffers stay the exchange's (nullptr when absent).
using GasQueryCallback = void (*)(void* context, const uint8_t* peer, uint8_t dialog_token,
                                  int result, const ByteBuffer* adv_proto,
                                  const ByteBuffer* response, uint16_t status_code);

// A new client for the interface, or nullptr when out of memory.
GasQueryClient* gas_query_init(SuppIface* iface);

// Ends its exchanges (DELETED_AT_DEINIT) and frees it; nullptr is fine.
void gas_query_deinit(GasQueryClient* gas);

// Starts an exchange with the peer on the frequency: the Initial Request body (built with
// gas_anqp_initial_request_build; taken over, its token rewritten) goes out when the
// exchange's radio work starts. The dialog token, or -1 (the request is freed).
int gas_query_start(GasQueryClient* gas, const uint8_t* peer, int freq, ByteBuffer* request,
                    GasQueryCallback cb, void* context);

// A received Public Action frame (category 4, or 9 protected; body from the action byte on):
// 0 when the GAS client took or dropped it, -1 when it is not one of its exchanges.
int gas_client_rx(GasQueryClient* gas, const uint8_t* destination, const uint8_t* source,
                  const uint8_t* bssid, uint8_t category, const uint8_t* body, size_t length,
                  int freq);

// A free dialog token towards the peer, or -1 when all 256 are in use.
int gas_client_token_alloc(GasQueryClient* gas, const uint8_t* peer);

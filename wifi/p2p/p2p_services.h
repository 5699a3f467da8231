// Wi-Fi Direct service discovery as the station daemon runs it: queries handed to the engine,
// the answers to peers' queries built from the local services, received answers reported as
// events, and the local Bonjour, UPnP and P2PS (ASP) services that the control commands
// manage.
//
// Bonjour and UPnP services live in the global context; P2PS advertisements live in the
// engine. Queries and answers travel through the engine's service discovery over GAS.
#pragma once

#include "wifi/helpers/byte_buffer.h"
#include "wifi/p2p/p2p_requests.h"

#include <cstddef>
#include <cstdint>

struct SuppGlobal;
struct SuppIface;

// Queues a service discovery query for the peer (nullptr: every peer): its reference, or 0
// on failure or while Wi-Fi Direct is disabled. The TLVs are copied.
uint64_t p2psup_sd_request(SuppIface* iface, const uint8_t* dst, const ByteBuffer* tlvs);
// The same with a UPnP query (version and search text) or a P2PS query (transaction id,
// service name and optional service information, each under 256 bytes).
uint64_t p2psup_sd_request_upnp(SuppIface* iface, const uint8_t* dst, uint8_t version,
                                const char* search);
uint64_t p2psup_sd_request_asp(SuppIface* iface, const uint8_t* dst, uint8_t transaction_id,
                               const char* name, const char* info);

// Cancels a queued query: the engine's result, or -1 while Wi-Fi Direct is off.
int p2psup_sd_cancel(SuppIface* iface, uint64_t reference);

// Sends a service discovery response with the TLVs (copied).
void p2psup_sd_response(SuppIface* iface, int freq, const uint8_t dst[6], uint8_t dialog_token,
                        const ByteBuffer* tlvs);

// Announces a change of the local services (the engine's service update indicator).
void p2psup_sd_service_update(SuppIface* iface);

// Removes every local service and announces the change.
void p2psup_service_flush(SuppIface* iface);

// Frees the global context's Bonjour and UPnP services (at its teardown).
void p2psup_services_free(SuppGlobal* global);

// Local Bonjour services: add takes both buffers over. 0, or -1 (add: a buffer is missing or
// memory runs out; delete: no service has that query).
int p2psup_bonjour_service_add(SuppIface* iface, ByteBufferPtr query, ByteBufferPtr rdata);
int p2psup_bonjour_service_del(SuppIface* iface, const ByteBuffer* query);

// Local UPnP services. Adding one that exists succeeds without a change. 0, or -1.
int p2psup_upnp_service_add(SuppIface* iface, uint8_t version, const char* service);
int p2psup_upnp_service_del(SuppIface* iface, uint8_t version, const char* service);

// Whether a local P2PS service has that advertisement id (id 0 always counts as taken).
bool p2psup_asp_adv_id_in_use(SuppIface* iface, uint32_t adv_id);

// Local P2PS services, kept by the engine: its result (0 or more on success, negative on
// failure; -1 without an engine).
int p2psup_asp_service_add(SuppIface* iface, const P2pAspServiceRequest& service);
int p2psup_asp_service_del(SuppIface* iface, uint32_t adv_id);
void p2psup_asp_service_flush(SuppIface* iface);

// The engine's callbacks (context: the interface that runs Wi-Fi Direct). A peer's query:
// reported as "P2P-SERV-DISC-REQ", then answered from the local services unless a control
// client answers them. A peer's answer: reported as "P2P-SERV-DISC-RESP" and, per P2PS
// advertisement it lists, "P2P-SERV-ASP-RESP".
void p2psup_sd_request_cb(void* ctx, int freq, const uint8_t* sa, uint8_t dialog_token,
                          uint16_t update_indic, const uint8_t* tlvs, size_t tlvs_len);
void p2psup_sd_response_cb(void* ctx, const uint8_t* sa, uint16_t update_indic,
                           const uint8_t* tlvs, size_t tlvs_len);

// Wi-Fi Direct service discovery and the local services as the control commands drive them:
// queries and their answers, Bonjour, UPnP and P2PS (ASP) services.
//
// Until the Wi-Fi Direct engine is built these answer with their failure (a query reference
// of 0) and no service is stored.
#pragma once

#include "wifi/helpers/byte_buffer.h"
#include "wifi/p2p/p2p_requests.h"

#include <cstdint>

struct SuppIface;

// Queues a service discovery query for the peer (nullptr: every peer): its reference, or 0 on
// failure. The TLVs are copied.
uint64_t p2psup_sd_request(SuppIface* iface, const uint8_t* dst, const ByteBuffer* tlvs);
uint64_t p2psup_sd_request_upnp(SuppIface* iface, const uint8_t* dst, uint8_t version,
                                const char* search);
uint64_t p2psup_sd_request_asp(SuppIface* iface, const uint8_t* dst, uint8_t transaction_id,
                               const char* name, const char* info);

// Cancels a queued query. 0, or -1.
int p2psup_sd_cancel(SuppIface* iface, uint64_t reference);

// Sends a service discovery response with the TLVs (copied).
void p2psup_sd_response(SuppIface* iface, int freq, const uint8_t dst[6], uint8_t dialog_token,
                        const ByteBuffer* tlvs);

// Announces a change of the local services.
void p2psup_sd_service_update(SuppIface* iface);

// Removes every local service.
void p2psup_service_flush(SuppIface* iface);

// Local Bonjour services: add takes both buffers over. 0 or more, or negative.
int p2psup_bonjour_service_add(SuppIface* iface, ByteBufferPtr query, ByteBufferPtr rdata);
int p2psup_bonjour_service_del(SuppIface* iface, const ByteBuffer* query);

// Local UPnP services. 0 or more, or negative.
int p2psup_upnp_service_add(SuppIface* iface, uint8_t version, const char* service);
int p2psup_upnp_service_del(SuppIface* iface, uint8_t version, const char* service);

// Whether a local P2PS service has that advertisement id (id 0 always counts as taken).
bool p2psup_asp_adv_id_in_use(SuppIface* iface, uint32_t adv_id);

// Local P2PS services. 0 or more, or negative.
int p2psup_asp_service_add(SuppIface* iface, const P2pAspServiceRequest& service);
int p2psup_asp_service_del(SuppIface* iface, uint32_t adv_id);
void p2psup_asp_service_flush(SuppIface* iface);

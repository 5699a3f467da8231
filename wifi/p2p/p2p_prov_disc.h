// Provision Discovery and P2PS provisioning: starting and sending a PD Request, answering a
// peer's Request (plain, new, deferred and follow-on P2PS requests), processing the Response,
// and the P2PS provisioning record the engine owns meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteBuffer;
struct P2pEngine;
struct P2pPeer;
struct P2psProvision;

// Starts a PD Request; the record passes to the engine, also on failure. 0, or -1.
int p2pcore_prov_disc_req(P2pEngine* engine, const uint8_t* peer_addr, P2psProvision* p2ps_prov,
                          uint16_t config_methods, int join, int force_freq, int user_initiated_pd);
// Builds and sends the Request now. 0, or -1.
int p2pcore_prov_disc_req_send(P2pEngine* engine, P2pPeer* peer, int join, int force_freq);

// Received frames: the body starts with the dialog token.
void p2pcore_prov_disc_req_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* body,
                              size_t length, int freq);
void p2pcore_prov_disc_resp_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* body,
                               size_t length);

// Ends the pending PD; frees the P2PS provisioning record.
void p2pcore_prov_disc_clear(P2pEngine* engine);
void p2pcore_p2ps_prov_free(P2pEngine* engine);

// The first transport of the priority list whose bit is in the mask, 0 when none.
uint8_t p2pcore_cpt_pick(const uint8_t* priority, uint8_t mask);
// A WPS element that holds only the Config Methods attribute (nothing when the buffer lacks
// the room).
void p2pcore_buf_add_wps_config_methods(ByteBuffer* buffer, uint16_t config_methods);

// The engine's P2PS record, reused or allocated, zeroed and set to the advertisement and
// session: 0, or -1 when out of memory (the engine then holds none).
int p2pcore_p2ps_prov_init(P2pEngine* engine, uint32_t adv_id, uint32_t session_id, uint16_t method,
                           const uint8_t* session_mac, const uint8_t* adv_mac);
// The group a P2PS frame offers: the GO this device runs (its frequency forced into the P2PS
// record), else the group it would start; a P2P Group ID and an Intended P2P Interface
// Address into the open P2P element.
void p2pcore_p2ps_add_group_info(P2pEngine* engine, P2pPeer* peer, ByteBuffer* buffer);

// What the glue tells the engine about a group's connection: a Deauthentication or
// Disassociation a client received, and the outcome of a group's formation (WPS success with
// the peer, or failure). The engine's connection handling takes them (p2p_rx_action.cpp,
// p2p_go_outcome.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

struct P2pEngine;

void p2pcore_deauth_notif(P2pEngine* engine, const uint8_t* bssid, uint16_t reason,
                          const uint8_t* ies, size_t length);
void p2pcore_disassoc_notif(P2pEngine* engine, const uint8_t* bssid, uint16_t reason,
                            const uint8_t* ies, size_t length);
void p2pcore_group_formation_failed(P2pEngine* engine);
void p2pcore_wps_success(P2pEngine* engine, const uint8_t* peer_iface_addr);

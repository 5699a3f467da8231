// How a BSS announces itself: the access-point parameters handed to the driver (Beacon head
// and tail, security, settings), the Probe Response to each Probe Request with its answer
// rules, the three extra element sets for drivers that build frames themselves, the list of
// neighbouring access points (overlapping legacy BSS detection), station tracking and the
// BSS-load timer.
#pragma once

#include "wifi/ap/ap_records.h"

#include <cstddef>
#include <cstdint>

// Builds the Beacon and hands the parameters to the driver: 0, or -1 (also while a channel
// switch is in progress).
int apbeacon_update(ApBss* bss);
// Every started BSS of the radio (-1 when any fails); the second only those whose Beacon
// was set before.
int apbeacon_update_all(ApInterface* iface);
int apbeacon_refresh_all(ApInterface* iface);

// Answers or ignores one Probe Request (the whole frame with its header).
void apbeacon_probe_req_rx(ApBss* bss, const uint8_t* frame, size_t length, int ssi_signal);

// A Probe Response (caller frees with free()) to the request's elements (nullptr: a template),
// or nullptr; its length in *length.
uint8_t* apbeacon_probe_resp_build(ApBss* bss, const ParsedElements* request,
                                   const uint8_t* request_sa, int p2p, size_t* length);

// The Beacon data (head, tail, Probe Response template, extra elements) of the BSS's
// present configuration, for a channel switch: 0, or -1. Released with the second.
int apbeacon_data_build(ApBss* bss, BeaconData* data);
void apbeacon_data_free(BeaconData* data);

// The AP parameters of the BSS (the caller releases them with apbeacon_params_free): 0, or
// -1.
int apbeacon_params_build(ApBss* bss, ApParams* params);
void apbeacon_params_free(ApParams* params);

// The three extra element sets (Beacon, Probe Response, Association Response): 0, or -1 (all
// three freed). Freed with the second.
int apdrv_extra_ies_build(ApBss* bss, ByteBuffer** beacon, ByteBuffer** proberesp,
                          ByteBuffer** assocresp);
void apdrv_extra_ies_free(ByteBuffer* beacon, ByteBuffer* proberesp, ByteBuffer* assocresp);

// The capability information of the BSS's frames.
uint16_t apbeacon_own_capab_info(ApBss* bss);

// The neighbouring access points: a Beacon's elements from the address on the channel, the
// ageing of the list, and its release.
void aplist_process_beacon(ApInterface* iface, const uint8_t* bssid, const ParsedElements* elems,
                           int rx_channel);
void aplist_timer(ApInterface* iface);
void aplist_deinit(ApInterface* iface);

// Station tracking: an address seen now; and the BSS of every radio with that interface name
// that saw the address, or nullptr.
void apsta_track_add(ApInterface* iface, const uint8_t* addr);
ApBss* apsta_track_seen_on(ApInterface* iface, const uint8_t* addr, const char* ifname);
void apsta_track_deinit(ApInterface* iface);

// The BSS-load timer: started when a period is configured (0, or -1), stopped.
int apload_init(ApBss* bss);
void apload_deinit(ApBss* bss);
// Its handler (first context: the BSS).
void apload_timer(void* bss, void* unused);

// Wi-Fi Direct as scanning, the BSS table and the driver events ask for it through the
// supplicant's Wi-Fi Direct hooks (wifi/supplicant/p2p_hooks.h): the engine's activity, the
// P2P element of Probe Requests, the P2P device address and report lines of a BSS, received
// Probe Requests and Action frames, remain-on-channel notices, and channel hints.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteBuffer;
struct FreqRangeList;
struct P2pEngine;
struct SuppIface;

// The interface's Wi-Fi Direct activity (0 idle; 2 searching); the engine's (2 searching,
// 1 busy, 0 idle). Stops a running device discovery.
int p2psup_operation_running(SuppIface* iface);
int p2pcore_operation_running(P2pEngine* engine);
void p2pcore_stop_find(P2pEngine* engine);

// A group being joined whose owner a scan did not find: 0 keep scanning, 1 or 2 the join
// fell back (2: stop processing the results).
int p2psup_join_go_not_found(SuppIface* iface);

// The group SSID, preferred frequency and common frequencies (zero-terminated) of a group
// being formed or started, for the scans that look for it: 0, or -1 when none is known.
int p2psup_group_scan_params(SuppIface* iface, const uint8_t** ssid, size_t* ssid_length,
                             int* preferred_freq, const int** common_freqs);

// Bytes to reserve for the P2P element of a Probe Request; the element appended to the
// buffer while Wi-Fi Direct is enabled.
size_t p2pcore_scan_ie_size(P2pEngine* engine);
void p2psup_add_scan_p2p_ie(SuppIface* iface, ByteBuffer* buffer);

// The P2P device address in an element list's P2P elements: 0 with the address, or -1.
int p2pcore_ies_copy_dev_addr(const uint8_t* ies, size_t length, uint8_t* address);

// The P2P lines of a BSS report between start and end: the length written.
int p2psup_scan_result_text(const uint8_t* ies, size_t length, char* start, char* end);

// A received Probe Request: 1 when answered.
int p2psup_probe_req_rx(SuppIface* iface, const uint8_t* source, const uint8_t* destination,
                        const uint8_t* bssid, const uint8_t* ies, size_t length, int freq,
                        int signal);

// A received Action frame (its category and the body after it).
void p2psup_rx_action(SuppIface* iface, const uint8_t* destination, const uint8_t* source,
                      const uint8_t* bssid, uint8_t category, const uint8_t* body, size_t length,
                      int freq);

// The radio reached (or left) a remain-on-channel period.
void p2psup_roc_started(SuppIface* iface, unsigned int freq, unsigned int duration);
void p2psup_roc_ended(SuppIface* iface, unsigned int freq);

// The interface can no longer carry Wi-Fi Direct.
void p2psup_iface_unavailable(SuppIface* iface);

// The driver's best channels (MHz).
void p2psup_set_best_channels(SuppIface* iface, int freq_24, int freq_5, int freq_overall);

// The driver's frequencies to avoid replace the group owner's avoided ranges (an empty list
// clears them): 0 when they were taken (the channel lists then need a refresh), -1 out of
// memory (the old ranges stay).
int p2psup_avoid_freqs_set(SuppIface* iface, const FreqRangeList* ranges);

// The driver ended the listen offload.
void p2psup_listen_offload_stopped(SuppIface* iface);

// WPS on the station as scanning and network selection ask for it: whether a WPS run
// searches, how a BSS fits a WPS network, the access-point table and the push-button
// overlap, and the WPS element of Probe Requests.
//
#pragma once

#include <cstddef>
#include <cstdint>

struct BssEntry;
struct ByteBuffer;
struct NetworkBlock;
struct ScanResults;
struct SuppIface;

// 1 while a WPS run is in progress on the interface (an enabled WPS network), else 0.
int wsc_sta_searching(SuppIface* iface);

// How the BSS fits the network: 1 accept, 0 reject, -1 not a WPS network.
int wsc_sta_bss_match(SuppIface* iface, NetworkBlock* network, BssEntry* bss);

// 1 when the BSS may serve the WPS network although its SSID differs, else 0.
int wsc_sta_bss_acceptable(SuppIface* iface, NetworkBlock* network, BssEntry* bss);

// New scan results for the access-point table of a WPS run.
void wsc_sta_update_ap_table(SuppIface* iface, ScanResults* results);

// 1 when another access point than the selected one (and not the same device on another
// band) runs push button while the network is a push-button enrollee, else 0; the overlap
// noted for the run.
int wsc_sta_pbc_overlap_check(SuppIface* iface, BssEntry* selected, NetworkBlock* network);
void wsc_sta_note_pbc_overlap(SuppIface* iface);

// 1 enrollee, 2 registrar: the request type of a WPS network.
int wsc_sta_request_type(NetworkBlock* network);

// The WPS element of the interface's Probe Requests with the device password id and request
// type (a new buffer), or nullptr.
ByteBuffer* wsc_sta_probe_request_ie(SuppIface* iface, uint16_t device_password_id,
                                     int request_type);

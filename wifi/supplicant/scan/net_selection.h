// Network selection: what an interface connects to. It runs when a scan completes, when
// recent results may be reused, and when a temporarily disabled network comes back. It walks
// the BSSes of the last scan in sorted order against the configured networks by priority
// group, with the blacklist, security, rate and band rules; decides whether roaming within
// one network is worth it; starts the association; and otherwise rescans or reports that no
// network was found.
#pragma once

#include "wifi/drivers/driver_events.h"

#include <cstddef>
#include <cstdint>

struct BssEntry;
struct BssidMaskEntry;
struct NetworkBlock;
struct SuppIface;

// A completed scan of the interface (info: what it covered, or nullptr; own_request: the
// interface's own event): -2 handed to a result handler, -1 no results, 0 nothing further,
// 1 a connection was started, 2 stop (the interface may be gone).
int supp_scan_results_event(SuppIface* iface, const driver_event::ScanInfo* info,
                            int own_request);

// Selection on the last results and what follows: -1 the connection failed to start, 0,
// 1 a connection started, 2 stop.
int supp_select_and_connect(SuppIface* iface, int new_scan, int own_request);

// The BSS to connect to and its network (in *network), or nullptr.
BssEntry* supp_pick_network(SuppIface* iface, NetworkBlock** network);

// The network of the priority group (first: its first network; only_first: that one alone)
// that the BSS at position index of the last scan matches, or nullptr.
NetworkBlock* supp_bss_match_network(SuppIface* iface, size_t index, BssEntry* bss,
                                     NetworkBlock* first, int only_first);

// 1 when the chosen BSS is worth leaving the current association of the same network for,
// else 0 (the roaming rules).
int supp_roam_wanted(SuppIface* iface, BssEntry* selected);

// Connects to the chosen BSS: -1 on a push-button overlap, else 0 (also when it was already
// being joined).
int supp_connect_bss(SuppIface* iface, BssEntry* bss, NetworkBlock* network);

// Selection on results at most 5 seconds old: its result, or -1 without fresh results.
int supp_connect_from_recent_scan(SuppIface* iface);

// A retry scan after the delay, for a connection; INACTIVE when no network is enabled.
void supp_scan_retry(SuppIface* iface, int seconds, int microseconds);

// Offers the BSSes of the table with SSID and RSN elements to RSN pre-authentication.
void supp_preauth_candidates_from_bss(SuppIface* iface);

// The entry of the BSSID with the current network's SSID, else the newest of the BSSID; one
// refresh from the driver when none is known. nullptr when there is still none.
BssEntry* supp_bss_for_bssid(SuppIface* iface, const uint8_t* bssid);

// Refreshes the current BSS from the table (unchanged when none is found).
void supp_current_bss_refresh(SuppIface* iface);

// Seconds a temporarily disabled network is still disabled; 0 (lifting the disable when its
// time is over) otherwise.
int network_disabled_remaining(SuppIface* iface, NetworkBlock* network);

// The timeout that retries selection when a temporarily disabled network comes back (first
// context: the interface).
void supp_network_reenabled_handler(void* iface, void* unused);

// 1 when the address matches an entry of the list (every bit of the entry's mask equal).
int addr_mask_list_match(const uint8_t* address, const BssidMaskEntry* list, size_t count);

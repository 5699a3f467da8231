// What the files of WPS on the station share: the access-point table entry, clearing a run,
// the timers, and the context's callbacks.
#pragma once

#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"

#include <cstddef>
#include <cstdint>

struct NetworkBlock;
struct SuppIface;
struct WscContext;
struct WscCredential;
union WscEventData;
enum WscEvent : int;

// One access point of the WPS AP table.
struct WscApEntry {
    uint8_t bssid[6];
    int type; // 0 no selected registrar, 1 selected for any station, 2 listing this station
    int tries;
    OsTime last_attempt;
    int pbc_active;
    uint8_t uuid[16];
};

constexpr int WSC_WALK_SECONDS = 120;
constexpr int WSC_REENABLE_SECONDS = 10;
// Scans limited to the WPS frequency after a credential or a reconnection.
constexpr int WSC_POST_WPS_SCANS = 5;

// Deauthenticates with reason 3 (leaving), as the station's own request.
void wsc_sta_deauthenticate(SuppIface* iface);

// 1 when the network uses WPS key management.
bool wsc_network_is_wps(const NetworkBlock* network);

// Clears a WPS run: networks back, timers cancelled, WPS networks removed, AP table dropped.
void wsc_sta_clear(SuppIface* iface);
// Gives back the networks disabled for the WPS connection.
void wsc_sta_reenable_networks(SuppIface* iface);
void wsc_sta_drop_ap_table(SuppIface* iface);
// Reassociates for a new WPS run (toward bssid when given).
void wsc_sta_reassociate(SuppIface* iface, const uint8_t* bssid);

// The timers' handlers (context: the interface).
void wsc_sta_walk_timeout(void* iface, void* unused);
void wsc_sta_clear_timeout(void* iface, void* unused);
void wsc_sta_reenable_timeout(void* iface, void* unused);
void wsc_sta_reconnect_timeout(void* iface, void* fast);

// The context's callbacks (context: the interface).
int wsc_sta_credential(void* iface, const WscCredential* cred);
void wsc_sta_event(void* iface, WscEvent event, const WscEventData* data);

// Association as the rest of the supplicant core asks for it: connecting to a chosen BSS
// and network, deauthenticating, the authentication timeout and the end of the "connect"
// work.
//
// Until association lands, nothing connects: these calls change nothing.
#pragma once

#include <cstdint>

struct BssEntry;
struct NetworkBlock;
struct SuppIface;

// The reason code of a deauthentication the supplicant itself asks for.
constexpr uint16_t WLAN_REASON_DEAUTH_LEAVING = 3;

// Starts the connection to the BSS (nullptr: let the driver choose) with the network.
void supp_associate(SuppIface* iface, BssEntry* bss, NetworkBlock* network);

// Ends the current association or attempt with the reason code.
void supp_deauthenticate(SuppIface* iface, uint16_t reason_code);

// Cancels the authentication timeout (and takes the current BSSID off the blacklist).
void supp_auth_timeout_cancel(SuppIface* iface);

// Ends the running "connect" work.
void supp_connect_work_done(SuppIface* iface);

// WPS on the access point that an interface runs (a Wi-Fi Direct group owner), as the WPS
// control commands drive it: push button and PIN for enrollees, and the access point's own PIN.
//
// Push button and PIN for enrollees reach the registrar of every BSS (ap_mode_wps.cpp); the
// access point's own PIN is kept by the access-point glue.
#pragma once

#include <cstddef>
#include <cstdint>

struct SuppIface;

// Starts push button on the access point's registrars, limited to the P2P device address when
// one is given (the BSSID plays no part). 0; -2 when no address is given and a registrar sees
// a push-button overlap; -1 when no registrar took it or no access point runs.
int apmode_wps_pbc(SuppIface* iface, const uint8_t* bssid, const uint8_t* p2p_dev_addr);

// Arms the PIN (nullptr: a fresh one, "%08d") for the enrollee with that address (nullptr:
// any) for the timeout in seconds (0: none), and writes the PIN used into the reply. The reply
// length, or -1.
int apmode_wps_pin(SuppIface* iface, const uint8_t* bssid, const char* pin, char* reply,
                   size_t size, int timeout);

// Removes the access point's own PIN.
void apmode_ap_pin_disable(SuppIface* iface);

// Installs a random access-point PIN for the timeout in seconds: its text (owned by the access
// point), or nullptr.
const char* apmode_ap_pin_random(SuppIface* iface, int timeout);

// The current access-point PIN (owned by the access point), or nullptr.
const char* apmode_ap_pin_get(SuppIface* iface);

// Installs the PIN text (at most 8 characters) for the timeout in seconds. 0, or -1.
int apmode_ap_pin_set(SuppIface* iface, const char* pin, int timeout);

// WPS on the access-point side as the access-point core and its glue reach it: the set-up
// and shutdown of a BSS's WPS context and registrar (its elements in Beacons and Probe
// Responses, its events on the control interface), push button, PINs for enrollees, the
// station information text, the access point's own PIN with its lock-out, and new AP settings
// from an external registrar, applied in memory through the interface set's reload.
//
// Push button, PINs and the AP PIN reach every BSS of every access-point radio of the
// interface set. Supplicant thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct ApBss;
struct ApBssConfig;

// Creates WPS for the BSS from its configuration: 0, or -1. Completed after the driver commit
// (0). Shut down at the BSS's release.
int wsc_ap_setup(ApBss* bss, ApBssConfig* conf);
int wsc_ap_setup_finish(ApBss* bss);
void wsc_ap_shutdown(ApBss* bss);

// Push button on the registrars (limited to the P2P device address when given): 0, -2 on an
// overlap, else -1.
int wsc_ap_push_button(ApBss* bss, const uint8_t* p2p_dev_addr);

// A PIN for an enrollee (address or nullptr, UUID text or "any") for the timeout in seconds:
// 0, or -1 when no registrar took it.
int wsc_ap_add_pin(ApBss* bss, const uint8_t* addr, const char* uuid, const char* pin,
                   int timeout);

// The registrar's device information about the station: the length written (0 without WPS).
int wsc_ap_station_info_text(ApBss* bss, const uint8_t* addr, char* buffer, size_t size);

// Removes the access point's own PIN on every BSS.
void wsc_ap_pin_disable(ApBss* bss);

// An EAP-WSC exchange ended: a pending reload runs now.
void wsc_ap_eap_done(ApBss* bss);

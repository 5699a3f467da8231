// The WPA authenticator of a BSS as the access-point core reaches it: the authenticator
// itself (wifi/ap/wpa_auth/wpa_auth.h: the station machines with their events, the own
// elements, the validation of a station's element, the group keys, countermeasures and the
// PMKSA cache), and its glue to the BSS: set-up from the BSS configuration with the callbacks
// that reach the BSS, its driver and its stations, and the teardown.
#pragma once

#include "wifi/ap/wpa_auth/wpa_auth.h"

struct ApBss;

// Creates the BSS's authenticator from its configuration, turns privacy on in the driver and
// gives the driver the authenticator's elements: 0, or -1 when a step fails.
int wpa_auth_setup(ApBss* bss);
// Cancels TKIP countermeasures, destroys the authenticator and, while the driver is there,
// turns privacy off and clears the driver's element; then the BSS's 802.1X authenticator is
// released.
void wpa_auth_teardown(ApBss* bss);

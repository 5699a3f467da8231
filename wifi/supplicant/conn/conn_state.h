// The connection state of an interface: its names, and the one place that changes it with
// what each change brings (the CONNECTED event, the link state, the background scan).
#pragma once

#include "wifi/security/keysm/wpa_keysm_hooks.h"

struct SuppIface;

// "DISCONNECTED" .. "COMPLETED" for the states 0..9, "UNKNOWN" otherwise.
const char* supp_state_name(int state);

// Changes the connection state.
void supp_state_set(SuppIface* iface, WpaState state);

// Forgets the peer (BSSID and pending BSSID), the ciphers and key management of the
// association and sets DISCONNECTED unless the interface is disabled.
void supp_status_clear(SuppIface* iface);

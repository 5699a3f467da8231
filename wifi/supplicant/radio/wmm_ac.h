// WMM admission control as the rest of the supplicant core asks for it.
//
// Until it lands, no traffic stream exists.
#pragma once

#include <cstddef>
#include <cstdint>

struct SuppIface;

// Drops the traffic specifications saved across a reassociation.
void wmm_ac_saved_free(SuppIface* iface);

// The association ended: the traffic streams go with it.
void wmm_ac_on_disassoc(SuppIface* iface);

// A received WMM Action frame (its body after the category byte): ADDTS responses and DELTS.
void wmm_ac_rx_action(SuppIface* iface, const uint8_t* destination, const uint8_t* source,
                      const uint8_t* body, size_t length);

// Radio measurement as the rest of the supplicant core asks for it.
//
// Until it lands, it keeps no state.
#pragma once

struct SuppIface;

// Resets the interface's radio-measurement state.
void rrm_reset(SuppIface* iface);

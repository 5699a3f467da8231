// WMM admission control as the rest of the supplicant core asks for it.
//
// Until it lands, no traffic stream exists.
#pragma once

struct SuppIface;

// Drops the traffic specifications saved across a reassociation.
void wmm_ac_saved_free(SuppIface* iface);

// The association ended: the traffic streams go with it.
void wmm_ac_on_disassoc(SuppIface* iface);

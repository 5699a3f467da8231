// Station management (SME) as the rest of the supplicant core asks for it.
//
// Until the SME lands, it keeps no state.
#pragma once

struct SuppIface;

// A change of the connection state (the state-change hook passes it on).
void sme_on_state_change(SuppIface* iface, int new_state, int old_state);

// Forgets the previous BSSID of a reassociation.
void sme_clear_prev_bssid(SuppIface* iface);

// Frees the SME state of an interface.
void sme_deinit(SuppIface* iface);

// Starts (enable 1) or stops the OBSS scans of a 20/40 MHz association.
void sme_sched_obss_scan(SuppIface* iface, int enable);

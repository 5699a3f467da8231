// Access-point mode as the supplicant core calls it: leaving the role, its periodic work,
// its status text, and the control commands that the access point answers.
//
// Until access-point mode lands, no access point ever runs: the role is never entered, and
// every command that needs one fails.
#pragma once

#include <cstddef>

struct SuppIface;

// Leaves the access-point role (also a group owner's); nothing when it does not run.
void apmode_stop(SuppIface* iface);

// The role's periodic work, every 10 seconds.
void apmode_periodic(SuppIface* iface);

// "pairwise_cipher=...\ngroup_cipher=...\nkey_mgmt=...\n" of the running access point; the
// length written, 0 without WPA.
int apmode_status_text(SuppIface* iface, char* buffer, size_t size, int verbose);

// The access point's PMKSA caches: listed (the length written), or emptied.
int apmode_ctrl_pmksa_list(SuppIface* iface, char* buffer, size_t size);
void apmode_ctrl_pmksa_flush(SuppIface* iface);

// A station's status text (the first, a given one, the one after it): its length, -1
// without an access point.
int apmode_ctrl_sta_first(SuppIface* iface, char* buffer, size_t size);
int apmode_ctrl_sta(SuppIface* iface, const char* text, char* buffer, size_t size);
int apmode_ctrl_sta_next(SuppIface* iface, const char* text, char* buffer, size_t size);

// Station removal, channel switch and the stop of beaconing: 0, or -1 (also without an
// access point).
int apmode_ctrl_deauthenticate(SuppIface* iface, const char* text);
int apmode_ctrl_disassociate(SuppIface* iface, const char* text);
int apmode_ctrl_chan_switch(SuppIface* iface, const char* text);
int apmode_ctrl_stop_ap(SuppIface* iface);

// The BSSID blacklist of an interface: a count of recent connection failures per access
// point, newest first, with an extra count that survives a clearing.
#pragma once

#include <cstdint>

struct BlacklistEntry;
struct SuppIface;

// The entry of the BSSID, or nullptr (also for nullptr arguments).
BlacklistEntry* blacklist_find(SuppIface* iface, const uint8_t* bssid);

// Counts one failure: the new count of the BSSID, or -1 (nullptr arguments, no memory).
int blacklist_add(SuppIface* iface, const uint8_t* bssid);

// Removes the BSSID: 0, or -1 when it is not listed.
int blacklist_remove(SuppIface* iface, const uint8_t* bssid);

// Empties the list and adds its highest count to the extra failure count.
void blacklist_clear(SuppIface* iface);

// The BSS table as the rest of the supplicant core uses it: set-up and release, flushes and
// lookups.
//
// Until the BSS table lands, it stays empty: lookups find nothing.
#pragma once

#include <cstddef>
#include <cstdint>

struct BssEntry;
struct SuppIface;

// Sets up an interface's table: 0, or -1.
int wpa_bss_init(SuppIface* iface);
void wpa_bss_deinit(SuppIface* iface);

// Drops every entry not in use, or the entries not updated for age seconds.
void wpa_bss_flush(SuppIface* iface);
void wpa_bss_flush_by_age(SuppIface* iface, int age);

// The entry with that BSSID and SSID (when the BSSID filter accepts it), or nullptr.
BssEntry* wpa_bss_find(SuppIface* iface, const uint8_t* bssid, const uint8_t* ssid,
                       size_t ssid_length);

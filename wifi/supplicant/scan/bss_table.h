// The BSS table of an interface: one BssEntry per (BSSID, SSID) that its scans reported,
// with the data of the last sighting and a copy of the received elements. Scan results
// update it, expiry rules age it out, network selection and the BSS commands read it.
//
// The table owns its entries. An entry keeps its address for its whole life: its elements
// live in a block of their own that grows when a larger update comes, so that every plain
// pointer to an entry (the current BSS, a connection attempt, WPS and Wi-Fi Direct) stays
// valid until the entry is removed.
#pragma once

#include "wifi/drivers/driver_events.h"
#include "wifi/helpers/os_services.h"

#include <cstddef>
#include <cstdint>

struct ByteBuffer;
struct BssEntry;
struct ScanResult;
struct SuppIface;

// The shared record of access-network query answers: in this system only its user count.
struct AnqpData {
    unsigned int users;
};

// The entry's place in the list kept in the order of the entries' ids.
struct BssIdLink {
    BssIdLink* next;
    BssIdLink* prev;
    BssEntry* entry;
};

struct BssEntry {
    BssEntry* next; // in the update-order list, oldest first
    BssEntry* prev;
    BssIdLink id_link;
    unsigned int id;
    unsigned int scan_miss_count;
    unsigned int last_update_idx;
    uint32_t flags; // SCAN_* of driver_records.h
    uint8_t bssid[6];
    uint8_t hessid[6];
    uint8_t ssid[32];
    size_t ssid_len;
    int freq;
    uint16_t beacon_int;
    uint16_t caps;
    int qual;
    int noise;
    int level;
    uint64_t tsf;
    OsTime last_update;
    unsigned int est_throughput; // kbit/s
    int snr;
    AnqpData* anqp;
    size_t ie_len;        // the Probe Response elements (or the only set the driver gave)
    size_t beacon_ie_len; // the Beacon elements behind them
    uint8_t* ies;         // heap block of ies_size bytes
    size_t ies_size;
};

// The Probe Response elements of an entry, and its Beacon elements behind them.
inline const uint8_t* bss_ies(const BssEntry* bss) {
    return bss->ies;
}
inline const uint8_t* bss_beacon_ies(const BssEntry* bss) {
    return bss->ies + bss->ie_len;
}

// Change bits of an update, as the change hooks get them.
constexpr unsigned int BSS_CHANGE_FREQ = 0x1;
constexpr unsigned int BSS_CHANGE_SIGNAL = 0x2;
constexpr unsigned int BSS_CHANGE_PRIVACY = 0x4;
constexpr unsigned int BSS_CHANGE_MODE = 0x8;
constexpr unsigned int BSS_CHANGE_WPAIE = 0x10;
constexpr unsigned int BSS_CHANGE_RSNIE = 0x20;
constexpr unsigned int BSS_CHANGE_WPS = 0x40;
constexpr unsigned int BSS_CHANGE_RATES = 0x80;
constexpr unsigned int BSS_CHANGE_IES = 0x100;

// Empties both lists: 0. deinit is the same as a flush.
int wpa_bss_init(SuppIface* iface);
void wpa_bss_deinit(SuppIface* iface);

// A processed scan begins: the update index advances and the last-scan list empties.
void wpa_bss_update_start(SuppIface* iface);

// Adds or updates the entry of one result fetched at that time (bss_update.cpp).
void wpa_bss_update_scan_res(SuppIface* iface, const ScanResult* result, const OsTime& fetch_time);

// A processed scan ends: entries that the scan covered without reporting them count a miss
// and leave after bss_expiration_scan_count misses (info nullptr: every entry was covered).
void wpa_bss_update_end(SuppIface* iface, const driver_event::ScanInfo* info, int new_scan);

// Removes one entry (no in-use check); the reason names the caller's rule.
void wpa_bss_remove(SuppIface* iface, BssEntry* bss, const char* reason);

// Drops every entry not in use, and asks the next scan to clear the driver's cache.
void wpa_bss_flush(SuppIface* iface);

// Drops the entries not in use whose last update is older than age seconds.
void wpa_bss_flush_by_age(SuppIface* iface, int age);

// 1 when the entry is the current BSS, or the BSS being joined or associated with.
int wpa_bss_in_use(SuppIface* iface, const BssEntry* bss);

// Lookups: the entry, or nullptr. The BSSID lookups answer nullptr at once for an address
// that a non-empty BSSID filter does not hold.
BssEntry* wpa_bss_find(SuppIface* iface, const uint8_t* bssid, const uint8_t* ssid,
                       size_t ssid_length);
BssEntry* wpa_bss_find_by_bssid(SuppIface* iface, const uint8_t* bssid);
BssEntry* wpa_bss_find_newest_by_bssid(SuppIface* iface, const uint8_t* bssid);
BssEntry* wpa_bss_find_by_p2p_dev_addr(SuppIface* iface, const uint8_t* dev_addr);
BssEntry* wpa_bss_find_by_id(SuppIface* iface, unsigned int id);
BssEntry* wpa_bss_find_by_id_range(SuppIface* iface, unsigned int first, unsigned int last);

// The first and last entries in id order, and the one after an entry; nullptr at the end.
BssEntry* wpa_bss_first_by_id(SuppIface* iface);
BssEntry* wpa_bss_last_by_id(SuppIface* iface);
BssEntry* wpa_bss_next_by_id(const BssEntry* bss);

// Element lookups (the element's id byte, or nullptr): over the Probe Response elements,
// and a vendor element (OUI and type) over those or over the Beacon elements.
const uint8_t* wpa_bss_find_ie(const BssEntry* bss, uint8_t id);
const uint8_t* wpa_bss_find_vendor_ie(const BssEntry* bss, uint32_t oui_type);
const uint8_t* wpa_bss_find_vendor_ie_beacon(const BssEntry* bss, uint32_t oui_type);

// The bodies (after OUI and type) of every such vendor element in a new buffer; nullptr
// when none matched.
ByteBuffer* wpa_bss_collect_vendor_ie(const BssEntry* bss, uint32_t oui_type);
ByteBuffer* wpa_bss_collect_vendor_ie_beacon(const BssEntry* bss, uint32_t oui_type);

// Which element wpa_bss_ie_equal compares: an element id (1, 48, 50) or one of the vendor
// OUI-and-type values of WPA and WPS.
// 1 when entry and result both lack that element or hold the same bytes, else 0 (also for
// any other `which`).
int wpa_bss_ie_equal(const BssEntry* bss, const ScanResult* result, uint32_t which);

// The neighbouring access points heard by their Beacons (for overlapping legacy BSS
// detection), and the stations seen recently (station tracking).
#include "wifi/ap/beacon/ap_beacon.h"

#include "wifi/helpers/os_services.h"

#include <cstdlib>
#include <cstring>

namespace {

// Keeps two tables per radio: the access points heard by their Beacons and the stations seen
// recently. An access point sits both in a list, most recently heard first, and in a hash chain
// picked by the last byte of its address, so the two must change together. Beacon processing
// refreshes the entry and raises olbc when it looks legacy; the timer expires entries from the
// tail and clears olbc once no legacy one is left. Both rebuild the Beacons when the flag changes.
// The station list runs the other way, with the newest at the back.
ApListEntry* ap_get(ApInterface* iface, const uint8_t* addr) {
    for (ApListEntry* entry = iface->ap_hash[addr[5]]; entry; entry = entry->hnext)
        if (memcmp(entry->addr, addr, 6) == 0) return entry;
    return nullptr;
}

// Walks the links rather than the entries, so the first entry of a chain needs no special case.
void ap_hash_remove(ApInterface* iface, ApListEntry* entry) {
    ApListEntry** link = &iface->ap_hash[entry->addr[5]];
    while (*link && *link != entry)
        link = &(*link)->hnext;
    if (*link) *link = entry->hnext;
}

void ap_free(ApInterface* iface, ApListEntry* entry) {
    // Must come before the free, since it reads the entry's address and hash link.
    ap_hash_remove(iface, entry);
    iface->ap_list.unlink(entry);
    free(entry);
}

// An access point of the configured 802.11g channel that offers no ERP rate (or says it has
// non-ERP stations).
bool ap_is_legacy(const ApInterface* iface, const ApListEntry* entry) {
    if (!iface->current_mode || iface->current_mode->mode != HwModeType::Ieee80211g) return false;
    if (entry->channel != iface->conf->channel) return false;
    // -1 stands for no ERP element. It has all bits set, so without the first test such an access
    // point would count as having non-ERP stations.
    if (entry->erp != -1 && (entry->erp & 0x01)) return true;
    for (uint8_t byte : entry->supported_rates) {
        int rate = byte & 0x7F; // 500 kbit/s
        // 12 and 18 are 6 and 9 Mbit/s, and above 22 lies everything faster than 11 Mbit/s. A byte
        // of 0x96 is 22 without its basic-rate bit and stays legacy; 0x8C is 12 and does not. The
        // zero bytes of unused slots never match.
        if (rate == 12 || rate == 18 || rate > 22) return false;
    }
    return true;
}

bool os_time_older(const OsTime& then, const OsTime& now, int seconds) {
    OsTime limit = then;
    limit.sec += seconds;
    return os_time_earlier(limit, now);
}

} // namespace

void aplist_process_beacon(ApInterface* iface, const uint8_t* bssid, const ParsedElements* elems,
                           int rx_channel) {
    if (iface->conf->ap_table_max_size < 1) return;
    ApListEntry* entry = ap_get(iface, bssid);
    if (entry) {
        // Moving the entry to the front keeps the list ordered by last Beacon, which eviction and
        // expiry both depend on.
        iface->ap_list.unlink(entry);
        iface->ap_list.push_front(entry);
    } else {
        entry = static_cast<ApListEntry*>(os_alloc_zeroed(sizeof(ApListEntry)));
        if (!entry) return;
        memcpy(entry->addr, bssid, 6);
        iface->ap_list.push_front(entry);
        entry->hnext = iface->ap_hash[bssid[5]];
        iface->ap_hash[bssid[5]] = entry;
        // The limit is at least 1 here, so going over it means two or more entries: the tail
        // evicted is never the new one, which is still used below.
        if (int(iface->ap_list.count) > iface->conf->ap_table_max_size)
            ap_free(iface, iface->ap_list.tail);
    }

    // Clears the old rates first, so a shorter list in this Beacon leaves none of them behind.
    memset(entry->supported_rates, 0, sizeof entry->supported_rates);
    size_t used = 0;
    if (elems->supp_rates) {
        size_t n = elems->supp_rates_len < AP_LIST_RATES ? elems->supp_rates_len : AP_LIST_RATES;
        memcpy(entry->supported_rates, elems->supp_rates, n);
        used = n;
    }
    if (elems->ext_supp_rates && used < AP_LIST_RATES) {
        size_t n = elems->ext_supp_rates_len;
        if (n > AP_LIST_RATES - used) n = AP_LIST_RATES - used;
        memcpy(entry->supported_rates + used, elems->ext_supp_rates, n);
    }
    entry->erp = elems->erp_info ? elems->erp_info[0] : -1;
    // The channel the Beacon names wins over the receive channel, as 2.4 GHz Beacons are also
    // heard on neighbouring channels.
    if (elems->ds_params)
        entry->channel = elems->ds_params[0];
    else if (elems->ht_operation)
        entry->channel = elems->ht_operation[0];
    else
        entry->channel = rx_channel;
    entry->ht_support = elems->ht_capabilities ? 1 : 0;
    os_clock_now(&entry->last_beacon);

    // Only the change from 0 to 1 rebuilds the Beacons; further legacy access points cost nothing.
    if (!iface->olbc && ap_is_legacy(iface, entry)) {
        iface->olbc = 1;
        apbeacon_refresh_all(iface);
    }
}

void aplist_timer(ApInterface* iface) {
    if (!iface->ap_list.tail) return;
    OsTime now;
    os_clock_now(&now);
    while (ApListEntry* oldest = iface->ap_list.tail) {
        // The tail was heard longest ago, so the first entry still fresh ends the search.
        if (!os_time_older(oldest->last_beacon, now, iface->conf->ap_table_expiration_time)) break;
        ap_free(iface, oldest);
    }
    if (!iface->olbc) return;
    for (ApListEntry* entry = iface->ap_list.head; entry; entry = entry->next)
        if (ap_is_legacy(iface, entry)) return;
    iface->olbc = 0;
    apbeacon_refresh_all(iface);
}

void aplist_deinit(ApInterface* iface) {
    while (ApListEntry* entry = iface->ap_list.pop_front())
        free(entry);
    // The entries were freed without being unhashed, so the chains' heads must be cleared here.
    memset(iface->ap_hash, 0, sizeof iface->ap_hash);
}

void apsta_track_add(ApInterface* iface, const uint8_t* addr) {
    for (ApTrackEntry* entry = iface->sta_seen.head; entry; entry = entry->next) {
        if (memcmp(entry->addr, addr, 6) != 0) continue;
        // A station seen again goes to the back, so the front is always the one unseen for
        // longest.
        iface->sta_seen.unlink(entry);
        iface->sta_seen.push_back(entry);
        os_clock_now(&entry->last_seen);
        return;
    }
    // Makes room before adding, so the list does not grow past track_sta_max_num.
    if (int(iface->sta_seen.count) >= iface->conf->track_sta_max_num)
        free(iface->sta_seen.pop_front());
    auto* entry = static_cast<ApTrackEntry*>(os_alloc_zeroed(sizeof(ApTrackEntry)));
    if (!entry) return;
    memcpy(entry->addr, addr, 6);
    os_clock_now(&entry->last_seen);
    iface->sta_seen.push_back(entry);
}

namespace {

bool tracked(const ApInterface* iface, const uint8_t* addr) {
    for (ApTrackEntry* entry = iface->sta_seen.head; entry; entry = entry->next)
        if (memcmp(entry->addr, addr, 6) == 0) return true;
    return false;
}

ApBss* seen_on(ApInterface* iface, const uint8_t* addr, const char* ifname) {
    for (size_t i = 0; i < iface->num_bss; ++i) {
        ApBss* bss = iface->bss[i];
        // Stations are tracked per radio, not per BSS: the name picks the BSS, and the station may
        // have been heard by any BSS of its radio.
        if (strcmp(bss->conf->iface, ifname) == 0 && tracked(iface, addr)) return bss;
    }
    return nullptr;
}

} // namespace

ApBss* apsta_track_seen_on(ApInterface* iface, const uint8_t* addr, const char* ifname) {
    ApInterfaceSet* set = iface->interfaces;
    // Without an interface set only this radio can be searched.
    if (!set) return seen_on(iface, addr, ifname);
    for (size_t i = 0; i < set->count; ++i)
        if (ApBss* bss = seen_on(set->iface[i], addr, ifname)) return bss;
    return nullptr;
}

void apsta_track_deinit(ApInterface* iface) {
    while (ApTrackEntry* entry = iface->sta_seen.pop_front())
        free(entry);
}

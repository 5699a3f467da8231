// The BSS table: set-up and release, removal and the flushes, the in-use rule, lookups and
// the element accessors. Updates from scan results are in bss_update.cpp.
#include "wifi/supplicant/scan/bss_table.h"

#include "wifi/drivers/driver_records.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/supplicant/conn/assoc_events.h"
#include "wifi/supplicant/notify.h"
#include "wifi/supplicant/p2p_hooks.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdlib>
#include <cstring>

namespace {

// The filter is an allow list: bssid_filter_count addresses of six bytes laid end to end, so entry
// i starts at byte 6 * i. A missing or empty filter rejects nothing.
bool bssid_filter_rejects(const SuppIface* iface, const uint8_t* bssid) {
    if (!iface->bssid_filter || iface->bssid_filter_count == 0) return false;
    for (size_t i = 0; i < iface->bssid_filter_count; ++i)
        if (memcmp(iface->bssid_filter + 6 * i, bssid, 6) == 0) return false;
    return true;
}

// Takes the entry out of the last-scan list; the later entries move down one place.
void last_scan_drop(SuppIface* iface, const BssEntry* bss) {
    for (size_t i = 0; i < iface->last_scan_bss_used; ++i) {
        if (iface->last_scan_bss[i] != bss) continue;
        // With five entries used and the match at index 1, the 5 - 1 - 1 = 3 pointers behind it
        // move down. One hit is enough, because wpa_bss_update_scan_res appends an entry only when
        // the list does not hold it yet.
        memmove(&iface->last_scan_bss[i], &iface->last_scan_bss[i + 1],
                (iface->last_scan_bss_used - i - 1) * sizeof(BssEntry*));
        iface->last_scan_bss_used--;
        return;
    }
}

} // namespace

// Both list heads are overwritten without freeing what they link, so this must run before the
// first entry is added.
int wpa_bss_init(SuppIface* iface) {
    iface->bss = {};
    iface->bss_id = {};
    iface->num_bss = 0;
    return 0;
}

void wpa_bss_deinit(SuppIface* iface) {
    wpa_bss_flush(iface);
}

// The single way out of the table for a linked entry: the flushes, the size limit and the miss
// count all end here. Pointers to the entry are cleared first, then both lists let go of it, and
// its memory goes last. After the call the caller's pointer is dead.
void wpa_bss_remove(SuppIface* iface, BssEntry* bss, const char*) {
    last_scan_drop(iface, bss);
    // Runs while the entry is still whole and linked, so that connection work can be matched
    // against it by pointer.
    supp_connect_work_bss_removed(iface, bss);
    if (iface->current_bss == bss) iface->current_bss = nullptr;
    iface->bss.unlink(bss);
    iface->bss_id.unlink(&bss->id_link);
    iface->num_bss--;
    // The notification reads the address and id out of the entry, so it has to come before the
    // delete.
    notify_bss_removed(iface, bss->bssid, bss->id);
    // The query record is shared and counted: this entry gives up its use, and only the last user
    // frees the record.
    if (bss->anqp && --bss->anqp->users == 0) free(bss->anqp);
    free(bss->ies);
    delete bss;
}

int wpa_bss_in_use(SuppIface* iface, const BssEntry* bss) {
    if (bss == iface->current_bss) return 1;
    const BssEntry* current = iface->current_bss;
    // One BSSID may have several entries with different SSIDs. With a current BSS set, only
    // entries of its SSID can match by address below; the others can be dropped although their
    // BSSID is the same.
    if (current && (current->ssid_len != bss->ssid_len ||
                    memcmp(current->ssid, bss->ssid, bss->ssid_len) != 0))
        return 0;
    // Without this test an all-zero entry address would match a bssid or pending_bssid that is
    // zero.
    if (mac_is_zero(bss->bssid)) return 0;
    return memcmp(bss->bssid, iface->bssid, 6) == 0 ||
           memcmp(bss->bssid, iface->pending_bssid, 6) == 0;
}

void wpa_bss_flush(SuppIface* iface) {
    iface->clear_driver_scan_cache = 1;
    for (BssEntry* bss = iface->bss.head; bss;) {
        // The successor is read first because wpa_bss_remove deletes the entry.
        BssEntry* next = bss->next;
        if (!wpa_bss_in_use(iface, bss)) wpa_bss_remove(iface, bss, "wpa_bss_flush");
        bss = next;
    }
}

void wpa_bss_flush_by_age(SuppIface* iface, int age) {
    OsTime now;
    os_clock_now(&now);
    // With a clock of 1000 s and an age of 50 the cutoff is 950 s: an entry last updated at 949 s
    // goes, one at exactly 950 s stays.
    OsTime cutoff{now.sec - age, now.usec};
    for (BssEntry* bss = iface->bss.head; bss;) {
        BssEntry* next = bss->next;
        if (!wpa_bss_in_use(iface, bss)) {
            // Each update moves its entry to the tail, so the walk starts at the entries untouched
            // for longest and ends at the first unused one that is recent enough. Entries in use
            // are stepped over and do not end it.
            if (!os_time_earlier(bss->last_update, cutoff)) break;
            wpa_bss_remove(iface, bss, "wpa_bss_flush_by_age");
        }
        bss = next;
    }
}

BssEntry* wpa_bss_find(SuppIface* iface, const uint8_t* bssid, const uint8_t* ssid,
                       size_t ssid_length) {
    if (bssid_filter_rejects(iface, bssid)) return nullptr;
    for (BssEntry* bss = iface->bss.head; bss; bss = bss->next)
        if (memcmp(bss->bssid, bssid, 6) == 0 && bss->ssid_len == ssid_length &&
            memcmp(bss->ssid, ssid, ssid_length) == 0)
            return bss;
    return nullptr;
}

BssEntry* wpa_bss_find_by_bssid(SuppIface* iface, const uint8_t* bssid) {
    if (bssid_filter_rejects(iface, bssid)) return nullptr;
    // Several entries can share a BSSID under different SSIDs; starting at the tail returns the
    // one updated last.
    for (BssEntry* bss = iface->bss.tail; bss; bss = bss->prev)
        if (memcmp(bss->bssid, bssid, 6) == 0) return bss;
    return nullptr;
}

BssEntry* wpa_bss_find_newest_by_bssid(SuppIface* iface, const uint8_t* bssid) {
    if (bssid_filter_rejects(iface, bssid)) return nullptr;
    BssEntry* found = nullptr;
    for (BssEntry* bss = iface->bss.tail; bss; bss = bss->prev) {
        if (memcmp(bss->bssid, bssid, 6) != 0) continue;
        // This compares the time of the sighting, not the list position, since a result processed
        // later may have been heard earlier. On equal times the entry nearer the tail stays
        // chosen.
        if (!found || os_time_earlier(found->last_update, bss->last_update)) found = bss;
    }
    return found;
}

BssEntry* wpa_bss_find_by_p2p_dev_addr(SuppIface* iface, const uint8_t* dev_addr) {
    for (BssEntry* bss = iface->bss.tail; bss; bss = bss->prev) {
        uint8_t address[6];
        // The address buffer is compared only when the copy reports 0, as it may be unset
        // otherwise. The BSSID filter plays no part in this lookup.
        if (supp_p2p().ies_copy_dev_addr(bss_ies(bss), bss->ie_len, address) == 0 &&
            memcmp(address, dev_addr, 6) == 0)
            return bss;
    }
    return nullptr;
}

BssEntry* wpa_bss_find_by_id(SuppIface* iface, unsigned int id) {
    for (BssIdLink* link = iface->bss_id.head; link; link = link->next)
        if (link->entry->id == id) return link->entry;
    return nullptr;
}

BssEntry* wpa_bss_find_by_id_range(SuppIface* iface, unsigned int first, unsigned int last) {
    // New entries get rising ids and are appended to this list, so the first hit is the lowest id
    // in the range; both bounds are inclusive.
    for (BssIdLink* link = iface->bss_id.head; link; link = link->next)
        if (link->entry->id >= first && link->entry->id <= last) return link->entry;
    return nullptr;
}

BssEntry* wpa_bss_first_by_id(SuppIface* iface) {
    return iface->bss_id.head ? iface->bss_id.head->entry : nullptr;
}

BssEntry* wpa_bss_last_by_id(SuppIface* iface) {
    return iface->bss_id.tail ? iface->bss_id.tail->entry : nullptr;
}

// To remove entries during an id walk, fetch the successor before the removal, because the link is
// part of the entry.
BssEntry* wpa_bss_next_by_id(const BssEntry* bss) {
    return bss->id_link.next ? bss->id_link.next->entry : nullptr;
}

const uint8_t* wpa_bss_find_ie(const BssEntry* bss, uint8_t id) {
    return ieee80211_find_element(bss_ies(bss), bss->ie_len, id);
}

const uint8_t* wpa_bss_find_vendor_ie(const BssEntry* bss, uint32_t oui_type) {
    return ieee80211_find_vendor_element(bss_ies(bss), bss->ie_len, oui_type);
}

const uint8_t* wpa_bss_find_vendor_ie_beacon(const BssEntry* bss, uint32_t oui_type) {
    if (bss->beacon_ie_len == 0) return nullptr;
    return ieee80211_find_vendor_element(bss_beacon_ies(bss), bss->beacon_ie_len, oui_type);
}

ByteBuffer* wpa_bss_collect_vendor_ie(const BssEntry* bss, uint32_t oui_type) {
    return ieee80211_vendor_ie_gather(bss_ies(bss), bss->ie_len, oui_type);
}

ByteBuffer* wpa_bss_collect_vendor_ie_beacon(const BssEntry* bss, uint32_t oui_type) {
    if (bss->beacon_ie_len == 0) return nullptr;
    return ieee80211_vendor_ie_gather(bss_beacon_ies(bss), bss->beacon_ie_len, oui_type);
}

int wpa_bss_ie_equal(const BssEntry* bss, const ScanResult* result, uint32_t which) {
    const uint8_t* old_ies = bss_ies(bss);
    const uint8_t* new_ies = scan_result_ies(result);
    // WPS data may be split over several vendor elements, so the joined bodies are compared, not
    // the first element alone.
    if (which == OUI_TYPE_WPS) {
        ByteBufferPtr old_wps(ieee80211_vendor_ie_gather(old_ies, bss->ie_len, which));
        ByteBufferPtr new_wps(ieee80211_vendor_ie_gather(new_ies, result->ie_len, which));
        if (!old_wps && !new_wps) return 1;
        if (!old_wps || !new_wps || old_wps->used != new_wps->used) return 0;
        return memcmp(old_wps->data, new_wps->data, old_wps->used) == 0;
    }
    const uint8_t* a = nullptr;
    const uint8_t* b = nullptr;
    if (which == EID_SUPP_RATES || which == EID_RSN || which == EID_EXT_SUPP_RATES) {
        a = ieee80211_find_element(old_ies, bss->ie_len, uint8_t(which));
        b = ieee80211_find_element(new_ies, result->ie_len, uint8_t(which));
    } else if (which == OUI_TYPE_WPA) {
        a = ieee80211_find_vendor_element(old_ies, bss->ie_len, which);
        b = ieee80211_find_vendor_element(new_ies, result->ie_len, which);
    } else {
        return 0;
    }
    if (!a && !b) return 1;
    // Byte 1 of an element is its body length. Equal lengths are required first, so that the
    // comparison stays within both elements: for a length of 20 it covers 22 bytes, id and length
    // included.
    if (!a || !b || a[1] != b[1]) return 0;
    return memcmp(a, b, size_t(a[1]) + 2) == 0;
}

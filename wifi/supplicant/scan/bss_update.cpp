// The BSS table fed by scan results: an entry added or updated per result, with its change
// bits; the size limit; the last-scan list; the misses counted at the end of a scan.
#include "wifi/supplicant/scan/bss_table.h"

#include "wifi/drivers/driver_records.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/security/eap/eap_peer.h"
#include "wifi/security/wps/attr/wsc_ie.h"
#include "wifi/supplicant/notify.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Capacity of the last-scan list at its first append; it doubles from there to 64, 128 and so on.
constexpr size_t LAST_SCAN_FIRST_SIZE = 32;

bool has_vendor(const uint8_t* ies, size_t length, uint32_t oui_type) {
    return ieee80211_find_vendor_element(ies, length, oui_type) != nullptr;
}

// The result's last update: the fetch time minus its age.
OsTime update_time(const ScanResult* result, const OsTime& fetch_time) {
    OsTime time = fetch_time;
    time.sec -= result->age / 1000;
    // Age is in milliseconds. A fetch at 100 s 200000 us with an age of 2500 gives 98 s and
    // -300000 us, which the borrow below turns into 97 s 700000 us. One borrow is enough, since at
    // most 999000 us are subtracted.
    time.usec -= int64_t(result->age % 1000) * 1000;
    if (time.usec < 0) {
        time.sec--;
        time.usec += 1000000;
    }
    return time;
}

// Leaves the SSID, id, miss count and update index to the callers. It overwrites the old values,
// so update_entry must work out its change bits before calling it.
void copy_scalars(BssEntry* bss, const ScanResult* result, const OsTime& fetch_time) {
    bss->flags = result->flags;
    memcpy(bss->bssid, result->bssid, 6);
    bss->freq = result->freq;
    bss->beacon_int = result->beacon_int;
    bss->caps = result->caps;
    bss->qual = result->qual;
    bss->noise = result->noise;
    bss->level = result->level;
    bss->tsf = result->tsf;
    bss->est_throughput = result->est_throughput;
    bss->snr = result->snr;
    bss->last_update = update_time(result, fetch_time);
}

// Puts both element sets of the result into the entry's block, growing it when needed:
// false (the old elements kept) when memory is short.
bool store_ies(BssEntry* bss, const ScanResult* result) {
    size_t needed = result->ie_len + result->beacon_ie_len;
    // The block never shrinks; a smaller set reuses it. The null test gives even an entry without
    // elements a block.
    if (needed > bss->ies_size || !bss->ies) {
        // Growing may move the block, so element pointers obtained from the entry earlier are
        // invalid after an update; pointers to the entry itself are not affected. Asking for at
        // least one byte avoids a zero-size realloc, whose null result could not be told from a
        // failure.
        auto* block = static_cast<uint8_t*>(realloc(bss->ies, needed ? needed : 1));
        if (!block) return false;
        bss->ies = block;
        bss->ies_size = needed;
    }
    // One copy serves both sets, because the result holds its Beacon elements directly behind the
    // Probe Response ones, the layout that bss_beacon_ies relies on.
    memcpy(bss->ies, scan_result_ies(result), needed);
    bss->ie_len = result->ie_len;
    bss->beacon_ie_len = result->beacon_ie_len;
    return true;
}

// Known: a network has its SSID, or WPS would take it for this interface's WPS network.
bool is_known(SuppIface* iface, const BssEntry* bss) {
    for (NetworkBlock* network = iface->conf->ssid; network; network = network->next)
        if (network->ssid && network->ssid_len && network->ssid_len == bss->ssid_len &&
            memcmp(network->ssid, bss->ssid, bss->ssid_len) == 0)
            return true;
    ByteBufferPtr wps(ieee80211_vendor_ie_gather(bss_ies(bss), bss->ie_len, OUI_TYPE_WPS));
    if (!wps) return false;
    bool pushbutton = wsc_msg_selects_pushbutton(wps.get()) == 1;
    // Without push-button mode the access point must list this interface's own address as
    // authorized, otherwise the entry counts as unknown.
    if (!pushbutton && wsc_check_authorized_mac(wps.get(), iface->own_addr, 1) < 1) return false;
    for (NetworkBlock* network = iface->conf->ssid; network; network = network->next) {
        if (!network->key_mgmt.has(WpaKeyMgmt::Wps)) continue;
        // A WPS network without an SSID accepts any entry; one with an SSID accepts only its own.
        if (network->ssid_len &&
            (network->ssid_len != bss->ssid_len ||
             memcmp(network->ssid, bss->ssid, bss->ssid_len) != 0))
            continue;
        // The first WPS network that fits decides alone: its EAP settings must match the method
        // the access point offers, and later networks are not tried.
        return pushbutton ? eappeer_conf_is_wps_pbc(&network->eap)
                          : eappeer_conf_is_wps_pin(&network->eap);
    }
    return false;
}

// Makes room for one more entry: the oldest unknown entry goes, else the oldest not in use;
// when every entry is in use the limit grows instead. An entry in use never goes, known or
// not: the current BSS or a connection attempt still points to it.
void remove_one_for_room(SuppIface* iface) {
    // The head is the entry whose last update lies furthest back, so the first match is the oldest
    // one.
    for (BssEntry* bss = iface->bss.head; bss; bss = bss->next) {
        if (!wpa_bss_in_use(iface, bss) && !is_known(iface, bss)) {
            wpa_bss_remove(iface, bss, "wpa_bss_remove_oldest_unknown");
            return;
        }
    }
    for (BssEntry* bss = iface->bss.head; bss; bss = bss->next) {
        if (!wpa_bss_in_use(iface, bss)) {
            wpa_bss_remove(iface, bss, "wpa_bss_remove_oldest");
            return;
        }
    }
    // Raises the configured limit itself, and it stays raised. With a limit of 1 and that one
    // entry in use, it becomes 2 and the new entry fits.
    iface->conf->bss_max_count = int(iface->num_bss) + 1;
}

void last_scan_append(SuppIface* iface, BssEntry* bss) {
    if (iface->last_scan_bss_used == iface->last_scan_bss_size) {
        size_t size = iface->last_scan_bss_size ? iface->last_scan_bss_size * 2
                                                : LAST_SCAN_FIRST_SIZE;
        auto* grown = static_cast<BssEntry**>(
            os_realloc_n(iface->last_scan_bss, size, sizeof(BssEntry*)));
        // On failure the old array and its size remain valid; the entry is then in the table but
        // not in the last-scan list.
        if (!grown) return;
        iface->last_scan_bss = grown;
        iface->last_scan_bss_size = size;
    }
    iface->last_scan_bss[iface->last_scan_bss_used++] = bss;
}

bool in_last_scan(const SuppIface* iface, const BssEntry* bss) {
    for (size_t i = 0; i < iface->last_scan_bss_used; ++i)
        if (iface->last_scan_bss[i] == bss) return true;
    return false;
}

// The old and new values are compared first, then the entry is overwritten and moved to the tail,
// and the notifications go out last, so that listeners find the updated entry.
void update_entry(SuppIface* iface, BssEntry* bss, const ScanResult* result,
                  const OsTime& fetch_time) {
    unsigned int changes = 0;
    if (bss->freq != result->freq) changes |= BSS_CHANGE_FREQ;
    if (bss->level != result->level) changes |= BSS_CHANGE_SIGNAL;
    if ((bss->caps ^ result->caps) & CAPAB_PRIVACY) changes |= BSS_CHANGE_PRIVACY;
    if ((bss->caps ^ result->caps) & CAPAB_IBSS) changes |= BSS_CHANGE_MODE;
    // The length test comes first so that memcmp stays inside both blocks. Only the Probe Response
    // set is compared; a change in the Beacon elements alone raises no bit.
    if (bss->ie_len != result->ie_len ||
        memcmp(bss_ies(bss), scan_result_ies(result), result->ie_len) != 0) {
        changes |= BSS_CHANGE_IES;
        if (!wpa_bss_ie_equal(bss, result, OUI_TYPE_WPA)) changes |= BSS_CHANGE_WPAIE;
        if (!wpa_bss_ie_equal(bss, result, EID_RSN)) changes |= BSS_CHANGE_RSNIE;
        if (!wpa_bss_ie_equal(bss, result, OUI_TYPE_WPS)) changes |= BSS_CHANGE_WPS;
        if (!wpa_bss_ie_equal(bss, result, EID_SUPP_RATES) ||
            !wpa_bss_ie_equal(bss, result, EID_EXT_SUPP_RATES))
            changes |= BSS_CHANGE_RATES;
    }
    bss->scan_miss_count = 0;
    // Marks the entry as seen in the running scan; wpa_bss_update_end counts a miss for entries
    // with a lower index.
    bss->last_update_idx = iface->bss_update_idx;
    copy_scalars(bss, result, fetch_time);
    // Unlinking here and pushing back below keeps the list in update order, on which the age flush
    // and the size limit depend.
    iface->bss.unlink(bss);
    // A Beacon without P2P data does not erase the Probe Response that carried it.
    bool keep = has_vendor(bss_ies(bss), bss->ie_len, OUI_TYPE_P2P) &&
                !has_vendor(scan_result_ies(result), result->ie_len, OUI_TYPE_P2P);
    // If memory is short the entry carries the new scalar values with its old elements, which
    // still agree with their stored lengths.
    if (!keep) store_ies(bss, result);
    iface->bss.push_back(bss);
    // Notifications follow this table, not the bit values: BSS_CHANGE_IES (0x100) goes out before
    // BSS_CHANGE_RATES (0x80).
    static const unsigned int ORDER[] = {BSS_CHANGE_FREQ,  BSS_CHANGE_SIGNAL, BSS_CHANGE_PRIVACY,
                                         BSS_CHANGE_MODE,  BSS_CHANGE_WPAIE,  BSS_CHANGE_RSNIE,
                                         BSS_CHANGE_WPS,   BSS_CHANGE_IES,    BSS_CHANGE_RATES};
    for (unsigned int bit : ORDER)
        if (changes & bit) notify_bss_changed(iface, bit, bss->id);
    notify_bss_seen(iface, bss->id);
}

// The caller must have limited ssid_len to the 32 bytes of the entry's SSID field, as the copy
// below does not check it. Returns nullptr without touching the table when memory is short.
BssEntry* add_entry(SuppIface* iface, const uint8_t* ssid, size_t ssid_len,
                    const ScanResult* result, const OsTime& fetch_time) {
    auto* bss = new (std::nothrow) BssEntry();
    if (!bss) return nullptr;
    if (!store_ies(bss, result)) {
        delete bss;
        return nullptr;
    }
    bss->id_link.entry = bss;
    bss->id = iface->bss_next_id++;
    bss->last_update_idx = iface->bss_update_idx;
    copy_scalars(bss, result, fetch_time);
    memcpy(bss->ssid, ssid, ssid_len);
    bss->ssid_len = ssid_len;
    // Room is made before the new entry is linked, so it cannot be picked for removal itself. With
    // a limit of 3 and three entries, 4 > 3 removes one. The victim may come from the running
    // scan; wpa_bss_remove then takes it off the last-scan list too.
    if (iface->num_bss + 1 > size_t(iface->conf->bss_max_count)) remove_one_for_room(iface);
    iface->bss.push_back(bss);
    iface->bss_id.push_back(&bss->id_link);
    iface->num_bss++;
    notify_bss_added(iface, bss->bssid, bss->id);
    return bss;
}

// The entry's SSID covered by the scan's SSID list (empty or a wildcard covers all).
bool ssid_covered(const driver_event::ScanInfo* info, const BssEntry* bss) {
    if (info->num_ssids == 0) return true;
    // The count is also held to the size of the ssids array, so a larger reported count does not
    // read past it.
    for (size_t i = 0; i < info->num_ssids && i < SCAN_MAX_SSIDS; ++i) {
        const ScanSsid& entry = info->ssids[i];
        if (!entry.ssid || entry.ssid_len == 0) return true;
        if (entry.ssid_len == bss->ssid_len && memcmp(entry.ssid, bss->ssid, bss->ssid_len) == 0)
            return true;
    }
    return false;
}

bool freq_covered(const driver_event::ScanInfo* info, const BssEntry* bss) {
    if (info->num_freqs == 0 || !info->freqs) return true;
    for (size_t i = 0; i < info->num_freqs; ++i)
        if (info->freqs[i] == bss->freq) return true;
    return false;
}

} // namespace

// Opens a scan: one call here, then wpa_bss_update_scan_res for each result, then
// wpa_bss_update_end. Without the new index, entries the scan did not report would look freshly
// seen.
void wpa_bss_update_start(SuppIface* iface) {
    iface->bss_update_idx++;
    iface->last_scan_bss_used = 0;
}

void wpa_bss_update_scan_res(SuppIface* iface, const ScanResult* result, const OsTime& fetch_time) {
    // With this setting on, a result last heard before the scan was triggered is dropped, even
    // though the scan returned it.
    if (iface->conf->ignore_old_scan_res &&
        os_time_earlier(update_time(result, fetch_time), iface->scan_trigger_time))
        return;
    const uint8_t* ies = scan_result_ies(result);
    const uint8_t* ssid_element = ieee80211_find_element(ies, result->ie_len, EID_SSID);
    // An entry is keyed by BSSID and SSID, so a result without an SSID element is dropped, as is
    // one whose SSID would not fit the entry.
    if (!ssid_element || ssid_element[1] > SSID_MAX_LEN) return;
    const uint8_t* ssid = ssid_element + 2;
    size_t ssid_len = ssid_element[1];
    bool p2p = has_vendor(ies, result->ie_len, OUI_TYPE_P2P);
    // The bare wildcard SSID together with P2P data marks a Wi-Fi Direct device rather than a
    // network to join.
    if (p2p && ssid_len == sizeof P2P_WILDCARD_SSID &&
        memcmp(ssid, P2P_WILDCARD_SSID, ssid_len) == 0)
        return;
    // A P2P group interface has use only for results that carry P2P data.
    if (!p2p && iface->p2p_group_interface) return;
    const uint8_t* mesh_id = ieee80211_find_element(ies, result->ie_len, EID_MESH_ID);
    // For a mesh the mesh id takes the SSID's place as key and as stored SSID. One that is too
    // long is ignored and the SSID stays.
    if (mesh_id && mesh_id[1] <= SSID_MAX_LEN) {
        ssid = mesh_id + 2;
        ssid_len = mesh_id[1];
    }
    BssEntry* bss = wpa_bss_find(iface, result->bssid, ssid, ssid_len);
    if (bss) {
        update_entry(iface, bss, result, fetch_time);
        // A scan can report the same BSS more than once; the list must hold it once, since removal
        // takes out a single pointer.
        if (in_last_scan(iface, bss)) return;
    } else {
        bss = add_entry(iface, ssid, ssid_len, result, fetch_time);
        if (!bss) return;
    }
    last_scan_append(iface, bss);
}

void wpa_bss_update_end(SuppIface* iface, const driver_event::ScanInfo* info, int new_scan) {
    // The time is recorded even for an aborted scan or for results that are not from a new scan,
    // which count no misses.
    os_clock_now(&iface->last_scan_results_time);
    if ((info && info->aborted) || !new_scan) return;
    for (BssEntry* bss = iface->bss.head; bss;) {
        BssEntry* next = bss->next;
        // An entry in use neither collects misses nor expires, and one on a channel or SSID the
        // scan did not look for is left as it was.
        bool skip = wpa_bss_in_use(iface, bss) ||
                    (info && (!freq_covered(info, bss) || !ssid_covered(info, bss)));
        if (!skip) {
            if (bss->last_update_idx < iface->bss_update_idx) bss->scan_miss_count++;
            // With an expiration count of 2, the first covering scan without the entry brings it
            // to 1 and the second to 2, which removes it. A sighting in between starts again at 0.
            if (bss->scan_miss_count >= unsigned(iface->conf->bss_expiration_scan_count))
                wpa_bss_remove(iface, bss, "no match in scan");
        }
        bss = next;
    }
}

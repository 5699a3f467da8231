// WPS on the station while scanning: which BSS a WPS network may use, the WPS AP table, the
// push-button overlap and the WPS element of Probe Requests.
#include "wifi/supplicant/wps/wsc_scan.h"

#include "wifi/drivers/driver_records.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/security/eap/eap_peer.h"
#include "wifi/security/wps/attr/wsc_ie.h"
#include "wifi/security/wps/wsc_common.h"
#include "wifi/supplicant/conn/blacklist.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/supplicant/wps/wsc_sta_internal.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr int PIN_FALLBACK_SCANS = 3;
constexpr int PIN_FALLBACK_SECONDS = 5;

// Lets the unique_ptr free the collected element on every return path of the functions below.
struct BufferFree {
    void operator()(ByteBuffer* buffer) const { bytebuf_free(buffer); }
};
using Buffer = std::unique_ptr<ByteBuffer, BufferFree>;

// The result is empty when nothing could be collected, so callers test it before use.
Buffer bss_wps(const BssEntry* bss) {
    return Buffer(wpa_bss_collect_vendor_ie(bss, OUI_TYPE_WPS));
}

bool is_pbc_enrollee(const NetworkBlock* network) {
    return eappeer_conf_is_wps_pbc(&network->eap) != 0;
}

bool is_pin_enrollee(const NetworkBlock* network) {
    return eappeer_conf_is_wps_pin(&network->eap) != 0;
}

// At least 3 scans and 5 seconds since the PIN run started.
bool pin_fallback_due(SuppIface* iface) {
    // wsc_sta_reassociate sets scan_runs to 0 and wsc_sta_start_pin stores the start time. Two
    // scans after 60 seconds are not enough, nor are three after 4 seconds; three after 5 seconds
    // are.
    if (iface->scan_runs < PIN_FALLBACK_SCANS) return false;
    OsTime now;
    os_clock_now(&now);
    const OsTime waited = os_time_diff(now, iface->wps_pin_start_time);
    return waited.sec >= PIN_FALLBACK_SECONDS;
}

// The pointer is good only until the table grows or is dropped, since growing may move the
// entries.
WscApEntry* ap_entry(SuppIface* iface, const uint8_t* bssid) {
    auto* table = static_cast<WscApEntry*>(iface->wps_ap);
    for (size_t i = 0; i < iface->num_wps_ap; ++i)
        if (memcmp(table[i].bssid, bssid, 6) == 0) return &table[i];
    return nullptr;
}

} // namespace

int wsc_sta_searching(SuppIface* iface) {
    // A missing configuration counts as no search, and so does a WPS network that is disabled.
    for (NetworkBlock* network = iface->conf ? iface->conf->ssid : nullptr; network;
         network = network->next)
        if (wsc_network_is_wps(network) && network->disabled == NETWORK_ENABLED) return 1;
    return 0;
}

// Returns 1 for a usable BSS, 0 for one the network must not use, and -1 where WPS has no say: a
// network without WPS key management, or one that is neither push button nor PIN on a BSS without
// a WPS element.
int wsc_sta_bss_match(SuppIface* iface, NetworkBlock* network, BssEntry* bss) {
    if (!wsc_network_is_wps(network)) return -1;
    Buffer wps = bss_wps(bss);
    if (is_pbc_enrollee(network)) return wps && wsc_msg_selects_pushbutton(wps.get()) ? 1 : 0;
    if (is_pin_enrollee(network)) {
        if (!wps) return 0;
        // An access point that has selected a registrar for this station is taken at once. Others
        // with WPS become usable only after the fallback wait, which gives the right one time to
        // show up in the scans.
        if (wsc_check_authorized_mac(wps.get(), iface->own_addr, 1)) return 1;
        return pin_fallback_due(iface) ? 1 : 0;
    }
    return wps ? 1 : -1;
}

int wsc_sta_bss_acceptable(SuppIface* iface, NetworkBlock* network, BssEntry* bss) {
    // A network bound to this BSSID accepts it without a look at its WPS element.
    if (network->bssid_set && memcmp(network->bssid, bss->bssid, 6) == 0) return 1;
    Buffer wps = bss_wps(bss);
    if (is_pbc_enrollee(network)) return wps && wsc_msg_selects_pushbutton(wps.get()) ? 1 : 0;
    if (is_pin_enrollee(network)) {
        if (wps && wsc_check_authorized_mac(wps.get(), iface->own_addr, 1)) return 1;
        // Unlike wsc_sta_bss_match, this fallback counts scans only and needs no WPS element.
        return iface->scan_runs >= PIN_FALLBACK_SCANS ? 1 : 0;
    }
    return 0;
}

// Merges the results into the table: known BSSIDs are updated in place, new ones appended, and
// entries missing from these results stay until wsc_sta_drop_ap_table.
void wsc_sta_update_ap_table(SuppIface* iface, ScanResults* results) {
    if (!iface->wps || !results) return;
    for (size_t i = 0; i < results->num; ++i) {
        const ScanResult* result = results->res[i];
        Buffer wps(ieee80211_vendor_ie_gather(scan_result_ies(result), result->ie_len,
                                              OUI_TYPE_WPS));
        if (!wps) continue;
        const int type = wsc_check_authorized_mac(wps.get(), iface->own_addr, 1);
        const uint8_t* uuid = wsc_msg_uuid_e(wps.get());
        const int pbc = wsc_msg_selects_pushbutton(wps.get());
        WscApEntry* entry = ap_entry(iface, result->bssid);
        if (entry) {
            // An access point that now has a selected registrar deserves a new try, so a change
            // from 0 to 2 takes it off the blacklist. A change from 2 to 0 leaves the blacklist
            // alone.
            if (entry->type != type && (type == 1 || type == 2))
                blacklist_remove(iface, entry->bssid);
        } else {
            // The result goes into its own pointer because a failed realloc leaves the old table
            // allocated; wps_ap still owns it, and only this result is skipped.
            auto* grown = static_cast<WscApEntry*>(
                realloc(iface->wps_ap, (iface->num_wps_ap + 1) * sizeof(WscApEntry)));
            if (!grown) continue;
            iface->wps_ap = grown;
            entry = &grown[iface->num_wps_ap++];
            *entry = WscApEntry{};
            memcpy(entry->bssid, result->bssid, 6);
        }
        // Values other than 1 and 2 are stored as 0, which keeps the field within its three
        // documented states.
        entry->type = type == 2 || type == 1 ? type : 0;
        entry->pbc_active = pbc;
        // The UUID is copied because wps is freed at the end of each pass. Without one the field
        // is zeroed, so that no UUID from an earlier scan remains.
        if (uuid)
            memcpy(entry->uuid, uuid, 16);
        else
            memset(entry->uuid, 0, 16);
    }
}

// Works on the table as the last update left it, so wsc_sta_update_ap_table has to see the new
// scan results first.
int wsc_sta_pbc_overlap_check(SuppIface* iface, BssEntry* selected, NetworkBlock* network) {
    if (!network || !selected || !is_pbc_enrollee(network)) return 0;
    Buffer wps = bss_wps(selected);
    uint8_t uuid[16];
    const uint8_t* found = wps ? wsc_msg_uuid_e(wps.get()) : nullptr;
    if (found) memcpy(uuid, found, 16);
    const auto* table = static_cast<const WscApEntry*>(iface->wps_ap);
    for (size_t i = 0; i < iface->num_wps_ap; ++i) {
        const WscApEntry& entry = table[i];
        if (!entry.pbc_active || memcmp(entry.bssid, selected->bssid, 6) == 0) continue;
        // One device may announce push button on several BSSIDs, such as one per band, with the
        // same UUID; that is no overlap. If the selected BSS has no UUID, every other active entry
        // counts as one.
        if (found && memcmp(entry.uuid, uuid, 16) == 0) continue;
        const uint8_t* a = selected->bssid;
        const uint8_t* b = entry.bssid;
        event_msg_ctrl(iface, MSG_INFO,
                       "WPS: PBC overlap detected: %02x:%02x:%02x:%02x:%02x:%02x and "
                       "%02x:%02x:%02x:%02x:%02x:%02x",
                       a[0], a[1], a[2], a[3], a[4], a[5], b[0], b[1], b[2], b[3], b[4], b[5]);
        return 1;
    }
    return 0;
}

void wsc_sta_note_pbc_overlap(SuppIface*) {}

int wsc_sta_request_type(NetworkBlock* network) {
    // A missing network gets 2, like one that is neither push button nor PIN.
    return network && (is_pbc_enrollee(network) || is_pin_enrollee(network)) ? 1 : 2;
}

ByteBuffer* wsc_sta_probe_request_ie(SuppIface* iface, uint16_t device_password_id,
                                     int request_type) {
    if (!iface->wps) return nullptr;
    return wsc_build_probe_request_ie(device_password_id, &iface->wps->dev, iface->wps->uuid,
                                      uint8_t(request_type), 0, nullptr);
}

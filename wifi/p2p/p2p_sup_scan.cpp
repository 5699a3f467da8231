// The engine's P2P scans as "p2p-scan" radio works: the wildcard SSID "DIRECT-", the WPS and
// P2P elements of the Probe Requests, no CCK rates, the frequencies of the scan type, and the
// results handed to the engine (the Beacon's elements when only the Beacon carries the P2P
// element). Also the P2P elements of the station's own scans and associations and the P2P
// lines of a BSS report.
#include "wifi/p2p/p2p_sup_internal.h"
#include "wifi/p2p/p2p_sup_transport.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/p2p/p2p_assoc.h"
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_build.h"
#include "wifi/p2p/p2p_channels.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_scan.h"
#include "wifi/p2p/p2p_state.h"
#include "wifi/p2p/p2p_sup_callbacks.h"
#include "wifi/security/wps/attr/wsc_ie.h"
#include "wifi/security/wps/wsc_common.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstring>

namespace {

constexpr int SOCIAL_FREQS_WITH_60GHZ[] = {2412, 2437, 2462, 60480};
// Four social channels plus 2 make 6, and the array in p2psup_scan_cb adds one more, 7 in all. The
// longest list, social plus one, needs 4 + 1 entries and the closing zero. A new scan type with
// more frequencies must raise this.
constexpr size_t MAX_SCAN_FREQS = sizeof SOCIAL_FREQS_WITH_60GHZ / sizeof SOCIAL_FREQS_WITH_60GHZ[0] + 2;
constexpr uint8_t WPS_REQUEST_ENROLLEE = 1;

// The zero-terminated frequency list of a scan type; false for the full scan (all channels).
bool scan_freqs(SuppIface* iface, int scan_type, int freq, int* freqs) {
    size_t count = 0;
    if (scan_type == P2P_SCAN_SOCIAL || scan_type == P2P_SCAN_SOCIAL_PLUS_ONE) {
        // Unusable social channels are dropped one by one, so the list can end up empty.
        for (int social : SOCIAL_FREQS_WITH_60GHZ)
            if (p2psup_social_freq_usable(iface, social)) freqs[count++] = social;
    }
    // Taken without asking the engine. With a frequency of 0 the list stays empty, and
    // p2psup_scan_cb refuses the scan.
    if (scan_type == P2P_SCAN_SPECIFIC && freq > 0) freqs[count++] = freq;
    // An unsupported extra channel is left out and the social ones are still scanned. With 5180
    // supported and 60480 not, the list is 2412, 2437, 2462, 5180, 0.
    if (scan_type == P2P_SCAN_SOCIAL_PLUS_ONE && freq > 0 &&
        p2pcore_supported_freq(iface->global->p2p, unsigned(freq)))
        freqs[count++] = freq;
    freqs[count] = 0;
    return scan_type != P2P_SCAN_FULL;
}

// The P2P scan work: the driver's scan when the radio is free, or the copy freed.
void scan_work_cb(RadioWork* work, int deinit) {
    SuppIface* iface = work->iface;
    auto* params = static_cast<ScanParams*>(work->ctx);
    if (deinit) {
        // A started work gave its parameters to the driver already (ctx is empty then).
        scan_params_free(params);
        work->ctx = nullptr;
        return;
    }
    // Emptied before the parameters are used and freed, so that a later call with deinit set can't
    // free them again.
    work->ctx = nullptr;
    int result = iface->driver->scan_start ? iface->driver->scan_start(iface->drv_priv, params) : -1;
    scan_params_free(params);
    if (iface->global->p2p) p2pcore_scan_started(iface->global->p2p, result);
    // No results will follow a failed start, so the radio is given up at once and p2p_scan_work
    // stays unset.
    if (result != 0) {
        radio_work_finish(work);
        return;
    }
    if (P2pSupIface* state = p2psup_iface_state(iface)) os_clock_now(&state->last_p2p_scan);
    iface->scan_res_handler = p2psup_scan_results_cb;
    iface->own_scan_requested = 1;
    // The work is kept unfinished and holds the radio until the results arrive and scan_work_end
    // closes it.
    iface->p2p_scan_work = work;
}

void scan_work_end(SuppIface* iface) {
    if (iface->p2p_scan_work) radio_work_finish(iface->p2p_scan_work);
    iface->p2p_scan_work = nullptr;
}

// The elements of a result that the engine reads: the Beacon's when only it carries the P2P
// element.
void result_elements(const ScanResult* result, const uint8_t** ies, size_t* length) {
    *ies = scan_result_ies(result);
    *length = result->ie_len;
    // Without separate Beacon elements the first choice stands, as it does when both sets or
    // neither carry the P2P element.
    if (!result->beacon_ie_len) return;
    const uint8_t* beacon = scan_result_beacon_ies(result);
    if (!ieee80211_find_vendor_element(*ies, *length, OUI_TYPE_P2P) &&
        ieee80211_find_vendor_element(beacon, result->beacon_ie_len, OUI_TYPE_P2P)) {
        *ies = beacon;
        *length = result->beacon_ie_len;
    }
}

// Turns an age into a point in time: 2500 ms become 2 s and 500000 µs, taken off now.
OsTime received_at(const OsTime& now, uint32_t age_ms) {
    OsTime age;
    age.sec = age_ms / 1000;
    age.usec = int64_t(age_ms % 1000) * 1000;
    return os_time_diff(now, age);
}

} // namespace

// 60480 depends on the engine's channels alone. For other frequencies the global setting is
// enough, even without an engine.
int p2psup_social_freq_usable(SuppIface* iface, int freq) {
    P2pEngine* engine = iface->global->p2p;
    if (freq == 60480) return engine && p2pcore_supported_freq(engine, 60480) ? 1 : 0;
    if (iface->global->p2p_24ghz_social_channels) return 1;
    return engine && p2pcore_supported_freq(engine, unsigned(freq)) ? 1 : 0;
}

// 0 means that the scan is queued. Whether the driver took it is reported later through
// p2pcore_scan_started.
int p2psup_scan_cb(void* ctx, int scan_type, int freq, unsigned int num_req_dev_types,
                   const uint8_t* req_dev_types, const uint8_t* dev_id, uint16_t pw_id) {
    auto* iface = static_cast<SuppIface*>(ctx);
    SuppGlobal* global = iface->global;
    // Set only once a scan has started, so a started scan blocks a new one, while one still queued
    // is replaced further down.
    if (!p2p_enabled(global) || iface->p2p_scan_work) return -1;
    if (scan_type < P2P_SCAN_SOCIAL || scan_type > P2P_SCAN_SOCIAL_PLUS_ONE) return -1;

    ScanParams params{};
    params.ssids[0].ssid = P2P_WILDCARD_SSID;
    params.ssids[0].ssid_len = sizeof P2P_WILDCARD_SSID;
    params.num_ssids = 1;
    int freqs[MAX_SCAN_FREQS + 1] = {};
    if (scan_freqs(iface, scan_type, freq, freqs)) {
        if (!freqs[0]) return -1; // an empty list would scan every channel
        params.freqs = freqs;
    }

    ByteBufferPtr wps;
    if (iface->wps)
        wps.reset(wsc_build_probe_request_ie(pw_id, &iface->wps->dev, iface->wps->uuid,
                                             WPS_REQUEST_ENROLLEE, num_req_dev_types,
                                             req_dev_types));
    ByteBufferPtr ies(bytebuf_new(p2pcore_scan_ie_size(global->p2p) + (wps ? wps->used : 0)));
    if (!ies) return -1;
    if (wps) bytebuf_put(ies.get(), wps->data, wps->used);
    // For a full scan params.freqs is still null here, and no frequency list limits the bands.
    p2pcore_probe_req_ie(global->p2p, ies.get(), dev_id,
                         supp_bands_of_freqs(iface, params.freqs));
    params.extra_ies = ies->data;
    params.extra_ies_len = ies->used;
    params.flags |= ScanFlag::P2pProbe;

    radio_work_remove_all(iface, P2P_SCAN_WORK, 0);
    // params points to this function's own array and buffer, which end with it, while the work may
    // run much later. The work therefore gets a copy.
    ScanParams* copy = scan_params_clone(&params);
    if (!copy) return -1;
    if (radio_work_add(iface, 0, P2P_SCAN_WORK, 0, scan_work_cb, copy) < 0) {
        // The work was not added and so never came to own the copy.
        scan_params_free(copy);
        return -1;
    }
    return 0;
}

void p2psup_scan_results_cb(SuppIface* iface, ScanResults* results) {
    // Done before the engine hears of the end, since it may ask for its next scan from there and
    // p2psup_scan_cb refuses while a work is set. It also frees the radio when P2P has been
    // switched off.
    scan_work_end(iface);
    P2pEngine* engine = iface->global->p2p;
    if (!p2p_enabled(iface->global)) return;
    OsTime now;
    os_clock_now(&now);
    for (size_t i = 0; results && i < results->num; i++) {
        const ScanResult* result = results->res[i];
        const uint8_t* ies = nullptr;
        size_t length = 0;
        result_elements(result, &ies, &length);
        OsTime rx_time = received_at(now, result->age);
        // A positive answer ends the loop early, and the engine is still told that the scan is
        // done. The same holds when there are no results.
        if (p2pcore_scan_result(engine, result->bssid, result->freq, &rx_time, result->level, ies,
                                length) > 0)
            break;
    }
    p2pcore_scan_done(engine);
}

// Drops the results but still reports the end, or the engine would go on waiting for this scan.
void p2psup_scan_results_ignore_cb(SuppIface* iface, ScanResults*) {
    scan_work_end(iface);
    if (p2p_enabled(iface->global)) p2pcore_scan_done(iface->global->p2p);
}

void p2psup_add_scan_p2p_ie(SuppIface* iface, ByteBuffer* buffer) {
    if (!buffer || !p2p_enabled(iface->global)) return;
    p2pcore_probe_req_ie(iface->global->p2p, buffer, nullptr, supp_bands_of_freqs(iface, nullptr));
}

int p2psup_build_assoc_p2p_ie(SuppIface* iface, BssEntry* bss, uint8_t* buffer, size_t* length,
                              int p2p_group) {
    // length comes in as the room in buffer and goes out as the bytes written. It is zeroed first,
    // so each failure leaves 0.
    size_t room = *length;
    *length = 0;
    SuppGlobal* global = iface->global;
    if (!p2p_enabled(global) || !bss) return -1;
    if (p2p_group && iface->conf->p2p_disabled) return -1;
    ByteBufferPtr bss_p2p(wpa_bss_collect_vendor_ie(bss, OUI_TYPE_P2P));
    int written = p2pcore_assoc_req_ie(global->p2p, bss->bssid, buffer, room, p2p_group,
                                       bss_p2p.get());
    if (written < 0) return -1;
    *length = size_t(written);
    return 0;
}

int p2psup_scan_result_text(const uint8_t* ies, size_t length, char* start, char* end) {
    // An error becomes 0, so a caller can add the result to its position in the text unchecked.
    int written = p2pcore_ie_text(ies, length, start, end);
    return written < 0 ? 0 : written;
}

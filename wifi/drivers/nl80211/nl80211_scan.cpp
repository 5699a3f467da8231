// Starting scans: the scan request with its SSIDs, frequencies, elements and flags, the scan
// timeout, the retry in station mode of an access point whose kernel refuses scans, scheduled
// scans with their plans and match sets, the abort, and the scan for a failed authentication.
#include "wifi/drivers/nl80211/nl80211_internal.h"

#include "wifi/helpers/eloop.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Builds nl80211 scan requests from ScanParams, sends them, and keeps on the driver what later
// handling needs: the filter SSIDs, the scan state and the timeout. One-shot and scheduled scans
// share scan_request for the common attributes and then add their own before sending. A one-shot
// scan that fails on an access point is tried once more in station mode, with the old mode
// remembered in ap_scan_as_station for the way back. A message that cannot be completed is freed
// before the error is returned.
constexpr unsigned SCAN_TIMEOUT_FIRST = 10;
constexpr unsigned SCAN_TIMEOUT_KNOWN = 30;

// Whether the driver takes over the request's filter SSIDs (a retry with the same request
// keeps those it took already).
enum class TakeFilters { No, Yes };

nl_msg* scan_request(Nl80211Bss* bss, uint8_t cmd, ScanParams* params, TakeFilters take) {
    Nl80211Driver* drv = bss->drv;
    nl_msg* msg = nl80211_bss_msg(bss, 0, cmd);
    if (!msg) return nullptr;
    bool ok = true;
    // Without SSIDs the attribute is left out, which nl80211 takes as a passive scan. Nested ids
    // start at 1, and entries past SCAN_MAX_SSIDS are dropped without an error.
    if (params->num_ssids > 0) {
        nlattr* ssids = nla_nest_start(msg, NL80211_ATTR_SCAN_SSIDS);
        ok = ssids != nullptr;
        for (size_t i = 0; ok && i < params->num_ssids && i < size_t(SCAN_MAX_SSIDS); ++i)
            ok = nla_put(msg, int(i + 1), int(params->ssids[i].ssid_len), params->ssids[i].ssid) == 0;
        if (ok) nla_nest_end(msg, ssids);
    }
    if (ok && params->extra_ies && params->extra_ies_len)
        ok = nla_put(msg, NL80211_ATTR_IE, int(params->extra_ies_len), params->extra_ies) == 0;
    if (ok && params->freqs) {
        nlattr* freqs = nla_nest_start(msg, NL80211_ATTR_SCAN_FREQUENCIES);
        ok = freqs != nullptr;
        // The list ends at a frequency of 0; an array lacking that last entry would be read past
        // its end.
        for (int i = 0; ok && params->freqs[i]; ++i)
            ok = nla_put_u32(msg, i + 1, uint32_t(params->freqs[i])) == 0;
        if (ok) nla_nest_end(msg, freqs);
    }
    // Ownership of the filter list moves to the driver, which releases it with free(), so it must
    // come from the malloc family. The move happens even when an attribute above failed to fit;
    // only a failed message allocation leaves the list with the request.
    if (take == TakeFilters::Yes) {
        free(drv->filter_ssids);
        drv->filter_ssids = params->filter_ssids;
        drv->num_filter_ssids = params->filter_ssids ? params->num_filter_ssids : 0;
        params->filter_ssids = nullptr;
    }
    uint32_t flags = 0;
    if (params->flags.has(ScanFlag::OnlyNew)) flags |= NL80211_SCAN_FLAG_FLUSH;
    // Without driver support the low-priority wish is dropped silently, and the request goes out
    // without that flag.
    if (params->flags.has(ScanFlag::LowPriority) && drv->have_low_prio_scan)
        flags |= NL80211_SCAN_FLAG_LOW_PRIORITY;
    if (params->flags.has(ScanFlag::RandomMac)) {
        flags |= NL80211_SCAN_FLAG_RANDOM_ADDR;
        if (ok && params->mac_addr) ok = nla_put(msg, NL80211_ATTR_MAC, 6, params->mac_addr) == 0;
        if (ok && params->mac_addr_mask)
            ok = nla_put(msg, NL80211_ATTR_MAC_MASK, 6, params->mac_addr_mask) == 0;
    }
    if (ok && flags) ok = nla_put_u32(msg, NL80211_ATTR_SCAN_FLAGS, flags) == 0;
    if (!ok) {
        nlmsg_free(msg);
        return nullptr;
    }
    return msg;
}

int trigger_scan(Nl80211Bss* bss, ScanParams* params, TakeFilters take) {
    Nl80211Driver* drv = bss->drv;
    // Each trigger clears this mark, so a value set before the call does not survive it.
    drv->scan_for_auth = false;
    nl_msg* msg = scan_request(bss, NL80211_CMD_TRIGGER_SCAN, params, take);
    if (!msg) return -ENOBUFS;
    bool ok = true;
    if (params->flags.has(ScanFlag::P2pProbe)) {
        static const uint8_t OFDM_RATES[] = {12, 18, 24, 36, 48, 72, 96, 108};
        // The nested attribute's id is the band, so the rate list restricts 2.4 GHz probing only.
        // The flag after it keeps CCK rates off as well.
        nlattr* rates = nla_nest_start(msg, NL80211_ATTR_SCAN_SUPP_RATES);
        ok = rates && nla_put(msg, NL80211_BAND_2GHZ, sizeof(OFDM_RATES), OFDM_RATES) == 0;
        if (ok) {
            nla_nest_end(msg, rates);
            ok = nla_put_flag(msg, NL80211_ATTR_TX_NO_CCK_RATE) == 0;
        }
    }
    if (ok && params->bssid) ok = nla_put(msg, NL80211_ATTR_MAC, 6, params->bssid) == 0;
    if (!ok) {
        nlmsg_free(msg);
        return -ENOBUFS;
    }
    return nl80211_send_cmd(drv, msg);
}

void scan_accepted(Nl80211Driver* drv) {
    drv->scan_state = ScanState::ScanRequested;
    // The old timer goes first, so that an earlier scan's deadline cannot fire into this one. The
    // longer wait applies once the driver has scan_complete_events set.
    eloop_remove_timeouts(nl80211_scan_timeout, drv, ELOOP_ALL_CTX);
    eloop_add_timeout(drv->scan_complete_events ? SCAN_TIMEOUT_KNOWN : SCAN_TIMEOUT_FIRST, 0,
                      nl80211_scan_timeout, drv, drv->ctx);
    drv->last_scan_cmd = NL80211_CMD_TRIGGER_SCAN;
}

// Scheduled-scan plans or the single interval: true, or false when the plans break the
// kernel's limits.
bool put_plans(Nl80211Driver* drv, nl_msg* msg, const ScanParams* params) {
    const DriverCapa& capa = drv->capa;
    // A limit of 0 iterations means that plans cannot be expressed, so only the first plan's
    // interval is sent, in milliseconds: 10 becomes 10000. Further plans are ignored.
    if (capa.max_sched_scan_plan_iterations == 0)
        return nla_put_u32(msg, NL80211_ATTR_SCHED_SCAN_INTERVAL,
                           params->sched_scan_plans[0].interval * 1000) == 0;
    nlattr* plans = nla_nest_start(msg, NL80211_ATTR_SCHED_SCAN_PLANS);
    if (!plans) return false;
    for (size_t i = 0; i < params->num_sched_scan_plans; ++i) {
        const SchedScanPlan& plan = params->sched_scan_plans[i];
        if (plan.interval == 0 || plan.interval > uint32_t(capa.max_sched_scan_plan_interval))
            return false;
        if (plan.iterations > uint32_t(capa.max_sched_scan_plan_iterations)) return false;
        // Zero iterations means running without end, so only the last plan may have it. Intervals
        // and iterations 10/3 then 60/0 pass; 10/0 then 60/3 fail at the first plan, as 1 is not
        // 2.
        if (plan.iterations == 0 && i + 1 != params->num_sched_scan_plans) return false;
        nlattr* entry = nla_nest_start(msg, int(i + 1));
        if (!entry || nla_put_u32(msg, NL80211_SCHED_SCAN_PLAN_INTERVAL, plan.interval) < 0 ||
            (plan.iterations &&
             nla_put_u32(msg, NL80211_SCHED_SCAN_PLAN_ITERATIONS, plan.iterations) < 0))
            return false;
        nla_nest_end(msg, entry);
    }
    nla_nest_end(msg, plans);
    return true;
}

bool put_match_sets(Nl80211Driver* drv, nl_msg* msg, const ScanParams* params) {
    // The filters are read from the driver, so scan_request must have taken them over before this
    // runs. With too many for the kernel and no RSSI limit, no sets are sent, and filtering is
    // left to the reading of the results.
    const bool no_ssid_sets = drv->num_filter_ssids == 0 ||
                              drv->num_filter_ssids > size_t(drv->capa.max_match_sets);
    if (no_ssid_sets && params->filter_rssi == 0) return true;
    nlattr* sets = nla_nest_start(msg, NL80211_ATTR_SCHED_SCAN_MATCH);
    if (!sets) return false;
    for (size_t i = 0; i < drv->num_filter_ssids; ++i) {
        const ScanFilterSsid& filter = drv->filter_ssids[i];
        nlattr* entry = nla_nest_start(msg, int(i + 1));
        if (!entry || nla_put(msg, NL80211_SCHED_SCAN_MATCH_ATTR_SSID,
                              int(std::min(filter.ssid_len, sizeof(filter.ssid))), filter.ssid) < 0 ||
            (params->filter_rssi &&
             nla_put_u32(msg, NL80211_SCHED_SCAN_MATCH_ATTR_RSSI, uint32_t(params->filter_rssi)) < 0))
            return false;
        nla_nest_end(msg, entry);
    }
    if (params->filter_rssi) {
        // One more set carries the RSSI limit alone, under id 0 because the SSID sets count from
        // 1. A negative limit travels as its 32-bit two's complement, -70 as 4294967226.
        nlattr* entry = nla_nest_start(msg, 0);
        if (!entry ||
            nla_put_u32(msg, NL80211_SCHED_SCAN_MATCH_ATTR_RSSI, uint32_t(params->filter_rssi)) < 0)
            return false;
        nla_nest_end(msg, entry);
    }
    nla_nest_end(msg, sets);
    return true;
}

} // namespace

// Asks the kernel to abort the overdue scan and, if that is accepted, returns without touching
// mode or listeners. If the abort fails, it restores the access point's mode itself and reports
// results, so that whoever waits for the scan is not left hanging.
void nl80211_scan_timeout(void* ctx, void*) {
    auto* drv = static_cast<Nl80211Driver*>(ctx);
    if (nl80211_send_cmd(drv, nl80211_drv_msg(drv, 0, NL80211_CMD_ABORT_SCAN)) == 0) return;
    if (drv->ap_scan_as_station != NL80211_IFTYPE_UNSPECIFIED) {
        nl80211_set_mode(drv->first_bss, drv->ap_scan_as_station);
        drv->ap_scan_as_station = NL80211_IFTYPE_UNSPECIFIED;
    }
    nl80211_report(drv->ctx, DriverEvent::SCAN_RESULTS, nullptr);
}

int nl80211_scan_for_auth(Nl80211Bss* bss) {
    Nl80211Driver* drv = bss->drv;
    ScanParams params{};
    // The trailing 0 ends the frequency list. Both the list and the SSID are only borrowed, which
    // suffices because the request is built before scan_start returns.
    int freqs[2] = {drv->auth_retry.freq, 0};
    params.ssids[0].ssid = drv->auth_retry.ssid;
    params.ssids[0].ssid_len = drv->auth_retry.ssid_len;
    params.num_ssids = 1;
    params.freqs = freqs;
    return nl80211_ops::scan_start(bss, &params);
}

namespace nl80211_ops {

int scan_start(void* priv, ScanParams* params) {
    auto* bss = static_cast<Nl80211Bss*>(priv);
    Nl80211Driver* drv = bss->drv;
    int result = trigger_scan(bss, params, TakeFilters::Yes);
    if (result == 0) {
        scan_accepted(drv);
        return 0;
    }
    if (!drv->started_for_ap || !nl80211_is_ap(drv->nlmode)) return result;
    // The kernel refuses scans on an access point: scan in station mode and come back.
    const int old_mode = drv->nlmode;
    if (nl80211_set_mode(bss, NL80211_IFTYPE_STATION) < 0) return result;
    // The first attempt has already moved the filters and nulled the request's pointer; taking
    // them again would free the driver's list and leave it with none.
    result = trigger_scan(bss, params, TakeFilters::No);
    if (result != 0) {
        // No scan is running now, so nothing later would bring the access point back.
        nl80211_set_mode(bss, old_mode);
        return result;
    }
    drv->ap_scan_as_station = old_mode;
    scan_accepted(drv);
    return 0;
}

int sched_scan_start(void* priv, ScanParams* params) {
    auto* bss = static_cast<Nl80211Bss*>(priv);
    Nl80211Driver* drv = bss->drv;
    if (params->num_sched_scan_plans == 0 || !params->sched_scan_plans ||
        params->num_sched_scan_plans > size_t(drv->capa.max_sched_scan_plans))
        return -1;
    nl_msg* msg = scan_request(bss, NL80211_CMD_START_SCHED_SCAN, params, TakeFilters::Yes);
    if (!msg) return -1;
    // A failure in either helper may leave a nested attribute open, so the message is unusable and
    // is discarded whole. The filters taken over just before stay with the driver.
    if (!put_plans(drv, msg, params) || !put_match_sets(drv, msg, params)) {
        nlmsg_free(msg);
        return -1;
    }
    return nl80211_send_cmd(drv, msg);
}

int sched_scan_stop(void* priv) {
    Nl80211Driver* drv = static_cast<Nl80211Bss*>(priv)->drv;
    // The filter SSIDs stay on the driver, so results read after the stop are still filtered by
    // them.
    return nl80211_send_cmd(drv, nl80211_drv_msg(drv, 0, NL80211_CMD_STOP_SCHED_SCAN));
}

int scan_abort(void* priv) {
    auto* bss = static_cast<Nl80211Bss*>(priv);
    // Only sends the request: the timeout, scan_state and ap_scan_as_station are left as they are.
    return nl80211_send_cmd(bss->drv, nl80211_bss_msg(bss, 0, NL80211_CMD_ABORT_SCAN));
}

} // namespace nl80211_ops

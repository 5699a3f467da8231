// Scanning: the scan timer, the "scan" radio work that runs a scan, the copy of its
// parameters, aborting, the scan-only result handler and the release of the scan state.
#include "wifi/supplicant/scan/scan.h"

#include "wifi/drivers/driver_capa_text.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/supplicant/conn/assoc_events.h"
#include "wifi/supplicant/conn/conn_state.h"
#include "wifi/supplicant/notify.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdlib>
#include <cstring>

namespace {

// Carries a scan from a timer to the driver and back. scan_request arms the timer, whose handler
// either puts the round off by this delay or has a scan built; scan_trigger queues a private copy
// of the parameters as a radio work, and scan_work_run hands it to the driver once the radio
// starts that work. scan_work marks a scan that is queued or running and blocks a second one until
// the work is dropped. A refused scan may be retried through the same timer, again after this
// delay.
constexpr int RETRY_SECONDS = 1;

template <typename T> T* copy_of(const T* source, size_t count) {
    // Null comes back for nothing to copy as well as for a failed allocation; the caller has to
    // tell them apart.
    if (!source || count == 0) return nullptr;
    auto* copy = static_cast<T*>(malloc(count * sizeof(T)));
    if (copy) memcpy(copy, source, count * sizeof(T));
    return copy;
}

void restore_state(SuppIface* iface) {
    // A state that has moved on from Scanning in the meantime is left as it is.
    if (iface->wpa_state == WpaState::Scanning) supp_state_set(iface, iface->scan_prev_wpa_state);
}

// The "scan" work: starts the scan when the radio is free, or frees its copy.
void scan_work_run(RadioWork* work, int deinit) {
    SuppIface* iface = work->iface;
    auto* params = static_cast<ScanParams*>(work->ctx);
    if (deinit) {
        // A work still waiting has set no scanning flag, so there is nothing to withdraw or report
        // for it.
        if (work->started) {
            supp_scanning_set(iface, 0);
            notify_scan_done(iface, 0);
        }
        // A waiting work still owns its copy; a started one gave it up when it ran, and freeing
        // null does nothing.
        scan_params_free(params);
        return;
    }
    // The copy now belongs to this function. Clearing the context keeps a later removal of the
    // work from freeing it again.
    work->ctx = nullptr;
    if (supp_random_addr_update(iface) < 0) {
        event_msg(iface, MSG_INFO, "Failed to assign random MAC address for a scan");
        event_msg(iface, MSG_INFO, "CTRL-EVENT-SCAN-FAILED ret=-1");
        scan_params_free(params);
        // This deletes the work, so nothing may touch it afterwards.
        radio_work_finish(work);
        return;
    }
    supp_scanning_set(iface, 1);
    // The cache request is cleared further down once the driver accepts, so it survives a failed
    // start and applies to the next try.
    if (iface->clear_driver_scan_cache) params->flags |= ScanFlag::OnlyNew;
    int result = iface->driver->scan_start ? iface->driver->scan_start(iface->drv_priv, params) : -1;
    scan_params_free(params);
    if (result == 0) {
        os_clock_now(&iface->scan_trigger_time);
        // The work isn't finished here: it keeps its place on the radio while the driver scans,
        // and a results handler ends it through this pointer.
        iface->scan_work = work;
        iface->scan_runs++;
        iface->normal_scans++;
        iface->own_scan_requested = 1;
        iface->clear_driver_scan_cache = 0;
        return;
    }
    supp_scanning_set(iface, 0);
    notify_scan_done(iface, 0);
    restore_state(iface);
    // A manual scan or a disconnected interface gets no second try; the others get one, and the
    // message then ends in " retry=1".
    bool retry = !iface->disconnected && iface->last_scan_req != MANUAL_SCAN_REQ;
    event_msg(iface, MSG_INFO, "CTRL-EVENT-SCAN-FAILED ret=%d%s", result, retry ? " retry=1" : "");
    // Dropping the work also clears scan_work, which would otherwise make the retry round wait
    // once more.
    radio_work_finish(work);
    if (retry) {
        // The retry keeps the kind of request that failed.
        iface->scan_req = iface->last_scan_req;
        scan_request(iface, RETRY_SECONDS, 0);
    }
}

} // namespace

void scan_request(SuppIface* iface, int seconds, int microseconds) {
    if (iface->p2p_mgmt) return;
    // The values are cast to unsigned below, where -1 would become a huge delay.
    if (seconds < 0) seconds = 0;
    if (microseconds < 0) microseconds = 0;
    // A negative result means that no timer was pending, and one is added.
    if (eloop_shorten_timeout(unsigned(seconds), unsigned(microseconds), scan_round_timeout, iface,
                              nullptr) >= 0)
        return;
    eloop_add_timeout(unsigned(seconds), unsigned(microseconds), scan_round_timeout, iface,
                      nullptr);
}

void scan_request_cancel(SuppIface* iface) {
    eloop_remove_timeouts(scan_round_timeout, iface, nullptr);
}

int scan_request_pending(SuppIface* iface) {
    return eloop_has_timeout(scan_round_timeout, iface, nullptr);
}

void scan_interval_set(SuppIface* iface, int seconds) {
    OsTime remaining;
    if (eloop_take_timeout(scan_round_timeout, iface, nullptr, &remaining) == 1) {
        // With a new interval of 10, a timer with 30.4 s left moves to 10.0 s and one with 3.2 s
        // left keeps its time. At 10.4 s the seconds are equal and the fraction is dropped.
        if (remaining.sec >= seconds) remaining = OsTime{seconds, 0};
        eloop_add_timeout(unsigned(remaining.sec), unsigned(remaining.usec), scan_round_timeout,
                          iface, nullptr);
    }
    iface->scan_interval = seconds;
}

void supp_scanning_set(SuppIface* iface, int scanning) {
    int old = iface->scanning;
    // Stored before the hook runs, so the hook sees the new value.
    iface->scanning = scanning;
    if (old != scanning) notify_scanning(iface);
}

int supp_enabled_network_count(SuppIface* iface) {
    int count = 0;
    for (NetworkBlock* network = iface->conf->ssid; network; network = network->next)
        if (network->disabled == NETWORK_ENABLED) ++count;
    return count;
}

void scan_round_timeout(void* context, void*) {
    auto* iface = static_cast<SuppIface*>(context);
    // These states end the round without arming the timer again; a later scan_request has to do
    // it.
    if (iface->pno || iface->pno_sched_pending ||
        iface->wpa_state == WpaState::InterfaceDisabled)
        return;
    // Just the normal kind of request stops here; other kinds still scan while disconnected.
    if (iface->disconnected && iface->scan_req == NORMAL_SCAN_REQ) {
        supp_state_set(iface, WpaState::Disconnected);
        return;
    }
    // scan_work is set while the scan is still queued, so waiting for the radio puts the round off
    // too.
    if (iface->scanning || iface->scan_work) {
        scan_request(iface, RETRY_SECONDS, 0);
        return;
    }
    scan_build_and_start(iface);
}

ScanParams* scan_params_clone(const ScanParams* source) {
    auto* copy = static_cast<ScanParams*>(calloc(1, sizeof(ScanParams)));
    if (!copy) return nullptr;
    *copy = *source;
    // After the plain structure copy the pointers still refer to the source's memory. A failure is
    // therefore just noted until each of them has been replaced; freeing the copy earlier would
    // free the source's arrays.
    bool failed = false;
    // The second argument is null where there is nothing to copy, so that a null copy doesn't
    // count as a failure.
    auto keep = [&failed](auto* copied, const void* original) {
        if (original && !copied) failed = true;
        return copied;
    };
    for (size_t i = 0; i < source->num_ssids && i < SCAN_MAX_SSIDS; ++i) {
        copy->ssids[i].ssid = keep(copy_of(source->ssids[i].ssid, source->ssids[i].ssid_len),
                                   source->ssids[i].ssid_len ? source->ssids[i].ssid : nullptr);
        // Keeps a null SSID from being paired with a nonzero length.
        if (!copy->ssids[i].ssid) copy->ssids[i].ssid_len = 0;
    }
    copy->extra_ies = keep(copy_of(source->extra_ies, source->extra_ies_len),
                           source->extra_ies_len ? source->extra_ies : nullptr);
    size_t freqs = 0;
    while (source->freqs && source->freqs[freqs])
        ++freqs;
    // The terminating zero is copied too: {2412, 5180, 0} counts 2 and copies 3 values. A list
    // holding just the zero stays a list and doesn't turn into null.
    copy->freqs = source->freqs ? keep(copy_of(source->freqs, freqs + 1), source->freqs) : nullptr;
    copy->filter_ssids = keep(copy_of(source->filter_ssids, source->num_filter_ssids),
                              source->num_filter_ssids ? source->filter_ssids : nullptr);
    copy->mac_addr = keep(copy_of(source->mac_addr, 6), source->mac_addr);
    copy->mac_addr_mask = keep(copy_of(source->mac_addr_mask, 6), source->mac_addr_mask);
    copy->sched_scan_plans = keep(copy_of(source->sched_scan_plans, source->num_sched_scan_plans),
                                  source->num_sched_scan_plans ? source->sched_scan_plans : nullptr);
    copy->bssid = keep(copy_of(source->bssid, 6), source->bssid);
    if (failed) {
        scan_params_free(copy);
        return nullptr;
    }
    return copy;
}

// Meant for structures made by scan_params_clone: the structure and its arrays must be separate
// heap blocks, since each one is freed here.
void scan_params_free(ScanParams* params) {
    if (!params) return;
    for (size_t i = 0; i < params->num_ssids && i < SCAN_MAX_SSIDS; ++i)
        free(const_cast<uint8_t*>(params->ssids[i].ssid));
    free(const_cast<uint8_t*>(params->extra_ies));
    free(params->freqs);
    // The nl80211 back-end takes the filter SSIDs over (and clears the pointer).
    free(params->filter_ssids);
    free(const_cast<uint8_t*>(params->mac_addr));
    free(const_cast<uint8_t*>(params->mac_addr_mask));
    free(params->sched_scan_plans);
    free(const_cast<uint8_t*>(params->bssid));
    free(params);
}

int scan_trigger(SuppIface* iface, const ScanParams* params) {
    if (iface->scan_work) return -1;
    // The work starts later from a timeout, when the caller's parameters may be gone.
    ScanParams* copy = scan_params_clone(params);
    if (!copy) return -1;
    if (radio_work_add(iface, 0, "scan", 0, scan_work_run, copy) < 0) {
        // A work that could not be queued took no ownership, so the copy is freed here.
        scan_params_free(copy);
        event_msg(iface, MSG_INFO, "CTRL-EVENT-SCAN-FAILED ret=-1");
        return -1;
    }
    // radio_work_add doesn't return the work, so it is looked up. Setting the pointer now makes a
    // second trigger fail even before the scan starts.
    iface->scan_work = radio_work_find(iface, "scan");
    return 0;
}

int scan_abort_running(SuppIface* iface) {
    // A scan of ours is in the driver from the moment it took the request: its start event
    // may still be unread.
    bool ours = iface->own_scan_running || iface->own_scan_requested;
    // A scan work that is still queued has nothing in the driver to abort; it gives 0 and stays
    // queued.
    if ((!iface->scan_work && !iface->p2p_scan_work) || !ours) return 0;
    if (!iface->driver->scan_abort) return -1;
    return iface->driver->scan_abort(iface->drv_priv);
}

int scan_results_update(SuppIface* iface) {
    ScanResults* results = scan_results_get(iface, nullptr, 0);
    if (!results) return -1;
    scan_results_free(results);
    return 0;
}

void scan_results_announce(SuppIface* iface, int own) {
    if (own && iface->last_scan_req == MANUAL_SCAN_REQ && iface->manual_scan_use_id &&
        iface->own_scan_running) {
        // The id goes with one announcement; later ones use the plain form until it is set again.
        iface->manual_scan_use_id = 0;
        event_msg_ctrl(iface, MSG_INFO, "CTRL-EVENT-SCAN-RESULTS id=%u", iface->manual_scan_id);
    } else {
        event_msg_ctrl(iface, MSG_INFO, "CTRL-EVENT-SCAN-RESULTS ");
    }
    notify_scan_results(iface);
    notify_scan_done(iface, 1);
}

void scan_only_results_handler(SuppIface* iface, ScanResults*) {
    scan_results_announce(iface, 1);
    // Finishing merely schedules the next start, so the state below is restored before another
    // work runs.
    if (iface->scan_work) radio_work_finish(iface->scan_work);
    restore_state(iface);
}

void scan_deinit(SuppIface* iface) {
    scan_cancel_delayed_sched_scan(iface);
    // With the timers cancelled, no round can run on an interface that is being torn down.
    scan_request_cancel(iface);
    free(iface->manual_scan_network_ids);
    iface->manual_scan_network_ids = nullptr;
    free(iface->last_scan_bss);
    iface->last_scan_bss = nullptr;
    // The counts go to zero together with the list they describe.
    iface->last_scan_bss_used = iface->last_scan_bss_size = 0;
    free(iface->ssids_from_scan_req);
    iface->ssids_from_scan_req = nullptr;
    iface->num_ssids_from_scan_req = 0;
    scan_mac_rand_disable(iface, MAC_ADDR_RAND_SCAN | MAC_ADDR_RAND_SCHED_SCAN | MAC_ADDR_RAND_PNO);
}

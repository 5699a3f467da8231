// Listen periods as "p2p-listen" radio works: the Listen Probe Response elements and Probe
// Request reporting switched on, then a remain-on-channel period on the Listen frequency;
// the driver's start and end of that period told to the engine, and a long Listen continued
// period after period until its time runs out.
#include "wifi/p2p/p2p_sup_internal.h"
#include "wifi/p2p/p2p_sup_transport.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/p2p/p2p_scan.h"
#include "wifi/p2p/p2p_state.h"
#include "wifi/p2p/p2p_sup_callbacks.h"
#include "wifi/supplicant/radio/offchannel.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/supp_context.h"

#include <new>

namespace {

// What a Listen work carries.
struct ListenWork {
    unsigned int freq;
    unsigned int duration; // ms
    // Owned by the work and released in listen_work_free; null when the engine passed no elements.
    ByteBuffer* probe_resp_ie;
};

// Clears ctx after the release, so a second call on the same work finds null and frees nothing.
void listen_work_free(RadioWork* work) {
    auto* listen = static_cast<ListenWork*>(work->ctx);
    if (listen) bytebuf_free(listen->probe_resp_ie);
    delete listen;
    work->ctx = nullptr;
}

// Ends the running Listen work, if any.
void listen_work_end(SuppIface* iface) {
    P2pSupIface* state = state_of(iface);
    if (!state || !state->listen_work) return;
    RadioWork* work = state->listen_work;
    // The state lets go of the work before radio_work_finish runs, so this Listen no longer counts
    // as running and a new one is not refused because of it.
    state->listen_work = nullptr;
    listen_work_free(work);
    radio_work_finish(work);
}

void listen_work_cb(RadioWork* work, int deinit) {
    SuppIface* iface = work->iface;
    P2pSupIface* state = state_of(iface);
    // On deinit the work is only emptied, not finished; the state's pointer is cleared only if it
    // names this very work.
    if (deinit) {
        if (state && state->listen_work == work) state->listen_work = nullptr;
        listen_work_free(work);
        return;
    }
    auto* listen = static_cast<ListenWork*>(work->ctx);
    const DriverOps* driver = iface->driver;
    // Without P2P state there is nothing to listen for, but the work must still be finished or it
    // would keep its place on the radio.
    if (!state) {
        listen_work_free(work);
        radio_work_finish(work);
        return;
    }
    // Recorded before the driver calls, because listen_work_end on the failure paths below ends
    // only the work the state points to.
    state->listen_work = work;
    if (driver->ap_wps_ies_set)
        driver->ap_wps_ies_set(iface->drv_priv, nullptr, listen->probe_resp_ie, nullptr);
    if (!driver->probe_req_reporting || driver->probe_req_reporting(iface->drv_priv, 1) < 0) {
        listen_work_end(iface);
        return;
    }
    // Set before the driver is asked, since p2psup_roc_started accepts a start only when its
    // frequency equals this one.
    state->pending_listen_freq = listen->freq;
    state->pending_listen_duration = listen->duration;
    if (!driver->remain_on_channel_start ||
        driver->remain_on_channel_start(iface->drv_priv, listen->freq, listen->duration) < 0) {
        state->pending_listen_freq = 0;
        listen_work_end(iface);
        return;
    }
    // Set as soon as the driver accepts the request, so a stop that comes before the start event
    // still cancels the period.
    state->roc_freq = listen->freq;
}

} // namespace

int p2psup_start_listen_cb(void* ctx, unsigned int freq, unsigned int duration,
                           const ByteBuffer* probe_resp_ie) {
    auto* iface = static_cast<SuppIface*>(ctx);
    P2pSupIface* state = p2psup_iface_state(iface);
    // One Listen at a time: the call is refused while a work is running or one is still found on
    // the interface. A return of 0 means the work was accepted, not that listening has begun.
    if (!state || state->listen_work || radio_work_find(iface, P2P_LISTEN_WORK)) return -1;
    auto* listen = new (std::nothrow) ListenWork{freq, duration, nullptr};
    if (!listen) return -1;
    if (probe_resp_ie) {
        // The work keeps its own copy, as its callback may run after the caller's buffer is gone.
        listen->probe_resp_ie = bytebuf_clone(probe_resp_ie);
        if (!listen->probe_resp_ie) {
            delete listen;
            return -1;
        }
    }
    // A rejected work leaves the payload with this function, so both parts are freed here.
    if (radio_work_add(iface, freq, P2P_LISTEN_WORK, 0, listen_work_cb, listen) < 0) {
        bytebuf_free(listen->probe_resp_ie);
        delete listen;
        return -1;
    }
    return 0;
}

void p2psup_stop_listen_cb(void* ctx) {
    auto* iface = static_cast<SuppIface*>(ctx);
    const DriverOps* driver = iface->driver;
    P2pSupIface* state = state_of(iface);
    if (state && (state->roc_freq || state->pending_listen_freq)) {
        if (driver->remain_on_channel_cancel) driver->remain_on_channel_cancel(iface->drv_priv);
        state->roc_freq = 0;
        state->pending_listen_freq = 0;
    }
    if (driver->ap_wps_ies_set) driver->ap_wps_ies_set(iface->drv_priv, nullptr, nullptr, nullptr);
    // Probe Request reporting stays on while p2p_cli_probe is set, because that user of the
    // reports outlives the Listen.
    if (!iface->p2p_cli_probe && driver->probe_req_reporting)
        driver->probe_req_reporting(iface->drv_priv, 0);
    listen_work_end(iface);
}

void p2psup_roc_started(SuppIface* iface, unsigned int freq, unsigned int duration) {
    P2pSupIface* state = state_of(iface);
    // Start events for other frequencies, or with no Listen pending, are ignored; clearing the
    // pending value below makes the engine hear of each period once.
    if (!state || !state->pending_listen_freq || state->pending_listen_freq != freq) return;
    if (iface->global->p2p) p2pcore_listen_started(iface->global->p2p, freq, duration);
    state->pending_listen_freq = 0;
}

void p2psup_roc_ended(SuppIface* iface, unsigned int freq) {
    // Ended first, because the calls below may start the next period and p2psup_start_listen_cb
    // refuses while a work is held.
    listen_work_end(iface);
    if (P2pSupIface* state = state_of(iface)) state->roc_freq = 0;
    SuppGlobal* global = iface->global;
    if (!p2p_enabled(global)) return;
    // Each period costs the full limit. With 12000 ms left and a limit of 5000, the rest goes
    // 7000, 2000, -3000: three periods, then the engine is told to stop.
    if (iface->p2p_long_listen > 0) iface->p2p_long_listen -= int(iface->max_remain_on_chan);
    // A positive result means the engine has gone on to something else, and a pending off-channel
    // frame also goes before the next period.
    if (p2pcore_listen_ended(global->p2p, freq) > 0) return;
    if (offchan_tx_pending(iface)) return;
    if (iface->p2p_long_listen > 0)
        p2psup_listen_start(iface, unsigned(iface->p2p_long_listen));
    else
        p2pcore_stop_listen(global->p2p);
}

int p2psup_listen_start(SuppIface* iface, unsigned int ms) {
    unsigned int limit = iface->max_remain_on_chan;
    // A limit of 0 means no cap; otherwise 12000 ms with a limit of 5000 asks for 5000, and
    // p2psup_roc_ended brings on the rest.
    if (limit && ms > limit) ms = limit;
    return p2pcore_listen(iface->global->p2p, ms);
}

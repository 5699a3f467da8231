// Device discovery as the control commands drive it: find and stop-find, Listen-only with
// its long Listen across the driver's remain-on-channel limit, Extended Listen, Listen
// offload to the driver, the search delay, the client's Presence Request, the group owner's
// Notice of Absence, and the teardown of the interface's discovery state.
#include "wifi/p2p/p2p_sup_internal.h"
#include "wifi/p2p/p2p_sup_transport.h"

#include "wifi/ap/ap_records.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/p2p/p2p_build.h"
#include "wifi/p2p/p2p_channels.h"
#include "wifi/p2p/p2p_discovery.h"
#include "wifi/p2p/p2p_engine.h"
#include "wifi/p2p/p2p_go.h"
#include "wifi/p2p/p2p_rx.h"
#include "wifi/p2p/p2p_scan.h"
#include "wifi/p2p/p2p_state.h"
#include "wifi/p2p/p2p_sup_callbacks.h"
#include "wifi/supplicant/config/supp_config.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/security/wps/wsc_texts.h"

#include <cstring>

namespace {

constexpr int DEFAULT_LISTEN_SECONDS = 3600;

// The timeout is cancelled together with the field, since one left over from an earlier Listen
// would otherwise fire during a later one and zero its length too soon. The removal has to name
// the same callback and contexts that p2psup_listen registers.
void long_listen_clear(SuppIface* iface) {
    eloop_remove_timeouts(p2psup_long_listen_timeout, iface, nullptr);
    iface->p2p_long_listen = 0;
}

// A pending group interface is removed unless it is kept for P2PS.
void pending_group_iface_remove(SuppIface* iface) {
    // An empty name means that no group interface is pending, so a repeated call does nothing.
    if (!iface->pending_interface_name[0] || iface->global->pending_group_iface_for_p2ps) return;
    if (iface->driver->virtual_iface_remove)
        iface->driver->virtual_iface_remove(iface->drv_priv, IfaceKind::P2pGo,
                                            iface->pending_interface_name);
    // The name is cleared only after the driver has been given it. It is forgotten even when the
    // driver has no removal operation or the removal fails, so no second attempt is made.
    iface->pending_interface_name[0] = '\0';
    memset(iface->pending_interface_addr, 0, sizeof iface->pending_interface_addr);
}

// Relies on the order of the WpaState values: Authenticating and every state after it count, so an
// interface that is already fully connected does too.
bool connecting(const SuppIface* iface) {
    return iface->wpa_state >= WpaState::Authenticating;
}

} // namespace

// Runs when the whole requested Listen time is over, as opposed to one remain-on-channel period.
// Zero in p2p_long_listen means that no long Listen is in progress.
void p2psup_long_listen_timeout(void* iface, void*) {
    static_cast<SuppIface*>(iface)->p2p_long_listen = 0;
}

// The part of stopping that p2psup_listen shares. It leaves a pending group interface alone; only
// p2psup_stop_find goes on to remove that.
void p2psup_find_stop_core(SuppIface* iface) {
    p2psup_pending_action_drop(iface);
    long_listen_clear(iface);
    eloop_remove_timeouts(p2psup_join_scan_retry_cb, iface, nullptr);
    if (iface->global->p2p) p2pcore_stop_find(iface->global->p2p);
    // A scan already requested can still deliver its results after the stop, so discovery's
    // handler is swapped for the ignoring one instead of being cleared. A handler that belongs to
    // someone else, such as a join scan, stays in place.
    if (iface->scan_res_handler == p2psup_scan_results_cb)
        iface->scan_res_handler = p2psup_scan_results_ignore_cb;
}

// A pending action and a long Listen are given up even when the find is then refused. It is
// refused while P2P is not enabled or a group is being provisioned.
int p2psup_find(SuppIface* iface, const P2pFindRequest& request) {
    p2psup_pending_action_drop(iface);
    iface->p2p_long_listen = 0;
    SuppGlobal* global = iface->global;
    if (!p2p_enabled(global) || iface->p2p_in_provisioning) return -1;
    if (iface->sched_scanning) scan_sched_cancel(iface);
    const char* seek[P2P_FIND_MAX_SEEK] = {};
    // Hashes beyond P2P_FIND_MAX_SEEK are dropped silently; the array holds pointers into the
    // request, not copies.
    size_t seek_count = request.seek_count < P2P_FIND_MAX_SEEK ? request.seek_count : P2P_FIND_MAX_SEEK;
    for (size_t i = 0; i < seek_count; i++)
        seek[i] = request.seek[i];
    // A zero or negative timeout is passed on as 0. Empty filters go as nullptr, not as pointers
    // to unused request fields.
    return p2pcore_find(global->p2p, unsigned(request.timeout > 0 ? request.timeout : 0),
                        int(request.type), request.dev_type_count,
                        request.dev_type_count ? request.dev_type : nullptr,
                        request.has_dev_id ? request.dev_id : nullptr, request.search_delay,
                        uint8_t(seek_count), seek_count ? seek : nullptr, request.freq);
}

void p2psup_stop_find(SuppIface* iface) {
    p2psup_find_stop_core(iface);
    pending_group_iface_remove(iface);
}

// The configured delay applies only while this interface or another on the same radio is
// connecting or connected. With p2p_search_delay 500, an idle interface beside an associated one
// gets 500, and one on an otherwise idle radio gets 0. A negative setting also gives 0.
unsigned p2psup_search_delay(SuppIface* iface) {
    bool busy = connecting(iface);
    for (SuppIface* other = iface->radio ? iface->radio->ifaces : nullptr; other && !busy;
         other = other->radio_next)
        busy = other != iface && connecting(other);
    int delay = iface->conf->p2p_search_delay;
    return busy && delay > 0 ? unsigned(delay) : 0;
}

int p2psup_listen(SuppIface* iface, int timeout) {
    SuppGlobal* global = iface->global;
    P2pSupIface* state = state_of(iface);
    // The driver and the host must not both run Listen, so this is refused while offload is
    // active. An interface without glue state cannot have offload running.
    if (!p2p_enabled(global) || (state && state->listen_offload_running)) return -1;
    if (iface->sched_scanning) scan_sched_cancel(iface);
    // Must come before the new Listen starts, as it also clears the long Listen state that is set
    // below.
    p2psup_find_stop_core(iface);
    unsigned int seconds = timeout > 0 ? unsigned(timeout) : DEFAULT_LISTEN_SECONDS;
    unsigned int ms = seconds * 1000;
    int result = p2psup_listen_start(iface, ms);
    if (result != 0) return result < 0 ? result : -1;
    // One remain-on-channel cannot cover the request, so the full length is remembered and a timer
    // ends it. With a driver limit of 5000 ms, a timeout of 10 stores 10000 and arms a 10 s timer,
    // while a timeout of 3 needs neither. A limit of 0 is taken as no limit known.
    if (iface->max_remain_on_chan && ms > iface->max_remain_on_chan) {
        iface->p2p_long_listen = int(ms);
        eloop_add_timeout(int(seconds), 0, p2psup_long_listen_timeout, iface, nullptr);
    }
    return 0;
}

int p2psup_ext_listen(SuppIface* iface, int period, int interval) {
    if (!p2p_enabled(iface->global)) return -1;
    if (period < 0 || interval < 0) return -1;
    return p2pcore_set_ext_listen(iface->global->p2p, unsigned(period), unsigned(interval));
}

int p2psup_listen_offload_start(SuppIface* iface, int freq, int period, int interval, int count) {
    P2pSupIface* state = p2psup_iface_state(iface);
    if (!state) return -1;
    // Already running counts as success; the new frequency and timing are not applied.
    if (state->listen_offload_running) return 0;
    P2pEngine* engine = iface->global->p2p;
    const DriverOps* driver = iface->driver;
    if (!engine || !iface->drv_flags.has(DriverFlag::P2pListenOffload) ||
        !driver->p2p_listen_offload_start || freq <= 0 || period < 0 || interval < 0 || count < 0 ||
        !p2pcore_supported_freq(engine, unsigned(freq)))
        return -1;
    const SuppConfig* conf = iface->conf;
    // The configured count is brought into 0..MAX_SEC_DEVICE_TYPES before it sizes the buffer and
    // bounds the copy. Two secondary types give room for three entries, the primary one first.
    size_t secondary = conf->num_sec_device_types > 0 ? size_t(conf->num_sec_device_types) : 0;
    if (secondary > MAX_SEC_DEVICE_TYPES) secondary = MAX_SEC_DEVICE_TYPES;
    ByteBufferPtr types(bytebuf_new(WSC_DEV_TYPE_LEN * (1 + secondary)));
    if (!types) return -1;
    bytebuf_put(types.get(), conf->device_type, WSC_DEV_TYPE_LEN);
    for (size_t i = 0; i < secondary; i++)
        bytebuf_put(types.get(), conf->sec_device_type[i], WSC_DEV_TYPE_LEN);
    ByteBufferPtr ies(p2pcore_probe_resp_ies(engine, nullptr, 0));
    if (!ies) return -1;
    if (driver->p2p_listen_offload_start(iface->drv_priv, unsigned(freq), unsigned(period),
                                         unsigned(interval), unsigned(count), types.get(),
                                         ies.get()) < 0)
        return -1;
    // Set only once the driver has accepted, so a failed start leaves the host's own Listen
    // running and usable. That Listen is stopped last, when the driver has taken over.
    state->listen_offload_running = 1;
    p2psup_stop_listen_cb(iface);
    return 0;
}

int p2psup_listen_offload_stop(SuppIface* iface) {
    P2pSupIface* state = state_of(iface);
    if (!state || !state->listen_offload_running) return 0;
    if (!iface->driver->p2p_listen_offload_stop) return -1;
    int result = iface->driver->p2p_listen_offload_stop(iface->drv_priv);
    // Cleared whatever the driver answered, so a failed stop does not block p2psup_listen from
    // then on; the caller still gets the driver's result. Without a stop operation the flag stays
    // set.
    state->listen_offload_running = 0;
    return result;
}

// For a stop that has already happened in the driver: only the flag is brought in line, and the
// driver is not called.
void p2psup_listen_offload_stopped(SuppIface* iface) {
    if (P2pSupIface* state = state_of(iface)) state->listen_offload_running = 0;
}

int p2psup_presence_req(SuppIface* iface, int duration1, int interval1, int duration2,
                        int interval2) {
    SuppGlobal* global = iface->global;
    if (!p2p_enabled(global) || iface->wpa_state < WpaState::Associated) return -1;
    const NetworkBlock* network = iface->current_ssid;
    // Only a client of a group asks for presence, hence the check for an infrastructure network; a
    // group owner's own network is refused.
    if (!network || network->mode != NETWORK_MODE_INFRA) return -1;
    // The state is obtained before sending, so that running out of memory cannot leave a request
    // on its way with no record that a response is awaited.
    P2pSupIface* state = p2psup_iface_state(iface);
    if (!state) return -1;
    if (p2pcore_presence_req_send(global->p2p, iface->bssid, iface->own_addr, iface->assoc_freq,
                                  uint32_t(duration1), uint32_t(interval1), uint32_t(duration2),
                                  uint32_t(interval2)) < 0)
        return -1;
    state->presence_resp_awaited = 1;
    return 0;
}

// Works on the first BSS of the interface's access point, and fails when no access point is
// running.
int p2psup_set_noa(SuppIface* iface, int count, int start, int duration) {
    ApInterface* ap = iface->ap_iface;
    if (!ap || !ap->num_bss || !ap->bss[0]) return -1;
    return p2pgo_ap_set_noa(ap->bss[0], uint8_t(count), start, duration);
}

// Timers, queued scan work and the results handler all refer to the interface, so they are removed
// before it goes away.
void p2psup_transport_deinit(SuppIface* iface) {
    long_listen_clear(iface);
    eloop_remove_timeouts(p2psup_send_action_wait_cb, iface, nullptr);
    radio_work_remove_all(iface, P2P_SCAN_WORK, 0);
    // Both handlers are checked because p2psup_find_stop_core may have swapped one for the other.
    // Here the pointer is cleared outright, unlike on a stop, and a foreign handler is again left
    // alone.
    if (iface->scan_res_handler == p2psup_scan_results_cb ||
        iface->scan_res_handler == p2psup_scan_results_ignore_cb)
        iface->scan_res_handler = nullptr;
}

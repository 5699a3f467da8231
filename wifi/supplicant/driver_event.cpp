// Driver events: the routing of each code, and the scan, scheduled-scan and signal events.
// An event_observer, while one is set, takes every event in the dispatcher's place.
#include "wifi/supplicant/driver_event.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/drivers/driver_report.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/supplicant/ap_mode/ap_mode.h"
#include "wifi/supplicant/conn/assoc_events.h"
#include "wifi/supplicant/p2p_hooks.h"
#include "wifi/supplicant/scan/bgscan.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/scan/net_selection.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/supplicant/supp_iface.h"
#include "wifi/supplicant/wps/wsc_sta_start.h"

#include <cstring>

namespace {

using Event = DriverEvent;

// A station's arrival, departure and EAPOL frames belong to the access point the interface
// runs, not to the station side.
bool station_event_of_access_point(DriverEvent event) {
    // Only these four codes are diverted. Others, such as AUTH or ASSOC_REJECT, go on to the
    // switch even while an access point runs.
    return event == DriverEvent::ASSOC || event == DriverEvent::DISASSOC ||
           event == DriverEvent::DEAUTH || event == DriverEvent::EAPOL_RX;
}

// The observer and its context are set together by supp_driver_event_observer_set, and both entry
// points test the function before anything else.
SuppDriverEventObserver event_observer = nullptr;
void* observer_context = nullptr;

void global_event(void* global, DriverEvent event, DriverEventData* data) {
    supp_driver_event_global(static_cast<SuppGlobal*>(global), event, data);
}

// The receiver is registered by address, so the table has static storage and outlives the call.
const DriverEventReceiver RECEIVER = {supp_driver_event, global_event};

// The result of supp_scan_results_event steers the rest. 2 ends the handling at once with the
// running flags untouched; 0 also offers the results to the other interfaces on the same radio;
// other values skip that sharing but still clear the flags and start waiting radio work.
void scan_results(SuppIface* iface, DriverEventData* data) {
    const driver_event::ScanInfo* info = data ? &data->scan_info : nullptr;
    SharedRadio* radio = iface->radio;
    // allowed_while_disabled lets SCAN_RESULTS through so that this cleanup runs. Without it a
    // scan that ended after the interface went down would still count as running.
    if (iface->wpa_state == WpaState::InterfaceDisabled) {
        iface->scan_res_handler = nullptr;
        iface->own_scan_running = 0;
        if (radio) radio->external_scan_running = 0;
        iface->last_scan_req = NORMAL_SCAN_REQ;
        return;
    }
    int result = supp_scan_results_event(iface, info, 1);
    if (result == 2) return;
    if (result == 0 && radio) {
        for (SuppIface* other = radio->ifaces; other; other = other->radio_next)
            if (other != iface) supp_scan_results_event(other, info, 0);
    }
    // A report without a record counts as the end of the interface's own scan. The two flags are
    // cleared independently, so one report can clear both.
    if (!info || !info->external_scan) iface->own_scan_running = 0;
    if (info && info->nl_scan_event && radio) radio->external_scan_running = 0;
    // The kick comes after the flags are cleared, so work started by it no longer sees the
    // finished scan as running.
    radio_work_kick(iface);
}

void scan_started(SuppIface* iface, DriverEventData* data) {
    bool external = data && data->scan_info.external_scan;
    // A pending own request claims the report even when the driver marks it external, and is used
    // up by it. A missing record counts as not external.
    if (iface->own_scan_requested || !external) {
        iface->own_scan_requested = 0;
        iface->own_scan_running = 1;
        // The id is added only to a manual scan that was given one, as in "CTRL-EVENT-SCAN-STARTED
        // id=7".
        if (iface->last_scan_req == MANUAL_SCAN_REQ && iface->manual_scan_use_id)
            event_msg_ctrl(iface, MSG_INFO, "CTRL-EVENT-SCAN-STARTED id=%u", iface->manual_scan_id);
        else
            event_msg_ctrl(iface, MSG_INFO, "CTRL-EVENT-SCAN-STARTED ");
        return;
    }
    if (iface->radio) iface->radio->external_scan_running = 1;
    event_msg_ctrl(iface, MSG_INFO, "CTRL-EVENT-SCAN-STARTED ");
}

void sched_scan_stopped(SuppIface* iface) {
    iface->sched_scanning = 0;
    // This is read before the scanning state is reset on the next line; afterwards it could not be
    // told that a scan request had been waiting.
    bool waiting = iface->scanning && scan_request_pending(iface);
    supp_scanning_set(iface, 0);
    if (iface->wpa_state == WpaState::InterfaceDisabled) return;
    // The scheduled scan ended without having been asked to while the interface still looks for a
    // network, so an ordinary scan takes over and the follow-ups below are skipped.
    if (!iface->sched_scan_stop_req && iface->wpa_state == WpaState::Scanning) {
        scan_request(iface, 1, 0);
        return;
    }
    iface->sched_scan_stop_req = 0;
    // At most one follow-up starts, in this order: the next scheduled scan after a timeout, then a
    // pending PNO scan, then the scan request that was waiting.
    if (iface->sched_scan_timed_out) {
        sched_scan_run(iface);
    } else if (iface->pno_sched_pending) {
        iface->pno_sched_pending = 0;
        pno_start(iface);
    } else if (waiting) {
        scan_request(iface, 0, 0);
    }
}

void signal_change(SuppIface* iface, DriverEventData* data) {
    if (!data) return;
    const SignalInfo& signal = data->signal_change;
    event_msg(iface, MSG_INFO, "CTRL-EVENT-SIGNAL-CHANGE above=%d signal=%d noise=%d txrate=%d",
              signal.above_threshold, signal.current_signal, signal.current_noise,
              signal.current_txrate);
    // Only a negative value is taken over as the level: -60 is stored, while 0 or more leaves the
    // old level in place. The background scan below is told of the change either way.
    if (iface->current_bss && signal.current_signal < 0)
        iface->current_bss->level = signal.current_signal;
    bgscan_signal_change(iface, signal.above_threshold, signal.current_signal,
                         signal.current_noise, signal.current_txrate);
}

void p2p_lo_stop(SuppIface* iface, DriverEventData* data) {
    supp_p2p().listen_offload_stopped(iface);
    event_msg(iface, MSG_INFO,
              "P2P-LISTEN-OFFLOAD-STOPPED P2P-LISTEN-OFFLOAD-STOP-REASON reason=%d",
              data ? data->p2p_lo_stop.reason_code : 0);
}

// SCAN_RESULTS and SCHED_SCAN_STOPPED are let through because their handlers have a branch for the
// disabled state that only resets scan bookkeeping.
bool allowed_while_disabled(Event event) {
    return event == Event::INTERFACE_ENABLED || event == Event::SCAN_RESULTS ||
           event == Event::INTERFACE_STATUS || event == Event::SCHED_SCAN_STOPPED;
}

} // namespace

void supp_driver_event_receive() {
    driver_report_set_receiver(&RECEIVER);
}

// The context is dropped together with the function, so no pointer to an ended observer's data is
// kept. Registering the receiver again on each call only sets the same table.
void supp_driver_event_observer_set(SuppDriverEventObserver function, void* context) {
    event_observer = function;
    observer_context = function ? context : nullptr;
    supp_driver_event_receive();
}

// The order of the checks matters. An observer gets the event even when ctx is null, the access
// point takes its station events before the disabled state is looked at, and only what remains
// reaches the switch.
void supp_driver_event(void* ctx, DriverEvent event, DriverEventData* data) {
    if (event_observer) {
        event_observer(observer_context, ctx, DriverEventScope::Interface, event, data);
        return;
    }
    auto* iface = static_cast<SuppIface*>(ctx);
    if (!iface) return; // a back-end opened without an interface has no one to tell
    if (iface->ap_iface && station_event_of_access_point(event)) {
        apmode_driver_event(iface, event, data);
        return;
    }
    if (iface->wpa_state == WpaState::InterfaceDisabled && !allowed_while_disabled(event)) return;
    int code = int(event);
    // A case that handles its event returns; one that breaks reaches the message after the switch,
    // as does a code with no case at all, since there is no default.
    switch (event) {
    case Event::ASSOC:
        return supp_event_assoc(iface, data);
    case Event::DISASSOC:
        return supp_event_disassoc(iface, data);
    case Event::MICHAEL_MIC_FAILURE:
        return supp_event_michael_mic_failure(iface, data);
    case Event::SCAN_RESULTS:
        return scan_results(iface, data);
    case Event::ASSOCINFO:
        if (data) supp_event_associnfo(iface, data);
        return;
    case Event::INTERFACE_STATUS:
        return supp_event_interface_status(iface, data);
    case Event::PMKID_CANDIDATE:
        return supp_event_pmkid_candidate(iface, data);
    case Event::AUTH:
        return supp_event_auth(iface, data);
    case Event::DEAUTH:
        return supp_event_deauth(iface, data);
    case Event::ASSOC_REJECT:
        return supp_event_assoc_reject(iface, data);
    case Event::AUTH_TIMED_OUT:
        return supp_event_auth_timed_out(iface, data);
    case Event::ASSOC_TIMED_OUT:
        return supp_event_assoc_timed_out(iface, data);
    case Event::WPS_BUTTON_PUSHED:
        wsc_sta_start_pushbutton(iface, nullptr, WscP2pGroup::No);
        return;
    case Event::TX_STATUS:
        return supp_event_tx_status(iface, data);
    case Event::RX_MGMT:
        return supp_event_rx_mgmt(iface, data);
    // Start and end share one handler, told apart by the last argument: 0 for the start of the
    // period, 1 for its end.
    case Event::REMAIN_ON_CHANNEL:
        return supp_event_remain_on_channel(iface, data, 0);
    case Event::CANCEL_REMAIN_ON_CHANNEL:
        return supp_event_remain_on_channel(iface, data, 1);
    case Event::RX_PROBE_REQ:
        return supp_event_rx_probe_req(iface, data);
    case Event::EAPOL_RX:
        return supp_event_eapol_rx(iface, data);
    case Event::SIGNAL_CHANGE:
        return signal_change(iface, data);
    case Event::INTERFACE_ENABLED:
        return supp_event_interface_enabled(iface);
    case Event::INTERFACE_DISABLED:
        return supp_event_interface_disabled(iface);
    case Event::CHANNEL_LIST_CHANGED:
        return supp_event_channel_list_changed(iface, data);
    case Event::INTERFACE_UNAVAILABLE:
        return supp_p2p().iface_unavailable(iface);
    case Event::BEST_CHANNEL:
        return supp_event_best_channel(iface, data);
    case Event::DRIVER_GTK_REKEY:
        return supp_event_driver_gtk_rekey(iface, data);
    case Event::SCHED_SCAN_STOPPED:
        return sched_scan_stopped(iface);
    case Event::CH_SWITCH:
        return supp_event_ch_switch(iface, data);
    case Event::SCAN_STARTED:
        return scan_started(iface, data);
    case Event::AVOID_FREQUENCIES:
        return supp_event_avoid_frequencies(iface, data);
    case Event::P2P_LO_STOP:
        return p2p_lo_stop(iface, data);
    // These are handed on without testing for an access point here; supp_event_ap_forward decides
    // that for each code.
    case Event::RX_FROM_UNKNOWN:
    case Event::STATION_LOW_ACK:
    case Event::DRIVER_CLIENT_POLL_OK:
    case Event::EAPOL_TX_STATUS:
    case Event::CONNECT_FAILED_REASON:
    case Event::DFS_RADAR_DETECTED:
    case Event::DFS_CAC_FINISHED:
    case Event::DFS_CAC_ABORTED:
    case Event::DFS_NOP_FINISHED:
    case Event::DFS_CAC_STARTED:
    case Event::SURVEY:
        return supp_event_ap_forward(iface, event, data);
    // These codes are dropped silently, while the group below is reported as unknown.
    case Event::UNPROT_DEAUTH:
    case Event::UNPROT_DISASSOC:
    case Event::IBSS_PEER_LOST:
    case Event::NEW_PEER_CANDIDATE:
    case Event::ACS_CHANNEL_SELECTED:
        return;
    case Event::STKSTART:
    case Event::TDLS:
    case Event::FT_RESPONSE:
    case Event::IBSS_RSN_START:
    case Event::NEW_STA:
    case Event::WNM:
        break;
    }
    event_msg(iface, MSG_INFO, "Unknown event %d", code);
}

void supp_driver_event_global(SuppGlobal* global, DriverEvent event, DriverEventData* data) {
    if (event_observer) {
        event_observer(observer_context, global, DriverEventScope::Global, event, data);
        return;
    }
    if (!global || event != DriverEvent::INTERFACE_STATUS || !data) return;
    // The array is one byte longer than the record's field and zeroed, so a name that fills the
    // whole field is still terminated for the lookup.
    char name[sizeof data->interface_status.ifname + 1] = {};
    memcpy(name, data->interface_status.ifname, sizeof data->interface_status.ifname);
    SuppIface* iface = supp_iface_by_name(global, name);
    if (!iface) return;
    // A name can pass to another interface, so the index has to match as well. A driver that
    // cannot tell its index is matched by name alone.
    if (iface->driver->query_ifindex &&
        iface->driver->query_ifindex(iface->drv_priv) != data->interface_status.ifindex)
        return;
    // From here the event takes the same path as one reported on the interface itself, including
    // the checks for the disabled state.
    supp_driver_event(iface, event, data);
}

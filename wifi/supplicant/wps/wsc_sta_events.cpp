// WPS on the station: the context's events as control-interface events (level 3), and what
// a success or failure arms.
#include "wifi/supplicant/wps/wsc_sta_internal.h"

#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/security/wps/wsc_common.h"
#include "wifi/security/wps/wsc_method_texts.h"
#include "wifi/supplicant/ap_mode/ap_mode.h"
#include "wifi/supplicant/conn/network_control.h"
#include "wifi/supplicant/p2p_hooks.h"
#include "wifi/supplicant/supp_context.h"

namespace {

constexpr uint16_t CONFIG_ERROR_MULTIPLE_PBC = 12;
constexpr int CLEAR_MICROSECONDS = 100000;

// The event on the interface and, when it has a different parent, there too.
template <typename... Args> void to_both(SuppIface* iface, const char* format, Args... args) {
    // With a parent, the arguments are formatted twice, so they are passed on as plain copies.
    event_msg_ctrl(iface, MSG_INFO, format, args...);
    if (iface->parent && iface->parent != iface) event_msg_ctrl(iface->parent, MSG_INFO, format, args...);
}

void on_m2d(SuppIface* iface, const WscEventData& data) {
    to_both(iface, "WPS-M2D dev_password_id=%d config_error=%d", int(data.m2d.dev_password_id),
            int(data.m2d.config_error));
    // The zero timeout runs the overlap handler from the event loop, after this callback has
    // returned, and not in the middle of the WPS exchange.
    if (data.m2d.config_error == CONFIG_ERROR_MULTIPLE_PBC)
        eloop_add_timeout(0, 0, supp_p2p().pbc_overlap_cb, iface, nullptr);
}

void on_fail(SuppIface* iface, const WscEventData& data) {
    const auto& fail = data.fail;
    // Only indications 1 to 3 are reported with a reason and its text; 0 or 4, for example, gives
    // the short form.
    if (fail.error_indication >= 1 && fail.error_indication <= 3)
        to_both(iface, "WPS-FAIL msg=%d config_error=%d reason=%d (%s)", fail.msg,
                int(fail.config_error), int(fail.error_indication),
                wsc_error_indication_text(fail.error_indication));
    else
        to_both(iface, "WPS-FAIL msg=%d config_error=%d", fail.msg, int(fail.config_error));
    // Clearing removes the WPS network, so it waits 100 ms and runs from the event loop instead of
    // inside this callback. Removing the old timer first leaves one pending clear when failures
    // repeat, counted from the latest.
    eloop_remove_timeouts(wsc_sta_clear_timeout, iface, nullptr);
    eloop_add_timeout(0, CLEAR_MICROSECONDS, wsc_sta_clear_timeout, iface, nullptr);
    supp_p2p().wps_failed(iface);
}

void on_success(SuppIface* iface) {
    event_msg_ctrl(iface, MSG_INFO, "WPS-SUCCESS ");
    // wsc_sta_eapol_done reads this flag to tell success from failure, and wsc_sta_reassociate
    // resets it for the next run.
    iface->wps_success = 1;
    if (iface->current_ssid) supp_network_reenable(iface, iface->current_ssid, 0);
    iface->extra_blacklist_count = 0;
    // The networks disabled for the run stay off for another 10 seconds, so they do not compete at
    // once with the network just obtained. A repeated success restarts the wait.
    eloop_remove_timeouts(wsc_sta_reenable_timeout, iface, nullptr);
    eloop_add_timeout(WSC_REENABLE_SECONDS, 0, wsc_sta_reenable_timeout, iface, nullptr);
    supp_p2p().wps_success(iface, iface->bssid, 0);
}

} // namespace

// data must be valid for the M2D, fail and password failure events; the others do not read it.
void wsc_sta_event(void* context, WscEvent event, const WscEventData* data) {
    auto* iface = static_cast<SuppIface*>(context);
    switch (event) {
    case WSC_EV_M2D:
        on_m2d(iface, *data);
        break;
    case WSC_EV_FAIL:
        on_fail(iface, *data);
        break;
    case WSC_EV_SUCCESS:
        on_success(iface);
        break;
    case WSC_EV_PWD_AUTH_FAIL:
        // This matters only while the interface runs an access point, and only for a failure
        // marked as the enrollee's.
        if (iface->ap_iface && data->pwd_auth_fail.enrollee) apmode_ap_pin_auth_failed(iface);
        break;
    case WSC_EV_PBC_ACTIVE:
        event_msg_ctrl(iface, MSG_INFO, "WPS-PBC-ACTIVE ");
        break;
    case WSC_EV_PBC_DISABLE:
        event_msg_ctrl(iface, MSG_INFO, "WPS-PBC-DISABLE ");
        break;
    default:
        break;
    }
}

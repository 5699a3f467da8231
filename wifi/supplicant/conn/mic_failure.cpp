// Michael MIC failures of TKIP: each is reported to the access point; two within 60 seconds
// start the countermeasures (the access point is blacklisted, the interface deauthenticates
// and stays away for 60 seconds).
#include "wifi/supplicant/conn/assoc_events.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/supplicant/conn/assoc.h"
#include "wifi/supplicant/conn/blacklist.h"
#include "wifi/supplicant/driver_event.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"

namespace {

constexpr int64_t COUNTERMEASURES_WINDOW_SECONDS = 60;
constexpr int TKIP_COUNTERMEASURES_SECONDS = 60;
constexpr unsigned REPORT_PAUSE_US = 10000;
constexpr uint16_t REASON_MICHAEL_MIC_FAILURE = 14;

// True when the previous failure lies at most 60 seconds back (60.000000 s counts).
bool within_window(const SuppIface* iface, const OsTime& now) {
    const OsTime& last = iface->last_michael_mic_error;
    if (!last.sec && !last.usec) return false;
    OsTime gap = os_time_diff(now, last);
    return gap.sec < COUNTERMEASURES_WINDOW_SECONDS ||
           (gap.sec == COUNTERMEASURES_WINDOW_SECONDS && gap.usec == 0);
}

} // namespace

void supp_event_michael_mic_failure(SuppIface* iface, DriverEventData* data) {
    event_msg(iface, MSG_WARNING, "Michael MIC failure detected");
    int pairwise = data ? data->michael_mic_failure.unicast : 0;
    OsTime now;
    os_clock_now(&now);
    wpa_keysm_send_key_request(iface->wpa, 1, pairwise);
    if (within_window(iface, now)) {
        iface->countermeasures = 1;
        blacklist_add(iface, iface->bssid);
        event_msg(iface, MSG_WARNING, "TKIP countermeasures started");
        // Lets the report leave before the keys go.
        os_pause(0, REPORT_PAUSE_US);
        if (iface->driver->tkip_countermeasures)
            iface->driver->tkip_countermeasures(iface->drv_priv, 1);
        supp_deauthenticate(iface, REASON_MICHAEL_MIC_FAILURE);
        eloop_remove_timeouts(tkip_countermeasures_stop, iface, nullptr);
        eloop_add_timeout(TKIP_COUNTERMEASURES_SECONDS, 0, tkip_countermeasures_stop, iface, nullptr);
    }
    iface->last_michael_mic_error = now;
    iface->michael_mic_failures++;
}

void tkip_countermeasures_stop(void* context, void*) {
    auto* iface = static_cast<SuppIface*>(context);
    if (!iface->countermeasures) return;
    iface->countermeasures = 0;
    if (iface->driver->tkip_countermeasures)
        iface->driver->tkip_countermeasures(iface->drv_priv, 0);
    event_msg(iface, MSG_INFO, "WPA: TKIP countermeasures stopped");
    scan_sched_cancel(iface);
    scan_request(iface, 0, 0);
}

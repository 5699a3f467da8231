// TKIP countermeasures: a second Michael MIC failure within 60 seconds deauthenticates every
// station of the BSS and refuses new ones for 60 seconds.
#include "wifi/ap/sta/ap_sta.h"

#include "wifi/ap/auth/wpa_auth.h"
#include "wifi/ap/drv/ap_drv.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"

namespace {

constexpr unsigned int COUNTERMEASURES_SECONDS = 60;

// True when b lies more than 60 seconds after a (60.000000 s exactly is not more).
bool more_than_a_minute(const OsTime& a, const OsTime& b) {
    OsTime diff = os_time_diff(b, a);
    return diff.sec > 60 || (diff.sec == 60 && diff.usec > 0);
}

// The flag and the driver setting go in before the stations are removed, so the block is already
// active when the first one is deauthenticated.
void countermeasures_start(ApBss* bss) {
    ap_event_log(bss, nullptr, AP_LOG_IEEE80211, AP_LEVEL_INFO, "TKIP countermeasures initiated");
    wpa_auth_countermeasures_count(bss->wpa_auth);
    bss->tkip_countermeasures = 1;
    apdrv_set_countermeasures(bss, 1);
    wpa_auth_gtk_rekey_now(bss->wpa_auth);
    // Dropping a pending stop first gives a restart its full 60 seconds; otherwise the older timer
    // would end the block early.
    eloop_remove_timeouts(aptkip_countermeasures_stop, bss, nullptr);
    eloop_add_timeout(COUNTERMEASURES_SECONDS, 0, aptkip_countermeasures_stop, bss, nullptr);
    // Takes the list head on each pass, so the loop ends only because apsta_free unlinks the
    // station; sta must not be used after that call.
    while (ApStation* sta = bss->sta_list) {
        sta->acct_terminate_cause = ACCT_CAUSE_ADMIN_RESET;
        if (sta->flags & STA_AUTH)
            apmlme_deauthenticate_indication(bss, sta, AP_REASON_MICHAEL_MIC_FAILURE);
        apdrv_sta_deauth(bss, sta->addr, AP_REASON_MICHAEL_MIC_FAILURE);
        apsta_free(bss, sta);
    }
}

} // namespace

void aptkip_countermeasures_stop(void* context, void*) {
    auto* bss = static_cast<ApBss*>(context);
    bss->tkip_countermeasures = 0;
    apdrv_set_countermeasures(bss, 0);
    ap_event_log(bss, nullptr, AP_LOG_IEEE80211, AP_LEVEL_INFO, "TKIP countermeasures ended");
}

// Returns 1 when this failure started countermeasures, else 0. A local report for an unknown
// station is dropped without being counted.
int aptkip_mic_failure(ApBss* bss, const uint8_t* addr, int local) {
    if (local && addr) {
        if (!apsta_find(bss, addr)) return 0;
        wpa_auth_local_mic_failure(bss->wpa_auth, addr);
        ap_event_log(bss, addr, AP_LOG_IEEE80211, AP_LEVEL_INFO,
                     "Michael MIC failure detected in received frame");
        apmlme_michaelmicfailure_indication(bss, addr);
    }
    OsTime now;
    os_clock_now(&now);
    int started = 0;
    // Failures at 100 s and 130 s start countermeasures; at 100 s and 161 s the count merely
    // restarts at 1.
    if (bss->michael_mic_failures == 0 || more_than_a_minute(bss->michael_mic_failure, now)) {
        bss->michael_mic_failures = 1;
    } else if (++bss->michael_mic_failures > 1) {
        countermeasures_start(bss);
        started = 1;
    }
    // Stored for each counted failure, so the window runs from the latest one, not the first.
    bss->michael_mic_failure = now;
    return started;
}

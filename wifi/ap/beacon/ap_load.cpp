// The BSS-load timer: every update period the channel utilization is read from the driver's
// survey and the Beacon rebuilt with it.
#include "wifi/ap/beacon/ap_beacon.h"

#include "wifi/ap/drv/ap_drv.h"
#include "wifi/helpers/eloop.h"

namespace {

// The period T (ms, one time unit taken as a millisecond) in real time: whole seconds of
// T x 1.024 ms, and the microseconds of its remainder.
int arm(ApBss* bss) {
    unsigned int period = bss->bss_load_update_timeout;
    unsigned int seconds = (period / 1000) * 1024 / 1000;
    unsigned int microseconds = (period % 1000) * 1024;
    return eloop_add_timeout(seconds, microseconds, apload_timer, bss, nullptr);
}

} // namespace

void apload_timer(void* context, void*) {
    auto* bss = static_cast<ApBss*>(context);
    if (!bss->beacon_set_done || !(bss->flags & AP_BSS_STARTED)) return;
    // Without survey data the utilization cannot change: the timer is not re-armed.
    if (apdrv_get_survey(bss, unsigned(bss->iface->freq)) < 0) return;
    apbeacon_update(bss);
    arm(bss);
}

int apload_init(ApBss* bss) {
    unsigned int period = unsigned(bss->conf->bss_load_update_period) * bss->iconf->beacon_int;
    if (period == 0) return -1;
    bss->bss_load_update_timeout = period;
    eloop_remove_timeouts(apload_timer, bss, nullptr);
    return arm(bss);
}

void apload_deinit(ApBss* bss) {
    eloop_remove_timeouts(apload_timer, bss, nullptr);
}

// Scanning until it lands: a scan round is scheduled as it will be, and runs nothing.
#include "wifi/supplicant/scan/scan.h"

#include "wifi/drivers/driver_records.h"
#include "wifi/helpers/eloop.h"

void scan_request(SuppIface* iface, int seconds, int microseconds) {
    if (seconds < 0) seconds = 0;
    if (microseconds < 0) microseconds = 0;
    if (eloop_shorten_timeout(unsigned(seconds), unsigned(microseconds), scan_round_timeout, iface,
                              nullptr) >= 0)
        return;
    eloop_add_timeout(unsigned(seconds), unsigned(microseconds), scan_round_timeout, iface,
                      nullptr);
}

void scan_request_cancel(SuppIface* iface) {
    eloop_remove_timeouts(scan_round_timeout, iface, nullptr);
}

void scan_round_timeout(void*, void*) {}

int scan_delayed_sched_scan(SuppIface*, int, int) {
    return -1;
}

void scan_cancel_delayed_sched_scan(SuppIface*) {}

void scan_sched_cancel(SuppIface*) {}

void scan_sched_reset(SuppIface*) {}

int scan_abort_running(SuppIface*) {
    return 0;
}

int scan_results_update(SuppIface*) {
    return -1;
}

int scan_trigger(SuppIface*, const ScanParams*) {
    return -1;
}

void scan_interval_set(SuppIface*, int) {}

void scan_sched_plans_install(SuppIface*) {}

void scan_default_ies_install(SuppIface*) {}

int pno_start(SuppIface*) {
    return -1;
}

int pno_stop(SuppIface*) {
    return 0;
}

void scan_deinit(SuppIface*) {}

// Background scanning: the module table and the "simple" module.
#include "wifi/supplicant/scan/bgscan.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Runs one scan module per interface and hands it scan results and signal changes through its hook
// table. The simple module turns on a single event-loop timer: the timer triggers a scan, the
// arriving results arm it again, and a signal crossing switches between the two intervals. A count
// of short scans limits how long a weak signal can hold the short interval. Results and crossings
// are ignored until bgscan_init has stored both module and state in the interface.
constexpr int DEFAULT_INTERVAL = 30;
constexpr int HYSTERESIS_DB = 4;
constexpr int SOON_AFTER_LONG_SECONDS = 1;
constexpr int SOON_AFTER_SHORT_SECONDS = 10;

BgscanSimpleState* bgscan_state(void* state) {
    return static_cast<BgscanSimpleState*>(state);
}

// Cancels before adding, so at most one timer is pending for a state; zero seconds leaves the scan
// to the event loop.
void rearm(BgscanSimpleState* state, int seconds) {
    eloop_remove_timeouts(bgscan_simple_timeout, state, nullptr);
    eloop_add_timeout(unsigned(seconds), 0, bgscan_simple_timeout, state, nullptr);
}

// Seconds since the last background scan (whole seconds, as the clock's difference).
OsTime since_last(const BgscanSimpleState* state) {
    OsTime now;
    os_clock_now(&now);
    return os_time_diff(now, state->last_bgscan);
}

// More than the seconds since the last scan.
bool older_than(const BgscanSimpleState* state, int seconds) {
    OsTime age = since_last(state);
    return age.sec > seconds || (age.sec == seconds && age.usec > 0);
}

// atoi stops at each colon, so "30:-65:300" gives 30, -65 and 300; a missing or non-positive
// interval becomes 30 s. The state keeps the network pointer and the timer reads it, so the module
// must be stopped before the network goes away.
void* simple_init(SuppIface* iface, const char* params, NetworkBlock* network) {
    int short_interval = atoi(params);
    int threshold = 0;
    int long_interval = 0;
    if (const char* colon = strchr(params, ':')) {
        threshold = atoi(colon + 1);
        const char* second = strchr(colon + 1, ':');
        if (!second) return nullptr;
        long_interval = atoi(second + 1);
    }
    if (short_interval < 1) short_interval = DEFAULT_INTERVAL;
    if (long_interval < 1) long_interval = DEFAULT_INTERVAL;
    auto* state = new (std::nothrow) BgscanSimpleState();
    if (!state) return nullptr;
    state->iface = iface;
    state->network = network;
    state->short_interval = short_interval;
    state->long_interval = long_interval;
    state->signal_threshold = threshold;
    // A driver that cannot watch the signal leaves the module scanning at its intervals.
    if (threshold && iface->driver->signal_threshold_watch)
        iface->driver->signal_threshold_watch(iface->drv_priv, threshold, HYSTERESIS_DB);
    // 300 / 30 + 1 gives 11 short scans; the defaults above keep the divisor at 1 or more.
    state->max_short_scans = long_interval / short_interval + 1;
    state->scan_interval = short_interval;
    if (threshold && iface->driver->signal_query) {
        SignalInfo signal{};
        if (iface->driver->signal_query(iface->drv_priv, &signal) == 0 &&
            signal.current_signal >= threshold)
            state->scan_interval = long_interval;
    }
    rearm(state, state->scan_interval);
    os_clock_now(&state->last_bgscan);
    return state;
}

void simple_deinit(void* context) {
    BgscanSimpleState* state = bgscan_state(context);
    // The timer holds a pointer to the state, so it has to go before the delete.
    eloop_remove_timeouts(bgscan_simple_timeout, state, nullptr);
    SuppIface* iface = state->iface;
    if (state->signal_threshold && iface->driver->signal_threshold_watch)
        iface->driver->signal_threshold_watch(iface->drv_priv, 0, 0);
    delete state;
}

int simple_scan_results(void* context, ScanResults*) {
    BgscanSimpleState* state = bgscan_state(context);
    // The wait starts anew when results arrive, because a timer run that triggered its scan does
    // not arm itself again.
    rearm(state, state->scan_interval);
    return 0;
}

void simple_beacon_loss(void*) {}

void simple_signal_change(void* context, int above, int, int, int) {
    BgscanSimpleState* state = bgscan_state(context);
    if (state->short_interval == state->long_interval || !state->signal_threshold) return;
    if (state->scan_interval == state->long_interval && !above) {
        state->scan_interval = state->short_interval;
        // Scans at once, unless the last scan is no more than 1 s old or the short scans are used
        // up (a count of 12 against a limit of 11).
        if (older_than(state, SOON_AFTER_LONG_SECONDS) &&
            state->short_scan_count <= state->max_short_scans) {
            rearm(state, 0);
        } else {
            // The next scan comes no later than one short interval from now.
            OsTime remaining;
            // With a short interval of 30 s, a timer with 200 s left is cut to 30 s and one with
            // 12 s left keeps its 12 s.
            if (eloop_take_timeout(bgscan_simple_timeout, state, nullptr, &remaining) != 1 ||
                remaining.sec >= state->short_interval)
                remaining = OsTime{state->short_interval, 0};
            eloop_add_timeout(unsigned(remaining.sec), unsigned(remaining.usec),
                              bgscan_simple_timeout, state, nullptr);
        }
    } else if (state->scan_interval == state->short_interval && above) {
        state->scan_interval = state->long_interval;
        rearm(state, state->long_interval);
    } else if (!above && older_than(state, SOON_AFTER_SHORT_SECONDS)) {
        // Reported weak while already at the short interval: the next scan is brought forward if
        // the last is over 10 s old.
        rearm(state, 0);
    }
}

const BgscanModule SIMPLE = {"simple",           simple_init,        simple_deinit,
                             simple_scan_results, simple_beacon_loss, simple_signal_change};

const BgscanModule* const MODULES[] = {&SIMPLE, nullptr};

} // namespace

void bgscan_simple_timeout(void* context, void*) {
    BgscanSimpleState* state = bgscan_state(context);
    SuppIface* iface = state->iface;
    NetworkBlock* network = state->network;
    ScanParams params{};
    params.ssids[0] = ScanSsid{network->ssid_len ? network->ssid : nullptr, network->ssid_len};
    params.num_ssids = 1;
    params.freqs = network->scan_freq;
    if (scan_trigger(iface, &params) < 0) {
        // A scan that was not triggered brings no results to arm the timer, so it is armed here;
        // the count and the last scan time stay as they were.
        rearm(state, state->scan_interval);
        return;
    }
    if (state->scan_interval == state->short_interval) {
        // With a limit of 11, the twelfth short scan makes the count 12 and turns to the long
        // interval; each long scan then takes one off, down to 0.
        if (++state->short_scan_count > state->max_short_scans)
            state->scan_interval = state->long_interval;
    } else if (state->short_scan_count > 0) {
        state->short_scan_count--;
    }
    os_clock_now(&state->last_bgscan);
}

// The old module is stopped before the text is looked at, so a failure leaves none running. For
// "sim:10:-70:60" the name length is 3 and the parameters are "10:-70:60".
int bgscan_init(SuppIface* iface, NetworkBlock* network, const char* text) {
    bgscan_deinit(iface);
    if (!text) return -1;
    const char* colon = strchr(text, ':');
    size_t name_length = colon ? size_t(colon - text) : strlen(text);
    const char* params = colon ? colon + 1 : "";
    const BgscanModule* module = nullptr;
    for (const BgscanModule* const* entry = MODULES; *entry && !module; ++entry)
        if (strncmp((*entry)->name, text, name_length) == 0) module = *entry;
    if (!module) return -1;
    void* state = module->init(iface, params, network);
    if (!state) return -1;
    iface->bgscan_module = module;
    iface->bgscan = state;
    return 0;
}

void bgscan_deinit(SuppIface* iface) {
    if (iface->bgscan_module && iface->bgscan) iface->bgscan_module->deinit(iface->bgscan);
    iface->bgscan_module = nullptr;
    iface->bgscan = nullptr;
}

int bgscan_scan_results(SuppIface* iface, ScanResults* results) {
    if (!iface->bgscan_module || !iface->bgscan) return 0;
    return iface->bgscan_module->scan_results(iface->bgscan, results);
}

void bgscan_signal_change(SuppIface* iface, int above, int signal, int noise, int txrate) {
    if (!iface->bgscan_module || !iface->bgscan) return;
    iface->bgscan_module->signal_change(iface->bgscan, above, signal, noise, txrate);
}

/*
 * Derives wrapping 32-bit ticks from the monotonic clock, counted from its first reading, and
 * stores the start and last timer-run ticks. Readings pass through a replaceable source, so
 * ticks_init must follow any change of source for uptime to be meaningful.
 */
#include "core/ticks.h"

#include <ctime>

namespace {

// The clock starts a little above 0 so that no early tick is 0 and wraps are far away.
constexpr Tick TICK_BASE = 1000;

Tick monotonic_ticks() {
    static const int64_t origin = [] {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        return int64_t(now.tv_sec) * 100 + now.tv_nsec / 10'000'000;
    }();
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t ticks = int64_t(now.tv_sec) * 100 + now.tv_nsec / 10'000'000;
    // The sum stays in 64 bits until this cut, so the tick wraps cleanly.
    return Tick(uint32_t(ticks - origin + TICK_BASE));
}

TickSource tick_source = monotonic_ticks;
Tick start_tick;
Tick last_timer_run;

} // namespace

Tick ticks_now() {
    Tick now = tick_source();
    return now == 0 ? 1 : now;
}

void ticks_init() {
    start_tick = ticks_now();
    last_timer_run = start_tick;
}

Tick ticks_start() { return start_tick; }

// Unsigned subtraction keeps the difference right across a wrap.
Tick ticks_uptime() { return Tick(uint32_t(ticks_now()) - uint32_t(start_tick)); }

Tick ticks_last_timer_run() { return last_timer_run; }

void ticks_set_last_timer_run(Tick tick) { last_timer_run = tick; }

void ticks_set_source(TickSource source) { tick_source = source ? source : monotonic_ticks; }

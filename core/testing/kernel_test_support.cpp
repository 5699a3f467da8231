/*
 * Drives timers and tasks from one file-wide tick variable that stands still until a test moves
 * it, with run_ready working at the current tick and run_for stepping through later ones.
 */
#include "core/testing/kernel_test_support.h"

namespace kernel_test {

namespace {
Tick manual_now = 5000;
}

ManualClock::ManualClock(Tick start) {
    manual_now = start;
    ticks_set_source(&ManualClock::now);
    task_table_reset();
    timer_list_dtor();
}

ManualClock::~ManualClock() {
    task_table_reset();
    timer_list_dtor();
    ticks_set_source(nullptr);
}

Tick ManualClock::now() { return manual_now; }
void ManualClock::advance(int32_t ticks) { manual_now = tick_add(manual_now, ticks); }
void ManualClock::set(Tick tick) { manual_now = tick; }

int run_ready(int limit) {
    int passes = 0;
    while (passes < limit) {
        // Timers go before the idle check, so a task that a due timer makes ready still counts.
        timers_run(ticks_now());
        if (scheduler_idle())
            break;
        scheduler_step();
        ++passes;
    }
    return passes;
}

void run_for(ManualClock& clock, int32_t ticks) {
    run_ready();
    for (int32_t i = 0; i < ticks; ++i) {
        Tick due;
        // Without an armed timer the loop ends early, leaving the clock short of the requested
        // ticks.
        if (!timers_next_due(&due))
            break;
        clock.advance(1);
        run_ready();
    }
}

} // namespace kernel_test

// Test support for code that runs on the task kernel: a clock the test moves by hand and a
// main loop that runs until nothing is left to do.
#pragma once

#include "core/task.h"
#include "core/ticks.h"
#include "core/timer.h"

namespace kernel_test {

// Replaces the tick clock with a manual one for the life of the object; resets the task
// table and the timer list on entry and exit.
class ManualClock {
public:
    explicit ManualClock(Tick start = 5000);
    ~ManualClock();
    static Tick now();
    void advance(int32_t ticks);
    void set(Tick tick);
};

// Runs main-loop passes (timers, one task) until no task is ready; returns the passes run.
int run_ready(int limit = 10000);

// Runs until idle, then moves the manual clock forward one tick at a time, running what
// wakes, for at most the given ticks or until no timer is armed.
void run_for(ManualClock& clock, int32_t ticks);

} // namespace kernel_test

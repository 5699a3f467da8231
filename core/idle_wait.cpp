/*
 * Bounds the main loop's select() so that it blocks only while no task is ready and returns in
 * time for the next timer.
 */
#include "core/idle_wait.h"

#include "core/task.h"
#include "core/timer.h"

int idle_wait_budget() {
    if (!scheduler_idle())
        return 0;
    int budget = IDLE_WAIT_MS;
    Tick due;
    if (timers_next_due(&due)) {
        int32_t ticks = int32_t(uint32_t(due) - uint32_t(ticks_now()));
        if (ticks <= 0)
            return 0;
        // A tick counts as 10 ms: a timer due in 2 ticks cuts the wait to 20.
        if (ticks * 10 < budget)
            budget = ticks * 10;
    }
    return budget;
}

int idle_wait(fd_set* readable, int bound) {
    int budget = idle_wait_budget();
    timeval timeout{0, budget * 1000};
    return select(bound < 0 ? 0 : bound, readable, nullptr, nullptr, &timeout);
}

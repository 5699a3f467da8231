/*
 * Keeps a wall clock as the machine's time plus an offset in microseconds, which stays 0 on the
 * device because clock_set returns before storing one.
 */
#include "board/clock.h"

#include "board/board_path.h"

#include <cstdint>

namespace board {

namespace {

// Microseconds the simulated clock runs ahead of the machine's.
int64_t simulated_offset = 0;

int64_t microseconds(const timeval& value) {
    return int64_t(value.tv_sec) * 1000000 + value.tv_usec;
}

timeval machine_now() {
    timeval now{};
    gettimeofday(&now, nullptr);
    return now;
}

} // namespace

int clock_set(const timeval& value) {
    if (!simulated()) return settimeofday(&value, nullptr);
    simulated_offset = microseconds(value) - microseconds(machine_now());
    return 0;
}

timeval clock_now() {
    timeval now = machine_now();
    if (simulated_offset == 0) return now;
    int64_t value = microseconds(now) + simulated_offset;
    int64_t seconds = value / 1000000;
    int64_t rest = value % 1000000;
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder: -250000
    // gives 0 and -250000, corrected here to -1 second and 750000 microseconds.
    if (rest < 0) {
        rest += 1000000;
        --seconds;
    }
    now.tv_sec = time_t(seconds);
    now.tv_usec = suseconds_t(rest);
    return now;
}

time_t clock_time() {
    return clock_now().tv_sec;
}

} // namespace board

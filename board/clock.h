// The seam for the device's wall clock: setting it from the time server and reading it.
//
// On the device the wall clock is the system's own (settimeofday, gettimeofday). On the
// simulated board (PRINTSRV_ROOT set) the daemon must never set the machine's clock: a set
// only keeps the difference between the value and the machine's clock, and every read of
// the wall clock through this seam adds that difference.
#pragma once

#include <sys/time.h>

#include <ctime>

namespace board {

// Sets the wall clock: 0, or -1 with errno set (settimeofday's result on the device).
int clock_set(const timeval& value);

// The wall clock as the device sees it.
timeval clock_now();

// The wall clock in whole seconds.
time_t clock_time();

} // namespace board

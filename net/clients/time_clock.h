// The device's wall-clock time: the clock record that the SNTP client sets, the local time
// zone chosen from the fixed table, and the conversion of stored ticks into local
// wall-clock text.
#pragma once

#include "core/ticks.h"

#include <cstddef>
#include <cstdint>

// The last synchronisation: the server's transmit time and the tick at which the clock
// was set to it (0: never set).
struct TimeClock {
    uint32_t transmit_seconds;
    uint32_t transmit_fraction;
    Tick sync_tick;
    int64_t unix_seconds; // the whole second set at sync_tick
};

// Called once by the network start-up: with sntp on, creates the task "ntpd", gives
// time_zone a default from sntp_tzone when it is empty, and sets TZ from the zone table
// (TZ stays unset, local time UTC, when time_zone names no zone).
void time_init();

// Records that the clock was set to unix_seconds at the tick.
void time_clock_set(uint32_t transmit_seconds, uint32_t transmit_fraction, Tick tick,
                    int64_t unix_seconds);
const TimeClock& time_clock();
// Forgets the synchronisation (tests).
void time_clock_reset();

// Writes the tick as local wall-clock time with the strftime format, bounded by size, and
// returns the length; 0 and an empty text while the clock has never been set. Ticks before
// the synchronisation give earlier times (the tick difference is floored to seconds).
int time_format(char* buffer, size_t size, Tick tick, const char* format);

// The default time_zone for an older whole-hour offset (hours east of UTC).
const char* time_zone_default(int32_t offset_hours);

/*
 * Ties the tick counter to real time through one shared record, a tick paired with the Unix second
 * set at it, and derives other times as offsets from that pair. time_clock_set replaces the
 * record, and time_format yields empty text until it holds a non-zero tick. time_init prepares the
 * other half, the process-wide TZ that localtime_r works with, from the parameter block.
 */
#include "net/clients/time_clock.h"

#include "core/param_block.h"
#include "core/task.h"
#include "net/clients/sntp.h"
#include "net/clients/time_zones.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

TimeClock clock_record{};

constexpr int NTPD_STACK = 1024;

} // namespace

const char* time_zone_default(int32_t offset_hours) {
    switch (offset_hours) {
    case 0: return "WET/WEST (EU)";
    case 1: return "CET/CEST (EU)";
    case 2: return "EET/EEST (EU)";
    case -10: return "HAST/HADT (US)";
    case -9: return "AKST/AKDT (US)";
    case -8: return "PST/PDT (US)";
    case -7: return "MST/MDT (US)";
    case -6: return "CST/CDT (US)";
    case -5: return "EST/EDT (US)";
    case -4: return "AST/ADT (US)";
    case -3: return "WGT/WGST (EU)";
    case -1: return "EGT/EGST (EU)";
    default: return "CET/CEST (EU)";
    }
}

void time_init() {
    ParamBlock& block = param_block;
    if (!block.sntp) return;
    task_create(ntpd_task, NTPD_STACK, 0, 0, "ntpd");
    if (!block.time_zone || block.time_zone[0] == '\0')
        block.time_zone = time_zone_default(block.sntp_tzone);
    // Cleared first, so that a TZ from the environment does not survive when the table has no such
    // zone.
    unsetenv("TZ");
    if (const TimeZoneRow* row = time_zone_find(block.time_zone)) {
        // setenv copies the text, so the static buffer behind it may be reused afterwards.
        const char* value = tz_value(*row);
        if (setenv("TZ", value, 1) != 0) fprintf(stderr, "setenv(TZ,%s): %m\n", value);
    }
    // localtime_r need not read TZ itself, so the zone is loaded here.
    tzset();
}

void time_clock_set(uint32_t transmit_seconds, uint32_t transmit_fraction, Tick tick,
                    int64_t unix_seconds) {
    clock_record.transmit_seconds = transmit_seconds;
    clock_record.transmit_fraction = transmit_fraction;
    clock_record.sync_tick = tick;
    clock_record.unix_seconds = unix_seconds;
}

const TimeClock& time_clock() {
    return clock_record;
}

void time_clock_reset() {
    clock_record = TimeClock{};
}

int time_format(char* buffer, size_t size, Tick tick, const char* format) {
    if (size > 0) buffer[0] = '\0';
    if (clock_record.sync_tick == 0 || size == 0) return 0;
    // Subtracted unsigned, so the result stays right across a wrap of the counter for ticks less
    // than 2^31 apart.
    int32_t difference = int32_t(uint32_t(tick) - uint32_t(clock_record.sync_tick));
    // Floored, so a tick just before the synchronisation lies in the second before it.
    int32_t seconds = difference >= 0 ? difference / TICKS_PER_SECOND
                                      : -((-int64_t(difference) + TICKS_PER_SECOND - 1) /
                                          TICKS_PER_SECOND);
    time_t when = time_t(clock_record.unix_seconds + seconds);
    tm local{};
    if (!localtime_r(&when, &local)) {
        fprintf(stderr, "localtime(): %m\n");
        return 0;
    }
    size_t length = strftime(buffer, size, format, &local);
    // strftime returns 0 when the text does not fit and then leaves the buffer undefined.
    if (length == 0) buffer[0] = '\0';
    return int(length);
}

// The process clock: ticks of 1/100 s.
//
// Every timeout of the print server is counted in ticks. A tick is a signed 32-bit value
// that wraps; compare two ticks only through tick_before / tick_reached, never with <.
#pragma once

#include <cstdint>

using Tick = int32_t;

constexpr Tick TICKS_PER_SECOND = 100;

// The current tick. Never 0, so callers may use 0 for "never".
Tick ticks_now();

// Records the start tick and the last timer-run tick. Called once by main.
void ticks_init();

// The tick recorded by ticks_init.
Tick ticks_start();

// Ticks since ticks_init.
Tick ticks_uptime();

// True when tick a lies before tick b (by signed difference, so a wrap does no harm).
inline bool tick_before(Tick a, Tick b) { return int32_t(uint32_t(a) - uint32_t(b)) < 0; }

// True when now has reached or passed due.
inline bool tick_reached(Tick now, Tick due) { return !tick_before(now, due); }

// Adds an interval to a tick with wrap-around.
inline Tick tick_add(Tick tick, int32_t interval) { return Tick(uint32_t(tick) + uint32_t(interval)); }

// The main loop's last timer-run tick.
Tick ticks_last_timer_run();
void ticks_set_last_timer_run(Tick tick);

// Tests replace the clock with their own source; nullptr restores the monotonic clock.
using TickSource = Tick (*)();
void ticks_set_source(TickSource source);

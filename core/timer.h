// Timers: entries of one list sorted by due tick, run by the main loop.
//
// A timer lives inside its user (every task has one). It is in the list while armed;
// running it takes it out before its callback runs, so a callback may re-arm it.
// Callbacks run in the main loop, outside every task: they may post events, never wait.
#pragma once

#include "core/node.h"
#include "core/ticks.h"

#include <cstdint>

struct Timer;
using TimerCallback = void (*)(intptr_t user, intptr_t argument, Timer* timer);

struct Timer {
    Node link;                        // in the timer list while armed
    int32_t interval = 0;             // informational, set by the user
    Tick due = 0;
    intptr_t argument = 0;
    intptr_t user = 0;
    TimerCallback callback = nullptr;

    bool armed() const { return link.linked(); }
};

// Arms the timer: due = now + interval, placed after every timer due at or before it.
void timer_arm(Timer* timer, int32_t interval);

// Takes the timer out of the list; nothing happens when it is not armed.
void timer_disarm(Timer* timer);

// Runs every expired timer of the global list and returns now. Main loop only.
Tick timers_run(Tick now);

// Runs the expired timers of one list, in due order, stopping at the first one not due.
void timers_run_list(Node* head, Tick now);

// The due tick of the first armed timer; false when no timer is armed.
bool timers_next_due(Tick* due);

// Unlinks every timer and empties the list (at process exit, and for tests).
void timer_list_dtor();

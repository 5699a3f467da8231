// The main loop's one bounded wait while nothing is ready to run.
#pragma once

#include <sys/select.h>

// Longest wait of one main-loop pass, in milliseconds.
constexpr int IDLE_WAIT_MS = 30;

// The milliseconds the main loop may block now: 0 when a task is ready or a timer is due,
// else up to IDLE_WAIT_MS and never past the next due timer.
int idle_wait_budget();

// Waits with select() on the descriptors of the read set (none for nullptr, bound -1) for at
// most idle_wait_budget() milliseconds. Returns select()'s result.
int idle_wait(fd_set* readable, int bound);

// The supplicant thread's event loop: one select() over three socket tables, one-shot
// timeouts sorted by due time, and deferred signal handlers. The select() is a pselect() that
// alone takes the loop's signals between the pass's check for caught ones and its wait, so
// that a signal sent then ends the wait.
//
// The loop state is one private record of the supplicant thread. Order rules: each pass
// fires at most one timeout (equal due times in the order they were added); a socket handler
// that changes its table ends that table's dispatch for the pass; a signal or timeout handler
// that changes any table makes the pass skip socket dispatch. Timeouts run on the monotonic
// clock (os_clock_now).
#pragma once

#include "wifi/helpers/os_services.h"

#include <cstdint>

using EloopSockHandler = void (*)(int sock, void* context1, void* context2);
using EloopTimeoutHandler = void (*)(void* context1, void* context2);
using EloopSignalHandler = void (*)(int signal_number, void* context);

// Socket tables.
enum EloopTable : int {
    ELOOP_READ = 0,
    ELOOP_WRITE = 1,
    ELOOP_EXCEPTION = 2,
};

// Matches any context in eloop_remove_timeouts.
inline void* const ELOOP_ALL_CTX = reinterpret_cast<void*>(intptr_t(-1));

// Highest descriptor the loop can watch, plus one.
constexpr int ELOOP_MAX_SOCK = 1024;

// Zeroes the loop state and empties the timeout list. 0.
int eloop_setup();

// Registers handler(sock, context1, context2) for readiness of sock in the table. A
// descriptor may be registered more than once. 0; -1 for a table number above 2, a
// descriptor of 1024 or more (left open: the caller closes it), or when the table cannot
// grow. A negative descriptor is an assertion failure.
int eloop_register_sock(int sock, int table, EloopSockHandler handler, void* context1,
                        void* context2);
int eloop_add_read_sock(int sock, EloopSockHandler handler, void* context1, void* context2);

// Removes the first entry of sock from the table; nothing for an unknown descriptor.
void eloop_drop_sock(int sock, int table);
void eloop_drop_read_sock(int sock);

// A one-shot timeout after the delay (microseconds above a second carry over). 0; -1 when out
// of memory or when the clock cannot be read.
int eloop_add_timeout(unsigned int seconds, unsigned int microseconds, EloopTimeoutHandler handler,
                      void* context1, void* context2);

// Removes every timeout of the handler whose contexts are equal or given as ELOOP_ALL_CTX.
// The number removed.
int eloop_remove_timeouts(EloopTimeoutHandler handler, void* context1, void* context2);

// Removes the first exact match: 1 with its remaining time (0 when already due), or 0 and a
// remaining time of 0 when none matches.
int eloop_take_timeout(EloopTimeoutHandler handler, void* context1, void* context2,
                       OsTime* remaining);

// 1 when an exact match is registered, else 0.
int eloop_has_timeout(EloopTimeoutHandler handler, void* context1, void* context2);

// -1 when no exact match exists; 0 when it is due no later than now plus the delay; 1 when it
// was due later: every exact match is replaced by one entry due after the delay.
int eloop_shorten_timeout(unsigned int seconds, unsigned int microseconds,
                          EloopTimeoutHandler handler, void* context1, void* context2);

// Handles the signal from the loop: the handler runs once per pass however often the signal
// came. A signal that reaches another thread while the loop runs goes on to the loop's
// thread. 0; -1 when the table is full or the handler cannot be installed.
int eloop_add_signal(int signal_number, EloopSignalHandler handler, void* context);

// SIGINT and SIGTERM. The first of them arms a two-second alarm that ends the process with
// status 1 unless the loop handles the signal before; the alarm says so on standard error.
int eloop_add_stop_signals(EloopSignalHandler handler, void* context);

// SIGHUP.
int eloop_add_reload_signal(EloopSignalHandler handler, void* context);

// Runs passes until stopped, until nothing is registered, or until select() fails.
void eloop_main();

// The loop ends at its next check.
void eloop_request_stop();

// Frees every timeout and the socket and signal tables; all counts become 0.
void eloop_teardown();

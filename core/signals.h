// Signal handling: the fatal-signal dump, the restart on SIGINT and the SIGPIPE count.
#pragma once

#include <csignal>

// Installs crash_handler (on its own signal stack) for the fatal signals and
// signal_handler for SIGTERM. The first failure stops the sequence with a message.
void signal_handlers_install();

// SIGINT asks for a restart, SIGPIPE is counted, other signals do nothing. Safe in a
// signal handler: it only writes a message and sets flags.
void signal_handler(int signal_number);

// Prints the signal, the registers, the stack words and the memory map, then ends the
// process with status 0. Uses only async-signal-safe calls.
[[noreturn]] void crash_handler(int signal_number, siginfo_t* information, void* context);

// True once after SIGINT asked for a restart; the main loop turns it into the request.
bool restart_signal_take();

// SIGPIPEs seen.
int sigpipe_count();

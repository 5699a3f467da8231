// The IPsec policy tool: the system's setkey program "/flash/setkey", run by the print
// server as a child process while the calling task (and with it every task) waits.
#pragma once

#include <cstddef>

// The tool's device path.
constexpr const char* SETKEY_PROGRAM = "/flash/setkey";

// Runs the tool with up to two arguments (the second may be nullptr) and waits for it.
// caller names the operation in the messages. Returns the tool's exit status, or -1 when it
// could not be run (no pipe or child process: reported on the error output) or did not end
// normally.
int setkey_run(const char* caller, const char* argument1, const char* argument2);

// Runs the tool with the one option ("-D" dumps the security associations, "-DP" the
// policies) and collects its standard output into buffer, bounded by size and ended by a
// zero byte. Returns the number of bytes collected; 0 when the tool could not be run.
int call_setkey(char* buffer, size_t size, const char* option);

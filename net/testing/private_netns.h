// Test support for code that configures interfaces, routes or the packet filter: the test
// process moves into a network namespace of its own first, so nothing it does can reach
// the machine's own network.
#pragma once

#include <string>

namespace net_test {

// Moves this (single-threaded) test process into a fresh network namespace with "lo" up.
// Returns false when namespaces are not available (the test then skips). Aborts the process
// when the move seemed to succeed but the process is still in the machine's namespace.
// Commands run afterwards with run() share the namespace.
bool enter_private_netns();

// Runs a shell command; its exit status, -1 when it could not be run.
int run(const std::string& command);

// The standard output of a shell command.
std::string output_of(const std::string& command);

} // namespace net_test

// A network namespace of a unit test's own: the test process leaves the machine's network and
// mount namespaces for fresh ones with sysfs mounted anew, so that the links it makes (veth
// pairs, bridges) and /sys/class/net are its own and vanish with it.
#pragma once

#include <string>

namespace wifi_test {

// Enters a fresh network namespace (with loopback up) and a private mount namespace with
// sysfs mounted for it. false (and the reason in *why) when the process may not do so.
bool enter_own_netns(std::string* why);

// Runs a shell command in the test's namespace; its exit status (-1 when it could not run).
int shell(const std::string& command);

// The standard output of a shell command.
std::string shell_output(const std::string& command);

} // namespace wifi_test

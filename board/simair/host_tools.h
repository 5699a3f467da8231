// What simair asks of the host: entering a network namespace for a while, and running a
// host program (ip, tc) to its end.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace air {

// Runs a function inside the named network namespace (/run/netns/NAME) and comes back; false
// when the namespace cannot be entered (the function did not run).
template <typename Function> bool in_netns(const std::string& name, Function function) {
    int own = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    int target = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    bool entered = own >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
    if (entered) function();
    if (entered && setns(own, CLONE_NEWNET) != 0) {
        perror("simair: cannot leave a network namespace");
        abort();
    }
    if (own >= 0) close(own);
    if (target >= 0) close(target);
    return entered;
}

// Runs a program found on PATH with the arguments (the program's name first), the input
// on its standard input, and waits for its end: its exit status, or -1 when it could not run
// or did not exit. A quiet program's messages go nowhere (a step that may find its work done).
int run_program(const std::vector<std::string>& arguments, const std::string& input = "",
                bool quiet = false);

} // namespace air

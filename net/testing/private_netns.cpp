/*
 * Moves the test process into its own network namespace and runs shell commands there.
 * enter_private_netns compares the namespace's identity before and after the move, and with that
 * of process 1, before it changes any interface. Commands started later inherit the namespace, so
 * run and output_of act inside it.
 */
#include "net/testing/private_netns.h"

#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace net_test {

namespace {

bool namespace_of(const char* path, struct stat* status) {
    return stat(path, status) == 0;
}

} // namespace

bool enter_private_netns() {
    struct stat before;
    if (!namespace_of("/proc/thread-self/ns/net", &before)) return false;
    if (unshare(CLONE_NEWNET) != 0) return false;
    struct stat after;
    struct stat machine;
    // Inode and device number together identify a namespace.
    bool moved = namespace_of("/proc/thread-self/ns/net", &after) &&
                 (after.st_ino != before.st_ino || after.st_dev != before.st_dev);
    // An unreadable entry for process 1 counts as apart; the comparison with the earlier namespace
    // still has to hold.
    bool apart = !namespace_of("/proc/1/ns/net", &machine) || machine.st_ino != after.st_ino ||
                 machine.st_dev != after.st_dev;
    if (!moved || !apart) {
        fprintf(stderr, "enter_private_netns: still in the machine's network namespace\n");
        abort();
    }
    return run("ip link set lo up") == 0;
}

int run(const std::string& command) {
    int status = system((command + " >/dev/null 2>&1").c_str());
    // A shell ended by a signal has no exit status, so it also gives -1.
    if (status < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string output_of(const std::string& command) {
    std::string text;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return text;
    char buffer[512];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, count);
    pclose(pipe);
    return text;
}

} // namespace net_test

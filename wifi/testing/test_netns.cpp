/*
 * Moves the calling process into network and mount namespaces of its own and runs shell commands,
 * which inherit them. Commands run before enter_own_netns succeeds act on the namespaces the
 * process started in.
 */
#include "wifi/testing/test_netns.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

namespace wifi_test {

bool enter_own_netns(std::string* why) {
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        *why = std::string("unshare: ") + strerror(errno);
        return false;
    }
    // Propagation is made private first, so that the new sysfs mount does not spread back to the
    // machine's mount namespace. The fresh sysfs then shows the new network namespace's links.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0) {
        *why = std::string("mount: ") + strerror(errno);
        return false;
    }
    if (shell("ip link set lo up") != 0) {
        *why = "ip link set lo up failed";
        return false;
    }
    return true;
}

int shell(const std::string& command) {
    int status = system((command + " >/dev/null 2>&1").c_str());
    return status < 0 || !WIFEXITED(status) ? -1 : WEXITSTATUS(status);
}

std::string shell_output(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return output;
    char chunk[512];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        output.append(chunk, n);
    pclose(pipe);
    return output;
}

} // namespace wifi_test

// The diagnostics sockets of network namespaces: the caller's own, and those of the
// namespaces of client processes, each made by a thread that enters the namespace and ends.
#include "wifi/supplicant/ctrl/ctrl_diag.h"

#include "core/unique_fd.h"

#include <cstdio>
#include <fcntl.h>
#include <linux/netlink.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int KEPT_NAMESPACES = 4;

struct NamespaceId {
    dev_t device;
    ino_t inode;
    bool operator==(const NamespaceId&) const = default;
};

struct KeptSocket {
    NamespaceId id;
    UniqueFd diag;
};

KeptSocket kept[KEPT_NAMESPACES];
int next_slot = 0;

int diag_socket() {
    return socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
}

bool namespace_id(int fd, NamespaceId* id) {
    struct stat status;
    if (fstat(fd, &status) != 0) return false;
    *id = NamespaceId{status.st_dev, status.st_ino};
    return true;
}

// The caller's own namespace, read once: the process does not change it.
bool own_namespace(NamespaceId* id) {
    static NamespaceId own{};
    static bool known = false;
    if (!known) {
        UniqueFd fd(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
        known = fd && namespace_id(fd.get(), &own);
    }
    *id = own;
    return known;
}

struct Entering {
    int namespace_fd;
    int diag;
};

void* enter_and_make(void* context) {
    auto* entering = static_cast<Entering*>(context);
    if (setns(entering->namespace_fd, CLONE_NEWNET) == 0) entering->diag = diag_socket();
    return nullptr;
}

// A diagnostics socket made in the namespace the descriptor names, by a thread of its own:
// setns() moves only the thread that calls it.
int made_in(int namespace_fd) {
    Entering entering{namespace_fd, -1};
    pthread_t thread;
    if (pthread_create(&thread, nullptr, enter_and_make, &entering) != 0) return -1;
    pthread_join(thread, nullptr);
    return entering.diag;
}

} // namespace

int ctrl_diag_own() {
    static UniqueFd own(diag_socket());
    return own.get();
}

int ctrl_diag_of_process(pid_t pid) {
    if (pid <= 0) return -1;
    char path[48];
    snprintf(path, sizeof path, "/proc/%d/ns/net", int(pid));
    UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    NamespaceId id;
    NamespaceId own;
    if (!fd || !namespace_id(fd.get(), &id) || !own_namespace(&own) || id == own) return -1;
    for (KeptSocket& socket : kept)
        if (socket.diag && socket.id == id) return socket.diag.get();
    UniqueFd diag(made_in(fd.get()));
    if (!diag) return -1;
    KeptSocket& slot = kept[next_slot];
    next_slot = (next_slot + 1) % KEPT_NAMESPACES;
    slot.id = id;
    slot.diag = std::move(diag);
    return slot.diag.get();
}

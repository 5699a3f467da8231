// The diagnostics sockets of network namespaces: the caller's own, and those of the
// namespaces of client processes, each made once by a thread that enters the namespace and
// ends, and kept while a client of that namespace is counted.
#include "wifi/supplicant/ctrl/ctrl_diag.h"

#include "core/unique_fd.h"

#include <cstdio>
#include <fcntl.h>
#include <linux/netlink.h>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

struct CtrlDiagSpace {
    CtrlDiagSpace* next;
    dev_t device; // the namespace's identity: its file's device and inode
    ino_t inode;
    UniqueFd diag;
    int holders;
};

namespace {

int kernel_maker() {
    return socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
}

CtrlDiagMaker maker = kernel_maker;
UniqueFd own_diag;
bool own_made = false;
CtrlDiagSpace* spaces = nullptr;
unsigned int entries = 0;

// The caller's own namespace, read once: the process does not change it.
bool own_namespace(struct stat* own) {
    static struct stat status {};
    static bool known = false;
    if (!known) {
        UniqueFd fd(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
        known = fd && fstat(fd.get(), &status) == 0;
    }
    *own = status;
    return known;
}

struct Entering {
    int namespace_fd;
    int diag;
};

void* enter_and_make(void* context) {
    auto* entering = static_cast<Entering*>(context);
    if (setns(entering->namespace_fd, CLONE_NEWNET) == 0) entering->diag = maker();
    return nullptr;
}

// A diagnostics socket made in the namespace the descriptor names, by a thread of its own:
// setns() moves only the thread that calls it.
int made_in(int namespace_fd) {
    Entering entering{namespace_fd, -1};
    pthread_t thread;
    if (pthread_create(&thread, nullptr, enter_and_make, &entering) != 0) return -1;
    entries++;
    pthread_join(thread, nullptr);
    return entering.diag;
}

} // namespace

void ctrl_diag_set_maker(CtrlDiagMaker new_maker) {
    maker = new_maker ? new_maker : kernel_maker;
    own_diag.reset();
    own_made = false;
}

int ctrl_diag_own() {
    if (!own_made) {
        own_diag.reset(maker());
        own_made = true;
    }
    return own_diag.get();
}

CtrlDiagSpace* ctrl_diag_hold(pid_t pid) {
    if (pid <= 0) return nullptr;
    char path[48];
    snprintf(path, sizeof path, "/proc/%d/ns/net", int(pid));
    UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    struct stat status;
    struct stat own;
    if (!fd || fstat(fd.get(), &status) != 0 || !own_namespace(&own) ||
        (status.st_dev == own.st_dev && status.st_ino == own.st_ino))
        return nullptr;
    for (CtrlDiagSpace* space = spaces; space; space = space->next)
        if (space->device == status.st_dev && space->inode == status.st_ino) {
            space->holders++;
            return space;
        }
    UniqueFd diag(made_in(fd.get()));
    if (!diag) return nullptr;
    auto* space =
        new (std::nothrow) CtrlDiagSpace{spaces, status.st_dev, status.st_ino, std::move(diag), 1};
    if (!space) return nullptr;
    spaces = space;
    return space;
}

void ctrl_diag_release(CtrlDiagSpace* space) {
    if (!space || --space->holders > 0) return;
    for (CtrlDiagSpace** link = &spaces; *link; link = &(*link)->next)
        if (*link == space) {
            *link = space->next;
            break;
        }
    delete space;
}

int ctrl_diag_socket_of(const CtrlDiagSpace* space) {
    return space ? space->diag.get() : -1;
}

unsigned int ctrl_diag_entries() {
    return entries;
}

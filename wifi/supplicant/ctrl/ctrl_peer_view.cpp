// Finding a client's socket and reading the head of its queue.
#include "wifi/supplicant/ctrl/ctrl_peer_view.h"

#include "core/unique_fd.h"
#include "wifi/helpers/os_services.h"
#include "wifi/supplicant/ctrl/ctrl_diag.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/un.h>

namespace {

constexpr size_t NAME_OFFSET = offsetof(sockaddr_un, sun_path);
// The dumps may take a fiftieth of the thread's time, whatever a namespace holds: their time
// is drawn from a budget that grows by a fiftieth of the time that passes, up to what a few
// dumps take at once (microseconds), so that the clients of a quiet socket are found at once.
constexpr int64_t DUMP_SHARE = 50;
constexpr int64_t DUMP_BUDGET_MAX = 20000;

int64_t dump_budget = DUMP_BUDGET_MAX;
OsTime budget_time;

int64_t microseconds_between(const OsTime& from, const OsTime& to) {
    return (to.sec - from.sec) * 1000000 + (to.usec - from.usec);
}

bool placed(const CtrlPeer& peer) {
    return peer.place == CtrlPeerPlace::Own || peer.place == CtrlPeerPlace::Other;
}

uint32_t inode_of(int fd) {
    struct stat status;
    return fstat(fd, &status) == 0 ? uint32_t(status.st_ino) : 0;
}

// The inode of the socket the address leads to: 0 with errno ENOENT or ECONNREFUSED when
// nothing is bound there, EPERM when it is connected to a socket other than the probe.
uint32_t probe(const CtrlPeer& peer) {
    UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return 0;
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&peer.address), peer.address_length) !=
        0)
        return 0;
    CtrlDiagSocket found;
    if (ctrl_diag_lookup(ctrl_diag_own(), inode_of(fd.get()), &found) != 0) {
        errno = EIO;
        return 0;
    }
    return found.peer;
}

// The diagnostics socket of a place, -1 when there is none now.
int diag_of(const CtrlPeer& peer, CtrlPeerPlace place) {
    return place == CtrlPeerPlace::Own ? ctrl_diag_own() : ctrl_diag_socket_of(peer.space);
}

struct Placing {
    CtrlSocket* socket;
    CtrlPeerPlace place;
};

// A socket connected to the control socket: every client of that name not yet found is it.
void connected_one(const char* name, size_t name_length, uint32_t inode, void* context) {
    auto* placing = static_cast<Placing*>(context);
    for (CtrlPeer* peer = placing->socket->peers.head; peer; peer = peer->next)
        if (!placed(*peer) && peer->address_length == NAME_OFFSET + name_length &&
            memcmp(reinterpret_cast<const sockaddr_un*>(&peer->address)->sun_path, name,
                   name_length) == 0) {
            peer->inode = inode;
            peer->place = placing->place;
        }
}

// Finds the clients connected to the control socket, all of them with one dump a namespace:
// in the daemon's and in that of the peer's process. False when the dumps have used their
// share of the time.
bool find_connected(CtrlSocket* socket, const CtrlPeer& peer) {
    OsTime start;
    os_clock_now(&start);
    if (budget_time.sec != 0)
        dump_budget = std::min(DUMP_BUDGET_MAX,
                               dump_budget + microseconds_between(budget_time, start) / DUMP_SHARE);
    budget_time = start;
    if (dump_budget <= 0) return false;
    uint32_t own = inode_of(socket->fd);
    for (CtrlPeerPlace place : {CtrlPeerPlace::Own, CtrlPeerPlace::Other}) {
        if (placed(peer)) break;
        OsTime before;
        os_clock_now(&before);
        Placing placing{socket, place};
        ctrl_diag_connected_to(diag_of(peer, place), own, connected_one, &placing);
        OsTime after;
        os_clock_now(&after);
        dump_budget -= std::max<int64_t>(microseconds_between(before, after), 1);
    }
    return true;
}

// True when the address is a socket file that now leads to another socket than the one of
// the file's inode (the file was removed and another socket bound there).
bool file_moved(const CtrlPeer& peer, const CtrlDiagSocket& found) {
    const char* name = reinterpret_cast<const sockaddr_un*>(&peer.address)->sun_path;
    if (peer.address_length <= NAME_OFFSET + 1 || name[0] == '\0' || found.vfs_inode == 0)
        return false;
    char path[sizeof(sockaddr_un::sun_path) + 1] = {};
    memcpy(path, name, std::min(size_t(peer.address_length) - NAME_OFFSET, sizeof path - 1));
    struct stat status;
    return stat(path, &status) != 0 || uint32_t(status.st_ino) != found.vfs_inode;
}

// Finds the client's socket and the namespace that shows it: the daemon's or that of the
// process that last sent from it.
CtrlPeerState find_socket(CtrlSocket* socket, CtrlPeer* peer, CtrlDiagSocket* found) {
    CtrlDiagSpace* space = ctrl_diag_hold(peer->pid);
    ctrl_diag_release(peer->space);
    peer->space = space;
    peer->place = CtrlPeerPlace::Unknown;
    peer->inode = probe(*peer);
    if (peer->inode == 0 && errno != EPERM)
        return errno == ENOENT || errno == ECONNREFUSED ? CtrlPeerState::Gone
                                                        : CtrlPeerState::Unseen;
    // A client connected to the control socket refused the probe.
    if (peer->inode == 0 && !find_connected(socket, *peer)) return CtrlPeerState::Unseen;
    for (CtrlPeerPlace place : {CtrlPeerPlace::Own, CtrlPeerPlace::Other}) {
        if (peer->place != CtrlPeerPlace::Unknown && peer->place != place) continue;
        if (peer->inode != 0 && ctrl_diag_lookup(diag_of(*peer, place), peer->inode, found) == 0) {
            peer->place = place;
            return CtrlPeerState::Queue;
        }
    }
    peer->place = CtrlPeerPlace::Unseen;
    return CtrlPeerState::Unseen;
}

} // namespace

CtrlPeerQueue ctrl_peer_view(CtrlSocket* socket, CtrlPeer* peer) {
    CtrlDiagSocket found;
    CtrlPeerState state;
    if (!placed(*peer)) {
        state = find_socket(socket, peer, &found);
    } else if (ctrl_diag_lookup(diag_of(*peer, peer->place), peer->inode, &found) == 0) {
        state = CtrlPeerState::Queue;
    } else {
        // A socket does not leave its namespace: one no longer there is closed. (One its address
        // no longer leads to can only be looked up again.)
        state = errno == ENOENT ? CtrlPeerState::Gone : CtrlPeerState::Unseen;
        if (!peer->former) peer->place = CtrlPeerPlace::Unknown;
    }
    if (state != CtrlPeerState::Queue) return {state, 0};
    return {file_moved(*peer, found) ? CtrlPeerState::Moved : state, found.head};
}

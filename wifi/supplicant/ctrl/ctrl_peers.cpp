// The per-client count of a control socket's send buffer: what each client may still hold
// unread, the send that leaves out a client over its share, and what the kernel shows of
// the clients' queues.
#include "wifi/supplicant/ctrl/ctrl_peers.h"

#include "wifi/helpers/os_services.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr size_t NAME_OFFSET = offsetof(sockaddr_un, sun_path);

// What the socket's receivers have not read yet, in bytes of the buffer's charge; 0 when it
// cannot be read.
size_t unsent(int fd) {
    int bytes = 0;
    return fd >= 0 && ioctl(fd, TIOCOUTQ, &bytes) == 0 && bytes > 0 ? size_t(bytes) : 0;
}

// The socket's send buffer size, 0 when it cannot be read.
size_t buffer_size(int fd) {
    int size = 0;
    socklen_t length = sizeof size;
    return fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &length) == 0 && size > 0
               ? size_t(size)
               : 0;
}

// The process's own id (the print server's), read once: every datagram asks for it, and the
// daemon does not fork once the supplicant runs.
pid_t own_pid() {
    static const pid_t pid = getpid();
    return pid;
}

bool same_address(const CtrlPeer& peer, const sockaddr* address, socklen_t length) {
    return peer.address_length == length &&
           memcmp(&peer.address, address, std::min<size_t>(length, sizeof peer.address)) == 0;
}

// Whether two records belong to one client: the same process, or for an unknown process
// the same address.
bool same_client(const CtrlPeer& peer, pid_t pid, const sockaddr* address, socklen_t length) {
    return pid > 0 ? peer.pid == pid : peer.pid <= 0 && same_address(peer, address, length);
}

size_t client_unread(CtrlSocket* socket, pid_t pid, const sockaddr* address, socklen_t length) {
    size_t total = 0;
    for (CtrlPeer* peer = socket->peers.head; peer; peer = peer->next)
        if (same_client(*peer, pid, address, length)) total += peer->unread;
    return total;
}

// The peer is known to hold nothing of the socket's any more.
void forget(CtrlSocket* socket, CtrlPeer* peer) {
    socket->peers.unlink(peer);
    free(peer);
}

// The peer's queue starts with a datagram of head_length: it has read the datagrams the
// socket sent it before the first one of that length (the earliest that may be the head,
// so that nothing unread is taken off), and not the others, as a queue is read in order.
// False when that tells nothing: no datagram of that length is counted (the head came from
// somebody else), or datagrams left the list unread (the head may be one of them).
bool read_up_to(CtrlPeer* peer, size_t head_length) {
    if (peer->untracked > 0) return false;
    for (int n = 0; n < peer->count; ++n) {
        const CtrlPeer::Sent& sent = peer->sent[(peer->first + n) % CTRL_PEER_DATAGRAMS];
        if (sent.length != head_length) continue;
        size_t still = 0;
        for (int m = n; m < peer->count; ++m)
            still += peer->sent[(peer->first + m) % CTRL_PEER_DATAGRAMS].charge;
        peer->first = (peer->first + n) % CTRL_PEER_DATAGRAMS;
        peer->count -= n;
        peer->unread = still;
        return true;
    }
    return false;
}

// What a look at the kernel's view learned of a peer.
enum class Seen : char { No, Exactly, Partly };

struct Refresh {
    CtrlSocket* socket;
    Seen* seen; // one per peer, in list order
};

void queue_seen(const CtrlPeerQueue& queue, void* context) {
    auto* refresh = static_cast<Refresh*>(context);
    size_t index = 0;
    for (CtrlPeer* peer = refresh->socket->peers.head; peer; peer = peer->next, ++index) {
        if (peer->address.ss_family != AF_UNIX || peer->address_length <= NAME_OFFSET) continue;
        size_t name_length = peer->address_length - NAME_OFFSET;
        const char* name = reinterpret_cast<const sockaddr_un*>(&peer->address)->sun_path;
        if (name_length != queue.name_length || memcmp(name, queue.name, name_length) != 0)
            continue;
        // Two sockets of one name (the file of one was removed): the one with more counts.
        if (refresh->seen[index] != Seen::No && queue.head_length == 0) continue;
        if (queue.head_length == 0) {
            peer->count = 0;
            peer->unread = 0;
            peer->untracked = 0;
            refresh->seen[index] = Seen::Exactly;
        } else {
            refresh->seen[index] =
                read_up_to(peer, queue.head_length) ? Seen::Exactly : Seen::Partly;
        }
    }
}

// A file socket whose file is gone no longer receives (also in another namespace).
bool file_gone(const CtrlPeer& peer) {
    if (peer.address_length <= NAME_OFFSET + 1) return false;
    const char* name = reinterpret_cast<const sockaddr_un*>(&peer.address)->sun_path;
    if (name[0] == '\0') return false; // an abstract name
    char path[sizeof(sockaddr_un::sun_path) + 1] = {};
    memcpy(path, name, std::min(peer.address_length - NAME_OFFSET, sizeof path - 1));
    struct stat status;
    return lstat(path, &status) != 0 && errno == ENOENT;
}

// Brings every peer's count up to what the kernel shows now. Soon after a look (within
// CTRL_PEERS_REFRESH_USEC) the view is read again only when it can tell more: nobody read a
// datagram since, nor did one go to this client (a client that asks and never reads would
// otherwise have the view read for each of its requests).
void refresh(CtrlSocket* socket, pid_t pid, const sockaddr* address, socklen_t length) {
    OsTime now;
    os_clock_now(&now);
    int64_t since =
        (now.sec - socket->peers_read.sec) * 1000000 + (now.usec - socket->peers_read.usec);
    bool recent = socket->peers_read.sec != 0 && since >= 0 && since < CTRL_PEERS_REFRESH_USEC;
    if (recent) {
        bool news = unsent(socket->fd) < socket->unsent_at_look + socket->sent_since_look;
        for (CtrlPeer* peer = socket->peers.head; peer && !news; peer = peer->next)
            news = peer->sent_since_read && (!address || same_client(*peer, pid, address, length));
        if (!news) return;
    }
    socket->peers_read = now;
    socket->unsent_at_look = unsent(socket->fd);
    socket->sent_since_look = 0;
    if (socket->peers.empty()) return;
    auto* seen = static_cast<Seen*>(calloc(socket->peers.count, sizeof(Seen)));
    if (!seen) return;
    Refresh context{socket, seen};
    bool read = ctrl_peers_read_queues(queue_seen, &context) == 0;
    // What the peers out of view hold together is what the socket has unsent, less what the
    // peers in view hold (at most what they are counted for, when the head of a queue did
    // not tell exactly): so that a client out of view that reads is not taken for one that
    // holds what a slow reader in view holds.
    size_t out_of_view = unsent(socket->fd);
    size_t index = 0;
    for (CtrlPeer* peer = socket->peers.head; peer; peer = peer->next, ++index)
        if (read && seen[index] != Seen::No) out_of_view -= std::min(out_of_view, peer->unread);
    index = 0;
    for (CtrlPeer* peer = socket->peers.head; peer; ++index) {
        CtrlPeer* next = peer->next;
        peer->sent_since_read = false;
        if (read && seen[index] != Seen::No) {
            if (peer->unread == 0) forget(socket, peer);
        } else if (file_gone(*peer) || out_of_view == 0) {
            forget(socket, peer);
        } else {
            peer->unread = std::min(peer->unread, out_of_view);
        }
        peer = next;
    }
    free(seen);
}

CtrlPeer* peer_of(CtrlSocket* socket, const sockaddr* address, socklen_t length, pid_t pid) {
    for (CtrlPeer* peer = socket->peers.head; peer; peer = peer->next)
        if (same_address(*peer, address, length)) {
            peer->pid = pid;
            return peer;
        }
    if (socket->peers.count >= CTRL_PEERS_MAX) {
        // Clients that read what they got leave the list at a look at the kernel's view;
        // should it still be full, the one that holds least is no longer counted.
        socket->peers_read = OsTime{};
        refresh(socket, 0, nullptr, 0);
        if (socket->peers.count >= CTRL_PEERS_MAX) {
            CtrlPeer* least = socket->peers.head;
            for (CtrlPeer* other = least; other; other = other->next)
                if (other->unread < least->unread) least = other;
            forget(socket, least);
        }
    }
    auto* peer = static_cast<CtrlPeer*>(calloc(1, sizeof(CtrlPeer)));
    if (!peer) return nullptr;
    memcpy(&peer->address, address, std::min<size_t>(length, sizeof peer->address));
    peer->address_length = length;
    peer->pid = pid;
    socket->peers.push_back(peer);
    return peer;
}

void count_sent(CtrlSocket* socket, const sockaddr* address, socklen_t length, pid_t pid,
                size_t datagram_length, size_t charge) {
    CtrlPeer* peer = peer_of(socket, address, length, pid);
    if (!peer) return;
    if (peer->count == CTRL_PEER_DATAGRAMS) {
        // The oldest leaves the list but stays counted until the peer is seen empty.
        peer->untracked += peer->sent[peer->first].charge;
        peer->first = (peer->first + 1) % CTRL_PEER_DATAGRAMS;
        peer->count--;
    }
    CtrlPeer::Sent& sent = peer->sent[(peer->first + peer->count) % CTRL_PEER_DATAGRAMS];
    sent.length = uint32_t(datagram_length);
    sent.charge = uint32_t(charge);
    peer->count++;
    peer->unread += charge;
    peer->sent_since_read = true;
    socket->sent_since_look += charge;
}

bool over_own_share(size_t size, size_t held) {
    return held >= (size >> CTRL_CLIENT_SHARE_SHIFT);
}

// What the clients other than the print server hold together.
size_t held_by_clients(CtrlSocket* socket, pid_t print_server) {
    size_t total = 0;
    for (CtrlPeer* peer = socket->peers.head; peer; peer = peer->next)
        if (peer->pid <= 0 || peer->pid != print_server) total += peer->unread;
    return total;
}

// A client that holds something gets more only within its own share, and one that holds
// more than a few datagrams only while the clients hold less than theirs together (a client
// that reads may be a datagram or two behind when the next one comes).
bool refused(CtrlSocket* socket, size_t size, size_t held) {
    return held > 0 && (over_own_share(size, held) ||
                        (held >= (size >> CTRL_FEW_DATAGRAMS_SHIFT) &&
                         held_by_clients(socket, own_pid()) >= (size >> CTRL_HOLDERS_SHARE_SHIFT)));
}

} // namespace

void ctrl_peers_clear(CtrlSocket* socket) {
    while (CtrlPeer* peer = socket->peers.pop_front())
        free(peer);
}

ssize_t ctrl_send_counted(CtrlSocket* socket, msghdr* message, pid_t pid) {
    auto* address = static_cast<const sockaddr*>(message->msg_name);
    socklen_t length = message->msg_namelen;
    size_t size = address ? buffer_size(socket->fd) : 0;
    bool counted = size > 0;
    // The print server's own datagrams are counted too (what it holds is known then, not
    // taken for what clients out of view might hold), but never refused.
    if (counted && pid != own_pid()) {
        size_t held = client_unread(socket, pid, address, length);
        if (refused(socket, size, held)) {
            refresh(socket, pid, address, length);
            held = client_unread(socket, pid, address, length);
            if (refused(socket, size, held)) {
                errno = EAGAIN;
                return -1;
            }
        }
    }
    size_t before = counted ? unsent(socket->fd) : 0;
    ssize_t sent = sendmsg(socket->fd, message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0 && counted) {
        // The charge is the buffer's growth; a receiver that read meanwhile makes it look
        // smaller, never below the datagram itself.
        size_t after = unsent(socket->fd);
        size_t charge = std::max(after > before ? after - before : 0, size_t(sent));
        count_sent(socket, address, length, pid, size_t(sent), charge);
    }
    return sent;
}

bool ctrl_socket_congested(CtrlSocket* socket) {
    // An empty queue, the usual case, needs no look at the buffer's size.
    size_t outstanding = unsent(socket->fd);
    if (outstanding == 0) return false;
    size_t size = buffer_size(socket->fd);
    if (size == 0 || outstanding <= (size >> 1)) return false;
    // Clients that hold something get nothing more while they hold half the buffer
    // together: what they hold keeps nobody else waiting. The rest is the print server's and
    // what went to clients that had read all they got.
    refresh(socket, 0, nullptr, 0);
    outstanding = unsent(socket->fd);
    size_t held = held_by_clients(socket, own_pid());
    return outstanding > held && outstanding - held > (size >> 1);
}

size_t ctrl_peer_unread(CtrlSocket* socket, const sockaddr_storage* address, socklen_t length,
                        pid_t pid) {
    socket->peers_read = OsTime{};
    refresh(socket, 0, nullptr, 0);
    return client_unread(socket, pid, reinterpret_cast<const sockaddr*>(address), length);
}

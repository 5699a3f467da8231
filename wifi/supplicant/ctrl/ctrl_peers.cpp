// The per-client account of a control socket's send buffer: what each client socket may
// still hold unread, the send that leaves out a client over its allowance, and what the
// kernel shows of the clients' reads.
#include "wifi/supplicant/ctrl/ctrl_peers.h"

#include "wifi/helpers/os_services.h"
#include "wifi/supplicant/ctrl/ctrl_diag.h"
#include "wifi/supplicant/ctrl/ctrl_internal.h"
#include "wifi/supplicant/ctrl/ctrl_peer_view.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <linux/sockios.h>
#include <sys/ioctl.h>

namespace {

// A client no diagnostics show is looked at again no sooner than this (microseconds).
constexpr int64_t UNSEEN_LOOK_USEC = 1000000;
// A full list looks at this many of its oldest clients for ones that hold nothing.
constexpr int PRUNE_LOOKS = 8;
// Datagrams whose lengths differ by less than this are taken to cost alike.
constexpr size_t CHARGE_STEP = 16;

// What the socket's receivers have not read yet, in bytes of the buffer's charge.
size_t unsent(int fd) {
    int bytes = 0;
    return fd >= 0 && ioctl(fd, SIOCOUTQ, &bytes) == 0 && bytes > 0 ? size_t(bytes) : 0;
}

// The socket's send buffer size, 0 when it cannot be read.
size_t buffer_size(int fd) {
    int size = 0;
    socklen_t length = sizeof size;
    return fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &length) == 0 && size > 0
               ? size_t(size)
               : 0;
}

// The kernel refuses a send of its own when what is unsent reaches the buffer's size.
bool buffer_full(int fd) {
    size_t size = buffer_size(fd);
    return size > 0 && unsent(fd) >= size;
}

int64_t microseconds_since(const OsTime& then, const OsTime& now) {
    return (now.sec - then.sec) * 1000000 + (now.usec - then.usec);
}

bool recent(const OsTime& then, const OsTime& now, int64_t microseconds) {
    return then.sec != 0 && microseconds_since(then, now) < microseconds;
}

bool same_address(const CtrlPeer& peer, const sockaddr* address, socklen_t length) {
    return peer.address_length == length &&
           memcmp(&peer.address, address, std::min<size_t>(length, sizeof peer.address)) == 0;
}

// The client socket the address leads to, as far as the socket knows.
CtrlPeer* peer_of(CtrlSocket* socket, const sockaddr* address, socklen_t length) {
    for (CtrlPeer* peer = socket->peers.head; peer; peer = peer->next)
        if (!peer->former && same_address(*peer, address, length)) return peer;
    return nullptr;
}

// What the sockets of the address hold: the one it leads to and those it led to before that
// are still open (removing a socket's file and binding another there frees nothing).
size_t held_at(CtrlSocket* socket, const sockaddr* address, socklen_t length) {
    size_t held = 0;
    for (CtrlPeer* peer = socket->peers.head; peer; peer = peer->next)
        if (same_address(*peer, address, length)) held += peer->held;
    return held;
}

// A reader: seen reading lately, or seen reading once and holding nothing older than the
// reading time (a quiet client that read all it was sent is not judged by how long it had
// nothing to read: a burst after the quiet finds it a reader still).
bool reading(const CtrlPeer& peer, const OsTime& now) {
    return recent(peer.read_at, now, CTRL_PEER_READ_USEC) ||
           (peer.read_at.sec != 0 && recent(peer.backlog_at, now, CTRL_PEER_READ_USEC));
}

size_t share(size_t size) {
    return std::max(size >> CTRL_PEER_SHARE_SHIFT, CTRL_PEER_SHARE_MIN);
}

size_t allowance(size_t size, const CtrlPeer& peer, const OsTime& now) {
    return reading(peer, now) ? share(size) : CTRL_PEER_FEW;
}

// A client whose socket is not found yet (the dumps that find connected ones are spaced out)
// is looked at again soon.
bool look_due(const CtrlPeer& peer, const OsTime& now) {
    int64_t gap = peer.place == CtrlPeerPlace::Unseen ? UNSEEN_LOOK_USEC
                  : reading(peer, now) || peer.place == CtrlPeerPlace::Unknown
                      ? CTRL_PEER_LOOK_USEC
                      : CTRL_PEER_IDLE_LOOK_USEC;
    return !recent(peer.looked, now, gap);
}

// The charge of a datagram of the length: the buffer's growth as its send measured it, but no
// less than the most a datagram of about its length was ever seen to cost (a receiver that
// read meanwhile makes the growth look smaller; a datagram costs at least its bytes).
size_t charge_of(size_t length, size_t growth) {
    static uint32_t most[CTRL_REQUEST_MAX / CHARGE_STEP + 2];
    uint32_t& known = most[std::min(length / CHARGE_STEP, std::size(most) - 1)];
    size_t charge = std::max(growth, length);
    known = std::max<uint32_t>(known, uint32_t(charge));
    return std::max<size_t>(charge, known);
}

// The peer holds this much, of datagrams no longer told apart.
void holds_only(CtrlPeer* peer, size_t held) {
    peer->held = held;
    peer->untracked = held;
    peer->first = 0;
    peer->count = 0;
}

// The peer's queue starts with a datagram of head_length: it has read the datagrams the
// socket sent it before the first one of that length (the earliest that may be the head, so
// that nothing unread is taken off), as a queue is read in order. True when that took some
// off.
bool read_up_to(CtrlPeer* peer, uint32_t head_length) {
    if (peer->untracked > 0) return false;
    for (int n = 0; n < peer->count; ++n) {
        if (peer->sent[(peer->first + n) % CTRL_PEER_DATAGRAMS].length != head_length) continue;
        size_t still = 0;
        for (int m = n; m < peer->count; ++m)
            still += peer->sent[(peer->first + m) % CTRL_PEER_DATAGRAMS].charge;
        peer->first = (peer->first + n) % CTRL_PEER_DATAGRAMS;
        peer->count -= n;
        peer->held = still;
        return n > 0;
    }
    return false;
}

// What the clients in view other than this one may hold.
size_t held_in_view(CtrlSocket* socket, const CtrlPeer* peer) {
    size_t total = 0;
    for (CtrlPeer* other = socket->peers.head; other; other = other->next)
        if (other != peer &&
            (other->place == CtrlPeerPlace::Own || other->place == CtrlPeerPlace::Other))
            total += other->held;
    return total;
}

// A client no diagnostics show: the clients out of view hold together at most what the
// socket has unsent beyond what the clients in view may hold. That says nothing of whether
// it reads: it stays within the few datagrams of a client that does not (so that naming
// another process in its credentials, which hides it, earns it nothing).
void out_of_view(CtrlSocket* socket, CtrlPeer* peer) {
    size_t outstanding = unsent(socket->fd);
    size_t in_view = held_in_view(socket, peer);
    size_t at_most = outstanding > in_view ? outstanding - in_view : 0;
    if (peer->held > at_most) holds_only(peer, at_most);
}

void forget(CtrlSocket* socket, CtrlPeer* peer) {
    socket->peers.unlink(peer);
    ctrl_diag_release(peer->space);
    free(peer);
}

// Brings the peer's count up to what the kernel shows of its queue. A socket its address no
// longer leads to is forgotten once it holds nothing: false then.
bool look(CtrlSocket* socket, CtrlPeer* peer, const OsTime& now) {
    peer->looked = now;
    CtrlPeerQueue queue = ctrl_peer_view(socket, peer);
    if (queue.state == CtrlPeerState::Moved) peer->former = true;
    if (queue.state == CtrlPeerState::Gone) {
        // Its queue went with its socket.
        holds_only(peer, 0);
    } else if (queue.state == CtrlPeerState::Unseen) {
        out_of_view(socket, peer);
    } else if (queue.head == 0) {
        // An empty queue has read everything. (An empty datagram at its head would hide what
        // follows; only a client that sent itself one before it connected has that.)
        holds_only(peer, 0);
        peer->read_at = now;
    } else {
        // A head other than the last one seen was reached by reading.
        bool moved = peer->head != 0 && queue.head != peer->head;
        if (read_up_to(peer, queue.head) || moved) peer->read_at = now;
    }
    peer->head = queue.head;
    if (!peer->former || peer->held > 0) return true;
    forget(socket, peer);
    return false;
}

// A record worth no place in a full list: it holds nothing and was never seen reading, or no
// longer has an address.
bool spent(const CtrlPeer& peer) {
    return peer.held == 0 && (peer.read_at.sec == 0 || peer.former);
}

// Nothing is unsent: every client read what it was sent (or closed its socket). Clients ever
// seen reading, these among them, stay listed (their sockets are known, and they keep being
// readers); the others go.
void all_read(CtrlSocket* socket, const OsTime& now) {
    for (CtrlPeer* peer = socket->peers.head; peer;) {
        CtrlPeer* next = peer->next;
        if (peer->held > 0) peer->read_at = now;
        holds_only(peer, 0);
        if (spent(*peer)) forget(socket, peer);
        peer = next;
    }
}

// Makes room in a full list: the oldest clients that hold nothing go, after a look at a few
// (those never seen reading first, readers only when that made no room); should it still be
// full, the oldest is forgotten (what it holds stays in the socket's unsent count).
void make_room(CtrlSocket* socket, const OsTime& now) {
    int looks = 0;
    for (CtrlPeer* peer = socket->peers.head; peer;) {
        CtrlPeer* next = peer->next;
        bool kept = true;
        if (peer->held > 0 && looks < PRUNE_LOOKS && look_due(*peer, now)) {
            ++looks;
            kept = look(socket, peer, now);
        }
        if (kept && spent(*peer)) forget(socket, peer);
        peer = next;
    }
    for (CtrlPeer* peer = socket->peers.head; peer && socket->peers.count >= CTRL_PEERS_MAX;) {
        CtrlPeer* next = peer->next;
        if (peer->held == 0) forget(socket, peer);
        peer = next;
    }
    if (socket->peers.count >= CTRL_PEERS_MAX) forget(socket, socket->peers.head);
}

CtrlPeer* add(CtrlSocket* socket, const sockaddr* address, socklen_t length, const OsTime& now) {
    if (socket->peers.count >= CTRL_PEERS_MAX) make_room(socket, now);
    auto* peer = static_cast<CtrlPeer*>(calloc(1, sizeof(CtrlPeer)));
    if (!peer) return nullptr;
    memcpy(&peer->address, address, std::min<size_t>(length, sizeof peer->address));
    peer->address_length = length;
    socket->peers.push_back(peer);
    return peer;
}

void count_sent(CtrlPeer* peer, size_t datagram_length, size_t charge, const OsTime& now) {
    if (peer->held == 0) peer->backlog_at = now;
    if (peer->count == CTRL_PEER_DATAGRAMS) {
        // The oldest leaves the ring but stays counted until the peer is seen empty.
        peer->untracked += peer->sent[peer->first].charge;
        peer->first = (peer->first + 1) % CTRL_PEER_DATAGRAMS;
        peer->count--;
    }
    CtrlPeer::Sent& sent = peer->sent[(peer->first + peer->count) % CTRL_PEER_DATAGRAMS];
    sent.length = uint32_t(datagram_length);
    sent.charge = uint32_t(charge);
    peer->count++;
    peer->held += charge;
}

// Whether the sockets of the address hold less than its client's allowance: a reader's
// share, any other's few datagrams.
bool within(CtrlSocket* socket, const sockaddr* address, socklen_t length, const OsTime& now) {
    CtrlPeer* peer = peer_of(socket, address, length);
    size_t limit = peer ? allowance(buffer_size(socket->fd), *peer, now) : CTRL_PEER_FEW;
    return held_at(socket, address, length) < limit;
}

// Looks at the sockets of the address whose look is due.
void look_at(CtrlSocket* socket, const sockaddr* address, socklen_t length, const OsTime& now) {
    for (CtrlPeer* peer = socket->peers.head; peer;) {
        CtrlPeer* next = peer->next;
        if (same_address(*peer, address, length) && peer->held > 0 && look_due(*peer, now))
            look(socket, peer, now);
        peer = next;
    }
}

// Whether the client of the address may be sent one more datagram: one whose sockets hold
// less than a few datagrams always may, one within its allowance too; one beyond it only once
// a look finds it has read (or its old sockets closed). A client that holds more than a few
// datagrams is looked at whenever a look is due, not only at its allowance: a queue of
// datagrams of one length shows that it was read only when it is empty, and a reader is seen
// empty between the bursts it is sent.
bool allowed(CtrlSocket* socket, const sockaddr* address, socklen_t length, const OsTime& now) {
    if (held_at(socket, address, length) < CTRL_PEER_FEW) return true;
    look_at(socket, address, length, now);
    return within(socket, address, length, now);
}

ssize_t send_now(CtrlSocket* socket, msghdr* message) {
    return sendmsg(socket->fd, message, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Sends without blocking. Should the socket's own buffer be full (not only the receiver's
// queue), the socket is made anew with a fresh buffer and the datagram sent once more there
// (*renewed then true).
ssize_t send_or_renew(CtrlSocket* socket, msghdr* message, bool* renewed) {
    *renewed = false;
    ssize_t sent = send_now(socket, message);
    if (sent >= 0 || (errno != EAGAIN && errno != ENOBUFS) || !buffer_full(socket->fd)) return sent;
    *renewed = true;
    if (ctrl_socket_renew(socket) < 0) {
        errno = ENOBUFS;
        return -1;
    }
    return send_now(socket, message);
}

} // namespace

void ctrl_peers_start(CtrlSocket* socket) {
    static bool told = false;
    socket->counted = ctrl_diag_answers(socket->fd);
    if (!socket->counted && !told) {
        puts("ctrl_iface: no UNIX socket diagnostics: control clients are not counted apart");
        fflush(stdout);
        told = true;
    }
}

void ctrl_peers_clear(CtrlSocket* socket) {
    while (CtrlPeer* peer = socket->peers.head)
        forget(socket, peer);
}

ssize_t ctrl_send_counted(CtrlSocket* socket, msghdr* message, pid_t pid) {
    auto* address = static_cast<const sockaddr*>(message->msg_name);
    socklen_t length = message->msg_namelen;
    bool renewed;
    if (!socket->counted || !address || length <= sizeof(sa_family_t))
        return send_or_renew(socket, message, &renewed);
    OsTime now;
    os_clock_now(&now);
    size_t before = unsent(socket->fd);
    if (before == 0) all_read(socket, now);
    CtrlPeer* peer = peer_of(socket, address, length);
    if (peer && pid > 0) peer->pid = pid;
    if (!allowed(socket, address, length, now)) {
        errno = EAGAIN;
        return -1;
    }
    ssize_t sent = send_or_renew(socket, message, &renewed);
    if (sent < 0) return -1;
    if (renewed) before = 0;
    peer = peer_of(socket, address, length);
    if (!peer) peer = add(socket, address, length, now);
    if (!peer) return sent;
    if (pid > 0) peer->pid = pid;
    size_t after = unsent(socket->fd);
    count_sent(peer, size_t(sent), charge_of(size_t(sent), after > before ? after - before : 0),
               now);
    return sent;
}

bool ctrl_socket_congested(CtrlSocket* socket) {
    // An empty queue, the usual case, needs no look at the buffer's size.
    size_t outstanding = unsent(socket->fd);
    if (outstanding == 0) return false;
    size_t size = buffer_size(socket->fd);
    if (size == 0 || outstanding <= (size >> 1)) return false;
    if (!socket->counted) return true;
    OsTime now;
    os_clock_now(&now);
    size_t waiting = 0;
    for (CtrlPeer* peer = socket->peers.head; peer;) {
        CtrlPeer* next = peer->next;
        if (peer->held > CTRL_PEER_FEW && look_due(*peer, now)) look(socket, peer, now);
        peer = next;
    }
    for (CtrlPeer* peer = socket->peers.head; peer; peer = peer->next)
        if (reading(*peer, now)) waiting += std::min(peer->held, share(size));
    return waiting > (size >> 1);
}

size_t ctrl_peer_unread(CtrlSocket* socket, const sockaddr_storage* address, socklen_t length) {
    CtrlPeer* peer = peer_of(socket, reinterpret_cast<const sockaddr*>(address), length);
    if (!peer) return 0;
    OsTime now;
    os_clock_now(&now);
    look(socket, peer, now);
    return held_at(socket, reinterpret_cast<const sockaddr*>(address), length);
}

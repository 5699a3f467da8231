/*
 * Carries a socket object from its descriptor's creation to its close. sock_create, sock_accept
 * and sock_open_path fill in the descriptor and its state, the calls between them bind, listen or
 * connect, and sock_shutdown, sock_close and sock_reset end it. shutdown_bits links the last
 * steps: sock_shutdown records which directions are done, and sock_reset reads the write bit to
 * choose between a normal close and a reset. Waiting is left to the connection manager's
 * descriptor sets and to task yields, so one slow peer does not stop the other tasks.
 */
#include "net/socket/net_socket.h"

#include "board/board_device.h"
#include "core/flash_writer.h"
#include "core/task.h"
#include "core/unique_fd.h"
#include "net/socket/conn_manager.h"
#include "net/socket/net_state.h"
#include "net/socket/sock_io.h"

#include <arpa/inet.h>
#include <cstdio>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The drain after a write-side shutdown reads what the peer still sends so that the close
// does not reset the connection, but a peer that keeps sending must not hold the task.
constexpr int32_t DRAIN_TICKS = 200;
// 1048576 bytes, or 16 full pieces. The bound is tested before each read, so the last piece may
// overshoot it by up to 65535 bytes.
constexpr size_t DRAIN_BYTES = 1 << 20;
constexpr size_t DRAIN_PIECE = 65536;

bool is_ip(int family) {
    return family == AF_INET || family == AF_INET6;
}

// Turns the 0 of setsockopt() into this layer's 1 for success.
int set_int_option(int fd, int level, int name, int value) {
    return setsockopt(fd, level, name, &value, sizeof value) == 0 ? 1 : 0;
}

// Matches fe80::/10: the first byte whole, then the top two bits of the second. fe80 and febf
// pass; fec0 does not, as 0xC0 & 0xC0 is 0xC0.
bool ipv6_link_local(const in6_addr& address) {
    return address.s6_addr[0] == 0xFE && (address.s6_addr[1] & 0xC0) == 0x80;
}

// Reads and drops what the peer still sends until it closes, an error, or the time or
// byte bound is reached; waits for data instead of spinning. True when the peer's end came.
// The peer's answer to the write side's end takes a round trip, so the drain waits before
// it first reads.
bool drain_read(NetSocket* socket) {
    // What is read is dropped: every drain may share one buffer, and none is allocated.
    static char target[DRAIN_PIECE];
    Tick deadline = tick_add(ticks_now(), DRAIN_TICKS);
    size_t total = 0;
    bool ended = false;
    bool wait = true;
    while (total < DRAIN_BYTES) {
        // The unsigned subtraction survives a wrap of the tick counter: deadline 0x10 and now
        // 0xFFFFFFF0 give 32 ticks left.
        int32_t left = int32_t(uint32_t(deadline) - uint32_t(ticks_now()));
        if (left <= 0) break;
        if (wait) {
            // The descriptor is in the manager's read set only for the length of this wait, which
            // the remaining time bounds.
            set_readfds(&conn_manager, socket->fd);
            task_wait(EV_SOCKET_WAIT, left);
            clr_readfds(&conn_manager, socket->fd);
        }
        // The wait may end by its time-out with nothing to read, so the read itself must not
        // block.
        ssize_t count = recv(socket->fd, target, sizeof target, MSG_DONTWAIT);
        if (count > 0) {
            total += size_t(count);
            // More data may be queued already, so the next round reads at once; yielding first
            // lets other tasks run under a fast sender.
            wait = false;
            task_yield();
            continue;
        }
        ended = count == 0;
        // errno means something only for a negative count, hence the test for 0 first. EAGAIN and
        // EINTR go back to waiting with whatever time is left.
        if (count == 0 || (errno != EAGAIN && errno != EINTR)) break;
        wait = true;
    }
    return ended;
}

// The kernel's sendfile() from a socket into /dev/null is the cheapest drain where it
// works; where it fails with EINVAL (for every socket, learned once) the read loop takes
// over. True when the peer's end came.
bool drain(NetSocket* socket) {
    // sendfile() has no "don't wait": keep it to sockets that cannot block.
    if (!socket->nonblocking || !sock_sendfile_from_socket()) return drain_read(socket);
    // Opened at the first drain that gets here and kept for the rest of the run. If that open
    // fails it is not tried again, and later drains use the read loop.
    static UniqueFd null_fd(open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!null_fd) return drain_read(socket);
    Tick deadline = tick_add(ticks_now(), DRAIN_TICKS);
    size_t total = 0;
    while (total < DRAIN_BYTES && tick_before(ticks_now(), deadline)) {
        ssize_t count = sendfile(null_fd.get(), socket->fd, nullptr, DRAIN_PIECE);
        if (count > 0 || (count < 0 && errno == EINTR)) {
            // An interrupted call moved nothing, so it adds 0 and is simply repeated until the
            // deadline.
            total += count > 0 ? size_t(count) : 0;
            task_yield();
            continue;
        }
        if (count < 0 && errno == EINVAL) {
            // Recorded for later drains, which then skip this path. Nothing is lost by switching
            // here, because the refused call took no data.
            sock_sendfile_refused();
            return drain_read(socket);
        }
        // 0 is the peer's end. Any other error, EAGAIN on an empty queue included, stops the drain
        // without it.
        return count == 0;
    }
    return false;
}

} // namespace

NetSocket::NetSocket() {
    // The manager's list holds links, and this pointer leads from a link back to its object.
    link.socket = this;
    snprintf(interface, sizeof interface, "%s", net_active_interface());
}

NetSocket::~NetSocket() {
    // Runs after the destructor of a derived type, so it may use only the fields of NetSocket.
    sock_reset(this);
}

ConnSocket::~ConnSocket() = default;

// The object must not hold a descriptor yet: the old number would be overwritten without being
// closed. On failure the object is left unchanged.
int sock_create(NetSocket* socket, int family, int type, int protocol) {
    int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
    if (fd < 0 && family == AF_INET6) {
        family = AF_INET;
        fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
    }
    if (fd < 0) return 0;
    socket->fd = fd;
    // This is the family that was really opened, AF_INET after a fallback; sock_bind picks the
    // address layout by it.
    socket->family = family;
    socket->type = type;
    socket->shutdown_bits = 0;
    socket->nonblocking = false;
    socket->queued_known = 0;
    socket->queue_emptied = true;
    return 1;
}

int sock_reuseaddr(NetSocket* socket) {
    return set_int_option(socket->fd, SOL_SOCKET, SO_REUSEADDR, 1);
}

int sock_broadcast(NetSocket* socket) {
    return set_int_option(socket->fd, SOL_SOCKET, SO_BROADCAST, 1);
}

int sock_set_nonblock(NetSocket* socket) {
    if (socket->nonblocking) return 1;
    // The present flags are read first so that setting O_NONBLOCK keeps the others.
    int flags = fcntl(socket->fd, F_GETFL);
    if (flags < 0 || fcntl(socket->fd, F_SETFL, flags | O_NONBLOCK) != 0) return 0;
    socket->nonblocking = true;
    return 1;
}

int sock_bind(NetSocket* socket, int port, BindAddress address, const sockaddr_in6* scope) {
    socket->port = port;
    memset(&socket->local, 0, sizeof socket->local);
    if (socket->family == AF_INET6) {
        sockaddr_in6& local = socket->local.in6;
        // The remote address must be filled in before the bind for this case to apply.
        if (scope && ipv6_link_local(socket->remote.in6.sin6_addr)) {
            local.sin6_addr = scope->sin6_addr;
            local.sin6_flowinfo = scope->sin6_flowinfo;
            local.sin6_scope_id = scope->sin6_scope_id;
        } else {
            local.sin6_addr = in6addr_any;
        }
        local.sin6_family = AF_INET6;
        local.sin6_port = htons(uint16_t(port));
        socket->local_length = sizeof(sockaddr_in6);
    } else {
        sockaddr_in& local = socket->local.in;
        // net_own_ipv4() is in network order already, so only the constant is converted.
        local.sin_addr.s_addr = address == BindAddress::Any ? htonl(INADDR_ANY) : net_own_ipv4();
        local.sin_family = sa_family_t(socket->family);
        local.sin_port = htons(uint16_t(port));
        socket->local_length = sizeof(sockaddr_in);
    }
    // Has to come before bind() to have an effect on it. Its result is not checked; the bind
    // decides.
    sock_reuseaddr(socket);
    if (bind(socket->fd, &socket->local.sa, socket->local_length) != 0) return 0;
    // getsockname() takes the room available and returns the length used. After a bind to port 0,
    // local holds the port the kernel chose while the port field stays 0.
    socket->local_length = sizeof socket->local;
    getsockname(socket->fd, &socket->local.sa, &socket->local_length);
    return 1;
}

int sock_listen(NetSocket* socket, int backlog) {
    if (is_ip(socket->family) && socket->type == SOCK_STREAM && listen(socket->fd, backlog) != 0)
        return 0;
    socket->listening = true;
    return 1;
}

int sock_accept(NetSocket* socket, int listening_fd) {
    // accept() gives the peer's address as getpeername() would.
    socket->remote_length = sizeof socket->remote;
    // Both flags are set as the descriptor is made, so no fcntl() is needed and the nonblocking
    // field can be set to true below.
    int fd = accept4(listening_fd, &socket->remote.sa, &socket->remote_length,
                     SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return 0;
    socket->fd = fd;
    boot_status_confirm(); // acts on the first accepted connection of the run only
    socket->local_length = sizeof socket->local;
    getsockname(fd, &socket->local.sa, &socket->local_length);
    // The family follows the peer's address: a dual-stack listener gives AF_INET6 for an IPv4 peer
    // too, with the address in mapped form.
    socket->family = socket->remote.sa.sa_family;
    socket->type = SOCK_STREAM;
    socket->shutdown_bits = 0;
    socket->nonblocking = true;
    socket->queued_known = 0;
    socket->queue_emptied = true;
    return 1;
}

void sock_set_remote_ipv4(NetSocket* socket, uint32_t address, int port) {
    memset(&socket->remote, 0, sizeof socket->remote);
    socket->remote.in.sin_family = AF_INET;
    socket->remote.in.sin_addr.s_addr = address;
    socket->remote.in.sin_port = htons(uint16_t(port));
    socket->remote_length = sizeof(sockaddr_in);
}

int sock_connect(NetSocket* socket, int32_t timeout) {
    // Retrying needs a task that can yield; outside one, or with a negative timeout, the single
    // connect() below decides. The loop is meant for non-blocking sockets, since a blocking
    // connect() does not return to it while in progress.
    if (is_ip(socket->family) && socket->type == SOCK_STREAM && task_current() != -1 &&
        timeout >= 0) {
        Tick start = ticks_now();
        socklen_t length =
            socket->remote.sa.sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        while (connect(socket->fd, &socket->remote.sa, length) != 0) {
            // A repeated connect() of a connection that has come up reports EISCONN.
            if (errno == EISCONN) break;
            if (errno != EINPROGRESS && errno != EALREADY && errno != EINTR) return 0;
            // A timeout of 0 skips this test. On a time-out the descriptor stays open, so the
            // caller still has to close it.
            if (timeout > 0 && int32_t(uint32_t(ticks_now()) - uint32_t(start)) >= timeout)
                return 0;
            task_yield();
        }
    } else if (connect(socket->fd, &socket->remote.sa, socket->remote_length) != 0) {
        return 0;
    }
    socket->connected = true;
    return 1;
}

int sock_open_path(NetSocket* socket, const char* path, int flags) {
    // Refusing here keeps an open descriptor from being overwritten and leaked.
    if (socket->fd >= 0) return 0;
    socket->open_flags = flags;
    socket->fd = board::open_device(path, flags);
    socket->connected = socket->fd >= 0;
    socket->nonblocking = (flags & O_NONBLOCK) != 0;
    socket->queued_known = 0;
    socket->queue_emptied = true;
    return socket->connected ? 1 : 0;
}

int sock_shutdown(NetSocket* socket, int direction, Drain drain_flag) {
    if (socket->fd < 0) return 0;
    // Both interests are dropped whichever direction is asked for, and before the test for a
    // repeated call.
    clr_readfds(&conn_manager, socket->fd);
    clr_writefds(&conn_manager, socket->fd);
    if (direction == SHUT_RD) {
        if (socket->shutdown_bits & SHUT_READ_DONE) return 1;
        socket->shutdown_bits |= SHUT_READ_DONE;
        shutdown(socket->fd, SHUT_RD);
        return 1;
    }
    if (socket->shutdown_bits & SHUT_WRITE_DONE) return 1;
    // Set before the drain, which yields: a second call made meanwhile returns 1 at once instead
    // of starting another drain.
    socket->shutdown_bits |= SHUT_WRITE_DONE;
    shutdown(socket->fd, SHUT_WR);
    if (drain_flag == Drain::Yes && task_current() != -1 && drain(socket))
        socket->shutdown_bits |= SHUT_READ_DONE;
    return 1;
}

int sock_shutdown_graceful(NetSocket* socket) {
    if (socket->fd < 0) return 0;
    // The write side goes first because its drain reads from the socket, which needs the read side
    // open. If the drain saw the peer's end, the second call finds SHUT_READ_DONE set and does
    // nothing.
    int written = sock_shutdown(socket, SHUT_WR, Drain::Yes);
    int read = sock_shutdown(socket, SHUT_RD, Drain::No);
    return written && read ? 1 : 0;
}

int sock_close(NetSocket* socket, int linger_on, int linger_seconds) {
    if (socket->fd >= 0) {
        // The sets are cleared before close(), because the kernel may give the same number to the
        // next descriptor opened.
        clr_readfds(&conn_manager, socket->fd);
        clr_writefds(&conn_manager, socket->fd);
        if (linger_on) {
            // With 0 seconds close() drops unsent data and resets a TCP connection; with linger_on
            // 0 the option is left as it was.
            linger value{1, linger_seconds};
            setsockopt(socket->fd, SOL_SOCKET, SO_LINGER, &value, sizeof value);
        }
        close(socket->fd);
    }
    // The link, the owner and shutdown_bits are not touched: sock_reset handles the first two, and
    // sock_create or sock_accept clears the bits.
    socket->fd = -1;
    socket->nonblocking = false;
    socket->connected = false;
    return 1;
}

void sock_reset(NetSocket* socket) {
    socket->link.unlink();
    if (socket->fd >= 0) {
        // Without SHUT_WRITE_DONE this closes with linger {1, 0}, a reset; with it, a plain close.
        // A second call, such as the destructor's after an explicit reset, finds fd at -1 and
        // skips the close.
        bool abortive = !(socket->shutdown_bits & SHUT_WRITE_DONE);
        sock_close(socket, abortive ? 1 : 0, 0);
    }
    socket->listening = false;
    socket->connected = false;
    socket->fd = -1;
    socket->owner = -1;
}

int sock_peer_ipv4(const NetSocket* socket, uint32_t* address) {
    if (socket->remote.sa.sa_family == AF_INET6)
        ipv6_embedded_ipv4(socket->remote.in6.sin6_addr, address);
    return 1;
}

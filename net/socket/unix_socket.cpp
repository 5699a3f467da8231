/*
 * Binds and connects AF_UNIX datagram sockets and builds a control socket client on them. Opening
 * binds a generated name first, so that the server has an address to answer to, then retries the
 * connect until the server is there, and finally registers the socket. Opening and waiting suspend
 * the caller between tries, so they must run in a task. Closing relies on the bound path still
 * stored in the socket.
 */
#include "net/socket/unix_socket.h"

#include "board/board_path.h"
#include "core/task.h"
#include "net/socket/conn_manager.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

int unix_sockets_made = 0;

// Fifteen tries have fourteen pauses between them, so giving up takes 14 * 50 = 700 ticks.
constexpr int CONTROL_ATTEMPTS = 15;
constexpr int32_t CONTROL_RETRY_TICKS = 50;

// Fills a UNIX address with the board path of a device path; false (with a message) when
// the result is longer than limit.
bool unix_address(const char* operation, const std::string& path, size_t limit, sockaddr_un* out) {
    if (path.size() > limit) {
        fprintf(stderr, "%s: path too long (%zu > %zu): %s\n", operation, path.size(), limit,
                path.c_str());
        return false;
    }
    // Clearing first leaves a zero byte after the path: sun_path holds 108 bytes on Linux and the
    // longest path accepted for binding is 107.
    memset(out, 0, sizeof *out);
    out->sun_family = AF_UNIX;
    memcpy(out->sun_path, path.data(), path.size());
    return true;
}

} // namespace

int unix_socket_bind(NetSocket* socket, const char* path) {
    // Never blocking: a read or write that waited in the kernel would stop every task.
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    socket->family = AF_UNIX;
    socket->type = SOCK_DGRAM;
    socket->fd = fd;
    socket->nonblocking = true;
    socket->shutdown_bits = 0;
    // Counts sockets with a given path or a failed bind too, so the numbers in automatic names can
    // have gaps.
    ++unix_sockets_made;
    char automatic[64];
    if (!path) {
        snprintf(automatic, sizeof automatic, "/var/unixsock_%d-%d", int(getpid()),
                 unix_sockets_made);
        path = automatic;
    }
    std::string board_path = board::path(path);
    bool bound = false;
    if (unix_address("unix_socket_bind", board_path, UNIX_BIND_PATH_MAX, &socket->local.un)) {
        socket->local_length = sizeof(sockaddr_un);
        bound = bind(fd, &socket->local.sa, sizeof(sockaddr_un)) == 0;
        // A name in use is the one failure that removing the file can cure; after another error,
        // such as a missing directory, a second try would fail the same way.
        if (!bound && errno == EADDRINUSE) {
            unlink(board_path.c_str());
            bound = bind(fd, &socket->local.sa, sizeof(sockaddr_un)) == 0;
        }
    }
    if (!bound) {
        sock_close(socket, 1, 0);
        return 0;
    }
    return 1;
}

int unix_socket_connect(NetSocket* socket, const char* path) {
    if (!unix_address("unix_socket_connect", board::path(path), UNIX_CONNECT_PATH_MAX,
                      &socket->remote.un))
        return 0;
    socket->remote_length = sizeof(sockaddr_un);
    return connect(socket->fd, &socket->remote.sa, sizeof(sockaddr_un)) == 0 ? 1 : 0;
}

void control_socket_wait(const char* interface) {
    const std::string path = board::path(std::string("/var/wifi/") + interface);
    for (int32_t waited = 0; waited < CONTROL_RETRY_TICKS; ++waited) {
        // Looks for the name alone and reports nothing back; whether a server answers there is
        // found out by the connect.
        if (access(path.c_str(), F_OK) == 0) return;
        task_wait(0, 1);
    }
}

NetSocket* control_socket_open(const char* interface) {
    auto* socket = new (std::nothrow) NetSocket;
    if (!socket) return nullptr;
    if (!unix_socket_bind(socket, nullptr)) {
        delete socket;
        return nullptr;
    }
    char target[64];
    snprintf(target, sizeof target, "/var/wifi/%s", interface);
    for (int attempt = 0; attempt < CONTROL_ATTEMPTS; ++attempt) {
        if (unix_socket_connect(socket, target)) {
            manager_link(socket);
            socket->owner = task_current();
            return socket;
        }
        if (attempt + 1 < CONTROL_ATTEMPTS) task_wait(0, CONTROL_RETRY_TICKS);
    }
    delete socket;
    return nullptr;
}

void control_socket_close(NetSocket* socket) {
    if (!socket) return;
    // Every exchange binds a name of its own: without this, /var would keep one socket file
    // per exchange for the whole run.
    if (socket->family == AF_UNIX && socket->local.un.sun_path[0])
        unlink(socket->local.un.sun_path);
    sock_close(socket, 0, 0);
    manager_unlink(socket);
    delete socket;
}

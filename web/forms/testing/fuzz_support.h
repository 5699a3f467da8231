// For the fuzz targets of the forms: a board root of their own in memory, and a connection
// that delivers a request.
#pragma once

#include "net/socket/net_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace form_test {

// A board root in /dev/shm (where it exists), named in PRINTSRV_ROOT before any static
// initialiser reads it and removed at exit, so the parameter partition a target writes never
// reaches a disk or the machine's /etc. Define one object of it with
// __attribute__((init_priority(101))).
struct MemoryBoardRoot {
    std::string path;
    MemoryBoardRoot() {
        std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/psform.XXXXXX"
                                                                        : "/tmp/psform.XXXXXX";
        if (!mkdtemp(pattern.data())) abort();
        path = pattern;
        setenv("PRINTSRV_ROOT", path.c_str(), 1);
        for (const char* directory : {"/etc", "/var/tmp", "/flash"})
            std::filesystem::create_directories(path + directory);
    }
    ~MemoryBoardRoot() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // The next input starts with an empty parameter partition.
    void clear_partition() const { std::filesystem::remove(path + "/etc/params.dat"); }
};

// The reading end of a connection that has delivered the bytes in pieces of step bytes (at
// most 150 pieces, so the queue takes them all before anything reads) and then ended: a
// socket object for a stream. The peer's descriptor goes to *peer, for the caller to close.
inline NetSocket* fuzz_connection(const std::string& bytes, size_t step, int* peer) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) abort();
    step = std::max<size_t>({step, bytes.size() / 150 + 1, 1});
    for (size_t sent = 0; sent < bytes.size(); sent += step)
        if (send(fds[1], bytes.data() + sent, std::min(step, bytes.size() - sent), MSG_NOSIGNAL) <=
            0)
            abort();
    shutdown(fds[1], SHUT_WR);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    auto* socket = new NetSocket;
    socket->fd = fds[0];
    socket->family = AF_UNIX;
    socket->type = SOCK_SEQPACKET;
    socket->connected = true;
    *peer = fds[1];
    return socket;
}

} // namespace form_test

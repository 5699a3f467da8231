// For fuzz targets that serve what they read from a connection: a board root of the
// target's own, and a connection that delivers the input and then ends.
#pragma once

#include "net/socket/net_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

// A board root in /dev/shm (where it exists) with the given directories, named in
// PRINTSRV_ROOT before any static initialiser reads it and removed at exit, so nothing a
// target writes (settings, the temporary response file) reaches a disk or the machine's own
// paths. A target defines one object of it with __attribute__((init_priority(101))).
struct FuzzBoardRoot {
    std::string path;
    explicit FuzzBoardRoot(std::initializer_list<const char*> directories = {"/etc", "/var/tmp"}) {
        std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/psfuzz.XXXXXX"
                                                                        : "/tmp/psfuzz.XXXXXX";
        if (!mkdtemp(pattern.data())) abort();
        path = pattern;
        setenv("PRINTSRV_ROOT", path.c_str(), 1);
        for (const char* directory : directories)
            std::filesystem::create_directories(path + directory);
    }
    ~FuzzBoardRoot() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// The reading end of a connection that has delivered the bytes in pieces of step bytes (at
// most 150 pieces, so the queue takes them all before anything reads) and then ended: a
// socket object for a stream. The peer's descriptor goes to *peer, for the caller to read
// the answer from (fuzz_answer) or to close.
inline NetSocket* fuzz_connection(const std::string& bytes, size_t step, int* peer,
                                  int type = SOCK_SEQPACKET) {
    int fds[2];
    if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds) != 0) abort();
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
    socket->type = type;
    socket->connected = true;
    *peer = fds[1];
    return socket;
}

// Everything the connection's peer has received; closes the peer.
inline std::string fuzz_answer(int peer) {
    std::string answer;
    char piece[65536];
    ssize_t count;
    while ((count = recv(peer, piece, sizeof piece, MSG_DONTWAIT)) > 0)
        answer.append(piece, size_t(count));
    close(peer);
    return answer;
}

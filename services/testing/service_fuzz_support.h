// Support for the print services' fuzz targets: a printer port that takes every block, and
// the client end of a socket pair that feeds the input to a service task in pieces of a
// chosen length, with the accepted socket object the task serves.
#pragma once

#include "net/socket/conn_manager.h"
#include "net/socket/net_socket.h"
#include "printer/port/peripheral_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace service_fuzz {

// A connected printer port with status 0 that drops what it is given.
class FuzzPort final : public PeripheralIO {
public:
    FuzzPort() : PeripheralIO(0, 0, "fuzz") {
        kind = PORT_OBJECT_USB;
        connected = 1;
    }
    int ready_check(int, intptr_t) override { return 1; }
    int query(int handle, int code, PortQuery& argument) override {
        if (code == QUERY_STATUS_WORD) {
            *static_cast<uint32_t*>(argument.out) = 0;
            return 0;
        }
        return PeripheralIO::query(handle, code, argument);
    }
    int submit_buffer(DataBlock* block) override {
        write_buffer_release(block);
        return 1;
    }
};

// A client of the peer 192.0.2.1 on a socket pair: feed() sends what the socket takes of the
// input, in pieces of the given length, and shuts the sending side once all is sent.
class FuzzClient {
public:
    FuzzClient(const uint8_t* data, size_t size, size_t piece)
        : m_data(data), m_size(size), m_piece(piece) {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds) != 0) abort();
        fcntl(m_fds[1], F_SETFL, O_NONBLOCK);
        fcntl(m_fds[0], F_SETFL, O_NONBLOCK);
    }
    ~FuzzClient() { close(m_fds[1]); }
    FuzzClient(const FuzzClient&) = delete;
    FuzzClient& operator=(const FuzzClient&) = delete;

    void feed() {
        while (m_offset < m_size) {
            size_t length = m_piece < m_size - m_offset ? m_piece : m_size - m_offset;
            ssize_t sent = send(m_fds[1], m_data + m_offset, length, MSG_NOSIGNAL);
            if (sent <= 0) return;
            m_offset += size_t(sent);
        }
        if (!m_finished) shutdown(m_fds[1], SHUT_WR);
        m_finished = true;
    }

    // Reads and drops what the service sent.
    void drain() {
        char sink[4096];
        while (recv(m_fds[1], sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
    }

    // The service's end as the connection manager accepts it, registered: the caller makes
    // a task its owner, which then owns the object.
    ConnSocket* accepted(uint16_t peer_port) {
        auto* socket = new ConnSocket;
        socket->fd = m_fds[0];
        socket->family = AF_INET;
        socket->type = SOCK_STREAM;
        socket->connected = true;
        socket->nonblocking = true;
        socket->remote.in.sin_family = AF_INET;
        socket->remote.in.sin_addr.s_addr = htonl(0xC0000201); // 192.0.2.1
        socket->remote.in.sin_port = htons(peer_port);
        manager_link(socket);
        return socket;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_piece;
    size_t m_offset = 0;
    bool m_finished = false;
    int m_fds[2] = {-1, -1};
};

} // namespace service_fuzz

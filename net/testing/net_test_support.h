// Test support for the network code: a board root of its own for the test process, socket
// pairs that deliver bytes in chosen pieces, and a main loop that runs the connection
// manager with the task kernel on a manual clock.
#pragma once

#include "core/testing/kernel_test_support.h"
#include "net/socket/net_socket.h"
#include "net/stream/conn_stream.h"

#include <arpa/inet.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace net_test {

// The device's MAC address in the tests that put one in the product description.
inline constexpr uint8_t DEVICE_MAC[6] = {0x02, 0x00, 0x5E, 0x10, 0x00, 0x01};

// An IPv4 address in dotted text, in network byte order.
inline uint32_t inet_address(const char* text) {
    in_addr parsed{};
    inet_pton(AF_INET, text, &parsed);
    return parsed.s_addr;
}

// The board root of this test process (set up before main, removed at exit).
const std::string& board_root();

// Splits data into pieces of random lengths (at least 1 byte each).
std::vector<std::string> random_pieces(const std::string& data, unsigned seed, size_t longest);

// A connected pair of UNIX sequenced-packet sockets: each write on the peer side arrives as
// one chunk on the reader side, and closing the peer ends the stream.
class PiecePair {
public:
    PiecePair();
    ~PiecePair();
    // Sends each piece as its own chunk.
    void send(const std::vector<std::string>& pieces);
    void send(const std::string& piece) { send(std::vector<std::string>{piece}); }
    void close_peer();
    int peer() const { return m_peer; }
    // A non-blocking socket object for the reader end, registered with the connection
    // manager (the caller owns it and makes a task its owner).
    NetSocket* take_reader();

private:
    int m_peer = -1;
    int m_reader = -1;
};

// A TCP connection over the loopback interface: the client's descriptor (blocking) and the
// accepted end as the connection manager makes it (non-blocking, not yet linked). The caller
// owns both.
struct LoopbackConnection {
    int client = -1;
    ConnSocket* accepted = nullptr;
};
// The client's end is bound to the source address given (any 127.x.y.z names the loopback
// interface).
LoopbackConnection loopback_connect(const char* source = "127.0.0.1");

// Attaches a reader from the pair to the stream, with the given line mode. The task that
// reads must become the socket's owner.
void attach(ConnStream* stream, PiecePair& pair, int line_mode);

// Runs main-loop passes (connection manager poll, timers, one task), moving the manual
// clock one tick whenever nothing is ready, until done() holds or the ticks run out.
// Returns done().
bool run_until(kernel_test::ManualClock& clock, const std::function<bool()>& done,
               int32_t ticks = 1000);

// A task body that runs a function object given by pointer as its first argument.
void run_function_task(intptr_t function, intptr_t);

// Creates a task that runs the function (kept alive by the caller) and then exits.
int start_task(std::function<void()>* function, const char* name = "test");

} // namespace net_test

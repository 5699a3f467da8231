/*
 * Gives network tests a scratch board root, connected sockets wrapped as socket objects, and a
 * main loop on a manual clock. A test can queue chunks through a PiecePair, hand its reader end to
 * a stream with attach, start a task over a function object and then call run_until, which polls,
 * fires timers and steps tasks until a condition holds. Ownership of the reader descriptor moves
 * from the pair to the socket object on the way. The board root is a static object, so its
 * directories exist before main.
 */
#include "net/testing/net_test_support.h"

#include "board/board_path.h"
#include "core/task.h"
#include "net/socket/conn_manager.h"
#include "net/socket/sock_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

namespace net_test {

namespace {

// Runs before every ordinary static initialiser, so the board layer sees the root when it
// first reads it: the tests never touch the machine's own /var.
struct BoardRoot {
    std::string path;
    // True only when this process made the directory; a root given through the environment stays
    // in place at exit.
    bool own = false;
    BoardRoot() {
        const char* given = getenv("PRINTSRV_ROOT");
        if (given && *given) {
            path = given;
        } else {
            // A writable array, since mkdtemp puts the chosen name over the X characters.
            char pattern[] = "/tmp/psnet.XXXXXX";
            if (!mkdtemp(pattern)) abort();
            path = pattern;
            own = true;
            setenv("PRINTSRV_ROOT", path.c_str(), 1);
        }
        for (const char* directory : {"/var/tmp", "/var/wifi", "/etc", "/tmp", "/dev"})
            std::filesystem::create_directories(path + directory);
    }
    ~BoardRoot() {
        if (own) {
            // The error_code overload reports failures here instead of throwing out of a
            // destructor.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
};

__attribute__((init_priority(101))) BoardRoot board_root_setup;

} // namespace

const std::string& board_root() {
    return board_root_setup.path;
}

// The same seed cuts the data the same way, so a failing split can be repeated. longest must be at
// least 1. The last piece is cut short by substr: 10 bytes with drawn lengths 4, 3 and 5 give
// pieces of 4, 3 and 3. Empty data gives no pieces.
std::vector<std::string> random_pieces(const std::string& data, unsigned seed, size_t longest) {
    std::mt19937 random(seed);
    std::vector<std::string> pieces;
    size_t position = 0;
    while (position < data.size()) {
        size_t length = std::uniform_int_distribution<size_t>(1, longest)(random);
        pieces.push_back(data.substr(position, length));
        position += length;
    }
    return pieces;
}

PiecePair::PiecePair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) abort();
    m_reader = fds[0];
    m_peer = fds[1];
    fcntl(m_reader, F_SETFL, O_NONBLOCK);
}

PiecePair::~PiecePair() {
    close_peer();
    if (m_reader >= 0) close(m_reader);
}

void PiecePair::send(const std::vector<std::string>& pieces) {
    for (const std::string& piece : pieces)
        if (::send(m_peer, piece.data(), piece.size(), MSG_NOSIGNAL) != ssize_t(piece.size()))
            abort();
}

void PiecePair::close_peer() {
    if (m_peer >= 0) close(m_peer);
    // Keeps the destructor's second call from closing a descriptor number that has since been
    // reused.
    m_peer = -1;
}

NetSocket* PiecePair::take_reader() {
    auto* socket = new NetSocket;
    socket->fd = m_reader;
    socket->family = AF_UNIX;
    socket->type = SOCK_SEQPACKET;
    socket->connected = true;
    // The socket object owns the descriptor from here on, so the destructor must skip it.
    m_reader = -1;
    manager_link(socket);
    return socket;
}

void attach(ConnStream* stream, PiecePair& pair, int line_mode) {
    stream_attach(stream, pair.take_reader(), nullptr);
    stream->line_mode = line_mode;
}

// Time moves only on passes where no task is ready, so ticks bounds the idle passes and not the
// task steps. With ticks 2, two idle passes advance the clock and the third returns.
bool run_until(kernel_test::ManualClock& clock, const std::function<bool()>& done, int32_t ticks) {
    int32_t waited = 0;
    while (!done()) {
        conn_manager.poll(0);
        timers_run(ticks_now());
        if (!scheduler_idle()) {
            scheduler_step();
            continue;
        }
        if (waited++ >= ticks) return done();
        clock.advance(1);
    }
    return true;
}

void run_function_task(intptr_t function, intptr_t) {
    (*reinterpret_cast<std::function<void()>*>(function))();
    task_exit();
}

int start_task(std::function<void()>* function, const char* name) {
    return task_create(run_function_task, 1024, reinterpret_cast<intptr_t>(function), 0, name);
}

LoopbackConnection loopback_connect(const char* source) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back for the client to
    // connect to.
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    listen(listener, 1);
    LoopbackConnection connection;
    connection.client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in client{};
    client.sin_family = AF_INET;
    inet_pton(AF_INET, source, &client.sin_addr);
    bind(connection.client, reinterpret_cast<sockaddr*>(&client), sizeof client);
    // Completes against the listen backlog before anything accepts, so one thread can make both
    // ends.
    connect(connection.client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    connection.accepted = new ConnSocket;
    sock_accept(connection.accepted, listener);
    sock_set_nonblock(connection.accepted);
    close(listener);
    return connection;
}

} // namespace net_test

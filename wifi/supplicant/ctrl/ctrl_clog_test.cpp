// Clients that leave what they are sent unread, beside clients that read. For each shape of
// clogging a reading client is answered in every round and a reading monitor gets every
// event, whatever the others leave unread, of this process or others, of this network
// namespace or another, whatever process their credentials name, however often they bind
// new sockets at their paths; monitors that never read go after more than ten failed sends
// in a row. The test's clock runs with the monotonic clock and jumps a tenth of a second a
// round, so that the time a monitor is given to read a burst passes within the rounds. A
// monitor quiet for long is a reader still when a burst comes. Without the kernel's UNIX
// socket diagnostics the shapes are served by the plain rule. Clients in many network
// namespaces cost one entry into each.
#include "wifi/supplicant/ctrl/ctrl_diag.h"
#include "wifi/supplicant/ctrl/ctrl_iface.h"
#include "wifi/supplicant/ctrl/ctrl_peers.h"

#include "wifi/testing/ctrl_socket_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ctrl_clog_test {

namespace {

using wifi_test::CtrlClient;

constexpr int ROUNDS = 60;
constexpr int EVENTS_A_ROUND = 10;
constexpr int64_t ROUND_USEC = 100000;
const std::string EVENT_TEXT(200, 'e');

int64_t skipped_usec = 0;

int skipping_clock(OsTime* now) {
    timespec time;
    clock_gettime(CLOCK_MONOTONIC, &time);
    int64_t usec = int64_t(time.tv_sec) * 1000000 + time.tv_nsec / 1000 + skipped_usec;
    *now = OsTime{usec / 1000000, usec % 1000000};
    return 0;
}

bool is_test_event(const std::string& datagram) {
    return datagram.find("CTRL-EVENT-TEST ") != std::string::npos;
}

// The test's ends of the streams to its children: a child closes those of the others, or
// they would not see their ends.
std::vector<int> test_ends;

// A process of its own for clients, in a network namespace of its own when asked. Its body
// runs with its end of a stream to the test; the process ends when the test closes its end.
// It closes its copies of the control sockets (daemon_fds): a copy would keep a socket the
// test made anew open, for clients connected to it to wait on.
class Child {
public:
    Child(std::function<void(int channel)> body, bool own_network, std::vector<int> daemon_fds) {
        int ends[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        m_pid = fork();
        if (m_pid == 0) {
            close(ends[0]);
            for (int end : test_ends)
                close(end);
            for (int fd : daemon_fds)
                close(fd);
            if (own_network && unshare(CLONE_NEWNET) != 0) _exit(3);
            body(ends[1]);
            char byte;
            while (read(ends[1], &byte, 1) > 0) {
            }
            _exit(0);
        }
        close(ends[1]);
        m_channel = ends[0];
        test_ends.push_back(m_channel);
    }
    ~Child() {
        std::erase(test_ends, m_channel);
        close(m_channel);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int channel() const { return m_channel; }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_channel = -1;
};

// Writes one byte to the test.
void tell(int channel, char byte) {
    EXPECT_EQ(write(channel, &byte, 1), 1);
}

// A client socket of a child that sends requests and never reads: each request waits while
// the control socket holds as many as it takes, as a blocking client's does.
void send_and_never_read(const std::string& to, int requests, pid_t named_pid = 0) {
    auto* client = new CtrlClient; // kept until the process ends
    timeval wait{5, 0};
    setsockopt(client->fd(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_un address = wifi_test::unix_address(to);
    for (int n = 0; n < requests; ++n) {
        iovec part{const_cast<char*>("PING"), 4};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
        msghdr message{};
        message.msg_name = &address;
        message.msg_namelen = sizeof address;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        if (named_pid > 0) {
            // Root may name any process in its credentials.
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_CREDENTIALS;
            header->cmsg_len = CMSG_LEN(sizeof(ucred));
            ucred credentials{named_pid, getuid(), getgid()};
            memcpy(CMSG_DATA(header), &credentials, sizeof credentials);
        }
        sendmsg(client->fd(), &message, 0);
    }
}

// A child's client paths that are bound anew when the test writes 'b': each path's file is
// removed and a new socket bound there (the old ones stay open, holding what they were sent),
// which sends PINGs and never reads; 'r' once done.
void rebind_paths(const std::string& to, int channel) {
    constexpr int PATHS = 20;
    constexpr int REQUESTS = 10;
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    tell(channel, 'r');
    timeval wait{5, 0};
    sockaddr_un control = wifi_test::unix_address(to);
    for (char command; read(channel, &command, 1) == 1 && command == 'b';) {
        for (int n = 0; n < PATHS; ++n) {
            std::string path = wifi_test::board_root() + "/tmp/rebind-" + std::to_string(getpid()) +
                               "-" + std::to_string(n);
            unlink(path.c_str());
            int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0); // kept until the process ends
            sockaddr_un address = wifi_test::unix_address(path);
            EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
            for (int request = 0; request < REQUESTS; ++request)
                sendto(fd, "PING", 4, 0, reinterpret_cast<sockaddr*>(&control), sizeof control);
        }
        tell(channel, 'r');
    }
}

struct Shape;
struct Outcome;

class CtrlClog : public wifi_test::CtrlSocketTest,
                 public ::testing::WithParamInterface<const Shape*> {
protected:
    void SetUp() override {
        // The clock keeps what earlier tests skipped: time does not go back.
        os_clock_set_source(skipping_clock);
        CtrlSocketTest::SetUp();
    }
    void TearDown() override {
        children.clear();
        held.clear();
        CtrlSocketTest::TearDown();
        os_clock_set_source(nullptr);
    }

public:
    // Serves the sockets until the child writes a byte, and what it sent before; the byte.
    char serve_until_told(const Child& child) {
        for (int n = 0; n < 20000; ++n) {
            pollfd ready{child.channel(), POLLIN, 0};
            if (poll(&ready, 1, 1) == 1) {
                char byte = 0;
                bool told = read(child.channel(), &byte, 1) == 1;
                serve_iface();
                serve_global();
                return told ? byte : '?';
            }
            serve_iface();
            serve_global();
        }
        return '?';
    }
    // A child that writes 'r' once its body ran.
    Child& start(std::function<void(int)> body, bool own_network = false) {
        children.push_back(
            std::make_unique<Child>(std::move(body), own_network,
                                    std::vector<int>{iface.ctrl_iface->fd, global.ctrl_iface->fd}));
        EXPECT_EQ(serve_until_told(*children.back()), 'r') << "the child did not start";
        return *children.back();
    }
    // A client of this process, connected to the interface socket.
    CtrlClient& connected() {
        held.push_back(std::make_unique<CtrlClient>());
        held.back()->connect_to(iface_path());
        return *held.back();
    }
    // Monitors of this process that never read, connected to the interface socket.
    void monitors_that_never_read(int count) {
        for (int n = 0; n < count; ++n) {
            ASSERT_EQ(send(connected().fd(), "ATTACH", 6, 0), 6);
            serve_iface();
        }
    }
    void skip(int64_t microseconds) { skipped_usec += microseconds; }
    // Runs the rounds beside the shape.
    Outcome beside(const Shape& shape);
    uint32_t socket_inode() {
        struct stat status {};
        fstat(iface.ctrl_iface->fd, &status);
        return uint32_t(status.st_ino);
    }

    std::vector<std::unique_ptr<Child>> children;
    std::vector<std::unique_ptr<CtrlClient>> held;
    // Set by a shape: a child with a reading monitor to ask, and a monitor that reads one
    // datagram a round.
    Child* outside = nullptr;
    CtrlClient* slow = nullptr;
    // Set by a shape: a child whose paths are bound anew every round.
    Child* rebinder = nullptr;
};

// A reading monitor in another network namespace that also asks PING when told 'a': it
// answers 'y' or 'n' for each question, and when told 'e' the events it got (as text).
void outside_reader(const std::string& iface_socket, int channel) {
    CtrlClient reader;
    reader.connect_to(iface_socket);
    reader.send(iface_socket, "ATTACH");
    bool attached = reader.receive(5000) == "OK\n";
    int events = 0;
    tell(channel, 'r');
    for (char command; read(channel, &command, 1) == 1 && command == 'a';) {
        reader.send(iface_socket, "PING");
        std::string reply;
        while ((reply = reader.receive(2000)) != "(none)" && is_test_event(reply))
            ++events;
        tell(channel, attached && reply == "PONG\n" ? 'y' : 'n');
    }
    for (std::string datagram; (datagram = reader.receive(100)) != "(none)";)
        events += is_test_event(datagram);
    std::string count = std::to_string(events) + "\n";
    EXPECT_EQ(write(channel, count.data(), count.size()), ssize_t(count.size()));
}

// What a shape leaves the reading monitor where the diagnostics do not answer: every event,
// or what a socket kept congested by monitors connected to it that never read lets through;
// or the shape is not run there (its clients fill the buffer, and the socket is made anew).
enum class Plain { EveryEvent, Congested, NotRun };

struct Shape {
    const char* name;
    std::function<void(CtrlClog&)> clog;
    // Monitors besides the test's reading one that stay attached to the end (-1: either).
    int monitors_kept;
    Plain plain;
};

const Shape SHAPES[] = {
    {"EightMonitorsOfTheReadersOwnProcess",
     [](CtrlClog& test) { test.monitors_that_never_read(8); }, 0, Plain::Congested},
    {"SixtyProcesses",
     [](CtrlClog& test) {
         std::string to = test.iface_path();
         for (int n = 0; n < 60; ++n)
             test.start([to](int channel) {
                 send_and_never_read(to, 40);
                 tell(channel, 'r');
             });
     },
     0, Plain::EveryEvent},
    {"ThreeHundredMonitors", [](CtrlClog& test) { test.monitors_that_never_read(300); }, 0,
     Plain::Congested},
    {"ThirtySocketsNamingTheDaemonsPid",
     [](CtrlClog& test) {
         std::string to = test.iface_path();
         test.start([to](int channel) {
             for (int n = 0; n < 30; ++n)
                 send_and_never_read(to, 40, getppid());
             tell(channel, 'r');
         });
     },
     0, Plain::EveryEvent},
    {"AnotherNetworkNamespace",
     [](CtrlClog& test) {
         std::string to = test.iface_path();
         test.outside = &test.start(
             [to](int channel) {
                 for (int n = 0; n < 20; ++n) {
                     send_and_never_read(to, 40);
                     (new CtrlClient)->send(to, "ATTACH");
                 }
                 outside_reader(to, channel);
             },
             true);
     },
     1, Plain::EveryEvent},
    {"AProcessBindingNewSocketsAtItsPaths",
     [](CtrlClog& test) {
         std::string to = test.iface_path();
         test.rebinder = &test.start([to](int channel) { rebind_paths(to, channel); });
     },
     0, Plain::NotRun},
    {"ASlowReader",
     [](CtrlClog& test) {
         test.slow = &test.connected();
         EXPECT_EQ(test.request(*test.slow, "ATTACH"), "OK\n");
     },
     -1, Plain::EveryEvent},
};

// What a shape left a connected reader that asks PING in every round, a connected monitor
// that reads, and the reader outside when the shape has one.
struct Outcome {
    int answered = 0; // rounds whose PING was answered
    bool answered_after = false;
    int events = 0; // test events the reading monitor got
    bool monitor_attached = false;
    size_t monitors = 0;  // monitors attached at the end
    bool renewed = false; // the socket was made anew
    int answered_outside = 0;
    int events_outside = 0;
};

bool attached(CtrlSocket* socket, const CtrlClient& client) {
    for (CtrlMonitor* monitor = socket->monitors.head; monitor; monitor = monitor->next)
        if (reinterpret_cast<const sockaddr_un*>(&monitor->address)->sun_path == client.path())
            return true;
    return false;
}

Outcome CtrlClog::beside(const Shape& shape) {
    Outcome outcome;
    CtrlClient reader;
    reader.connect_to(iface_path());
    CtrlClient monitor;
    monitor.connect_to(iface_path());
    EXPECT_EQ(request(monitor, "ATTACH"), "OK\n");
    uint32_t inode = socket_inode();
    shape.clog(*this);
    auto take_events = [&] {
        for (std::string datagram; (datagram = monitor.receive()) != "(none)";)
            outcome.events += is_test_event(datagram);
    };
    for (int round = 0; round < ROUNDS; ++round) {
        for (int n = 0; n < EVENTS_A_ROUND; ++n)
            event_msg(&iface, MSG_INFO, "CTRL-EVENT-TEST %d %s", round * EVENTS_A_ROUND + n,
                      EVENT_TEXT.c_str());
        run_loop_ms(0);
        serve_iface();
        outcome.answered += request(reader, "PING") == "PONG\n";
        if (outside) {
            tell(outside->channel(), 'a');
            outcome.answered_outside += serve_until_told(*outside) == 'y';
        }
        if (slow) slow->receive();
        if (rebinder) {
            tell(rebinder->channel(), 'b');
            EXPECT_EQ(serve_until_told(*rebinder), 'r');
        }
        take_events();
        skip(ROUND_USEC);
    }
    // What was held back goes as those that read take it.
    for (int n = 0; n < 200 && iface.ctrl_iface->pending.count > 0; ++n) {
        skip(ROUND_USEC);
        run_loop_ms(1);
        take_events();
    }
    take_events();
    outcome.answered_after = request(reader, "PING") == "PONG\n";
    outcome.monitor_attached = attached(iface.ctrl_iface, monitor);
    outcome.monitors = iface.ctrl_iface->monitors.count;
    outcome.renewed = socket_inode() != inode;
    if (outside) {
        tell(outside->channel(), 'e');
        char text[32] = {};
        for (size_t used = 0; used < sizeof text - 1 && !strchr(text, '\n');) {
            ssize_t length = read(outside->channel(), text + used, sizeof text - 1 - used);
            if (length <= 0) break;
            used += size_t(length);
        }
        outcome.events_outside = atoi(text);
    }
    return outcome;
}

TEST_P(CtrlClog, AReaderIsAnsweredAndAReadingMonitorGetsEveryEvent) {
    const Shape& shape = *GetParam();
    Outcome outcome = beside(shape);
    EXPECT_EQ(outcome.answered, ROUNDS);
    EXPECT_TRUE(outcome.answered_after);
    EXPECT_EQ(outcome.events, ROUNDS * EVENTS_A_ROUND);
    if (shape.monitors_kept >= 0) {
        EXPECT_EQ(outcome.monitors, size_t(1 + shape.monitors_kept))
            << "the monitors that never read went";
    }
    EXPECT_FALSE(outcome.renewed) << "the socket was made anew";
    if (outside) {
        EXPECT_EQ(outcome.answered_outside, ROUNDS);
        EXPECT_EQ(outcome.events_outside, ROUNDS * EVENTS_A_ROUND)
            << "events the reader outside got";
    }
}

// The shapes of the table, those run without the diagnostics when asked.
std::vector<const Shape*> shapes(bool without_diagnostics) {
    std::vector<const Shape*> kept;
    for (const Shape& shape : SHAPES)
        if (!without_diagnostics || shape.plain != Plain::NotRun) kept.push_back(&shape);
    return kept;
}

std::string shape_name(const ::testing::TestParamInfo<const Shape*>& info) {
    return info.param->name;
}

INSTANTIATE_TEST_SUITE_P(Shapes, CtrlClog, ::testing::ValuesIn(shapes(false)), shape_name);

// The same shapes where the kernel's UNIX socket diagnostics do not answer (a kernel built
// without them): every client is served alike, and events wait while more than half the
// send buffer is unsent. A reader is answered in every round, and the reading monitor stays
// attached: it gets every event beside clients that do not read whose queues fill (a
// datagram socket not connected to the control socket takes a few datagrams only), and what
// that rule lets through beside monitors connected to the socket that never read.
int no_diagnostics() {
    return -1;
}

class CtrlClogPlain : public CtrlClog {
protected:
    void SetUp() override {
        ctrl_diag_set_maker(no_diagnostics);
        CtrlClog::SetUp();
        EXPECT_FALSE(iface.ctrl_iface->counted);
    }
    void TearDown() override {
        CtrlClog::TearDown();
        ctrl_diag_set_maker(nullptr);
    }
};

TEST_P(CtrlClogPlain, AReaderIsAnsweredAndAReadingMonitorStays) {
    const Shape& shape = *GetParam();
    Outcome outcome = beside(shape);
    EXPECT_EQ(outcome.answered, ROUNDS);
    EXPECT_TRUE(outcome.answered_after);
    EXPECT_TRUE(outcome.monitor_attached);
    EXPECT_FALSE(outcome.renewed) << "the socket was made anew";
    if (shape.plain == Plain::EveryEvent) {
        EXPECT_EQ(outcome.events, ROUNDS * EVENTS_A_ROUND);
    }
    if (outside) {
        EXPECT_EQ(outcome.answered_outside, ROUNDS);
        EXPECT_EQ(outcome.events_outside, ROUNDS * EVENTS_A_ROUND)
            << "events the reader outside got";
    }
}

INSTANTIATE_TEST_SUITE_P(ShapesWithoutDiagnostics, CtrlClogPlain, ::testing::ValuesIn(shapes(true)),
                         shape_name);

// A monitor that read all it was sent and then had nothing to read for longer than a reader's
// time is a reader still: a burst of events after the quiet (more than a client that does not
// read may hold) reaches it whole, in a quiet socket and beside processes that never read
// (which keep the socket's queue from ever emptying).
using CtrlQuiet = CtrlClog;

TEST_F(CtrlQuiet, AMonitorQuietForLongGetsAWholeBurst) {
    constexpr int BURST = 30;
    for (bool clogged : {false, true}) {
        SCOPED_TRACE(clogged ? "beside processes that never read" : "in a quiet socket");
        CtrlClient monitor;
        monitor.connect_to(iface_path());
        ASSERT_EQ(request(monitor, "ATTACH"), "OK\n");
        if (clogged) {
            std::string to = iface_path();
            for (int n = 0; n < 10; ++n)
                start([to](int channel) {
                    send_and_never_read(to, 40);
                    tell(channel, 'r');
                });
        }
        sockaddr_storage address{};
        auto* un = reinterpret_cast<sockaddr_un*>(&address);
        un->sun_family = AF_UNIX;
        strncpy(un->sun_path, monitor.path().c_str(), sizeof un->sun_path - 1);
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + monitor.path().size() + 1);
        for (int burst = 0; burst < 2; ++burst) {
            for (int n = 0; n < BURST; ++n)
                event_msg(&iface, MSG_INFO, "CTRL-EVENT-TEST %d %s", 100 + n, EVENT_TEXT.c_str());
            run_loop_ms(0);
            int got = 0;
            for (std::string datagram; (datagram = monitor.receive()) != "(none)";)
                got += is_test_event(datagram);
            EXPECT_EQ(got, BURST) << "burst " << burst;
            // Seen with nothing unread, then quiet for longer than a reader's time.
            EXPECT_EQ(ctrl_peer_unread(iface.ctrl_iface, &address, length), 0u);
            skip(2 * CTRL_PEER_READ_USEC);
        }
        EXPECT_EQ(request(monitor, "DETACH"), "OK\n");
        children.clear();
    }
}

// Clients in many network namespaces, each asking in every round and never reading, so that
// each is looked at in every round: each namespace is entered once, to make its diagnostics
// socket, however many rounds they ask; a reader here is answered throughout.
using CtrlNamespaces = CtrlClog;

TEST_F(CtrlNamespaces, EachNamespaceIsEnteredOnce) {
    constexpr int NAMESPACES = 12;
    constexpr int ASKING_ROUNDS = 20;
    unsigned int before = ctrl_diag_entries();
    std::string to = iface_path();
    std::vector<Child*> askers;
    for (int n = 0; n < NAMESPACES; ++n)
        askers.push_back(&start(
            [to](int channel) {
                CtrlClient client;
                tell(channel, 'r');
                for (char command; read(channel, &command, 1) == 1 && command == 'a';) {
                    for (int request = 0; request < 5; ++request)
                        client.send(to, "PING");
                    tell(channel, 'r');
                }
            },
            true));
    CtrlClient reader;
    for (int round = 0; round < ASKING_ROUNDS; ++round) {
        for (Child* asker : askers) {
            tell(asker->channel(), 'a');
            EXPECT_EQ(serve_until_told(*asker), 'r');
        }
        EXPECT_EQ(request(reader, "PING"), "PONG\n") << "round " << round;
        skip(ROUND_USEC);
    }
    unsigned int entered = ctrl_diag_entries() - before;
    EXPECT_GT(entered, 0u) << "the clients were never looked at";
    EXPECT_LE(entered, unsigned(NAMESPACES));
}

} // namespace

} // namespace ctrl_clog_test

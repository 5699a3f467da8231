// Clients that leave what they are sent unread, beside clients that read. For each shape of
// clogging a reading client is answered in every round and a reading monitor gets every
// event, whatever the others leave unread, of this process or others, of this network
// namespace or another, whatever process their credentials name; monitors that never read
// go after more than ten failed sends in a row. The test's clock runs with the monotonic
// clock and jumps a tenth of a second a round, so that the time a monitor is given to read a
// burst passes within the rounds. A monitor quiet for long is a reader still when a burst
// comes.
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
class Child {
public:
    Child(std::function<void(int channel)> body, bool own_network) {
        int ends[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        m_pid = fork();
        if (m_pid == 0) {
            close(ends[0]);
            for (int end : test_ends)
                close(end);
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

struct Shape;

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
    // Serves the sockets until the child writes a byte; the byte.
    char serve_until_told(const Child& child) {
        for (int n = 0; n < 20000; ++n) {
            pollfd ready{child.channel(), POLLIN, 0};
            if (poll(&ready, 1, 1) == 1) {
                char byte = 0;
                return read(child.channel(), &byte, 1) == 1 ? byte : '?';
            }
            serve_iface();
            serve_global();
        }
        return '?';
    }
    // A child that writes 'r' once its body ran.
    Child& start(std::function<void(int)> body, bool own_network = false) {
        children.push_back(std::make_unique<Child>(std::move(body), own_network));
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

struct Shape {
    const char* name;
    std::function<void(CtrlClog&)> clog;
    // Monitors besides the test's reading one that stay attached to the end (-1: either).
    int monitors_kept;
};

const Shape SHAPES[] = {
    {"EightMonitorsOfTheReadersOwnProcess",
     [](CtrlClog& test) { test.monitors_that_never_read(8); }, 0},
    {"SixtyProcesses",
     [](CtrlClog& test) {
         std::string to = test.iface_path();
         for (int n = 0; n < 60; ++n)
             test.start([to](int channel) {
                 send_and_never_read(to, 40);
                 tell(channel, 'r');
             });
     },
     0},
    {"ThreeHundredMonitors", [](CtrlClog& test) { test.monitors_that_never_read(300); }, 0},
    {"ThirtySocketsNamingTheDaemonsPid",
     [](CtrlClog& test) {
         std::string to = test.iface_path();
         test.start([to](int channel) {
             for (int n = 0; n < 30; ++n)
                 send_and_never_read(to, 40, getppid());
             tell(channel, 'r');
         });
     },
     0},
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
     1},
    {"ASlowReader",
     [](CtrlClog& test) {
         test.slow = &test.connected();
         EXPECT_EQ(test.request(*test.slow, "ATTACH"), "OK\n");
     },
     -1},
};

TEST_P(CtrlClog, AReaderIsAnsweredAndAReadingMonitorGetsEveryEvent) {
    const Shape& shape = *GetParam();
    CtrlClient reader;
    reader.connect_to(iface_path());
    CtrlClient monitor;
    monitor.connect_to(iface_path());
    ASSERT_EQ(request(monitor, "ATTACH"), "OK\n");
    uint32_t inode = socket_inode();
    shape.clog(*this);
    int got = 0;
    auto take_events = [&] {
        for (std::string datagram; (datagram = monitor.receive()) != "(none)";)
            got += is_test_event(datagram);
    };
    int answered_outside = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        for (int n = 0; n < EVENTS_A_ROUND; ++n)
            event_msg(&iface, MSG_INFO, "CTRL-EVENT-TEST %d %s", round * EVENTS_A_ROUND + n,
                      EVENT_TEXT.c_str());
        run_loop_ms(0);
        serve_iface();
        EXPECT_EQ(request(reader, "PING"), "PONG\n") << "round " << round;
        if (outside) {
            tell(outside->channel(), 'a');
            answered_outside += serve_until_told(*outside) == 'y';
        }
        if (slow) slow->receive();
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
    EXPECT_EQ(got, ROUNDS * EVENTS_A_ROUND);
    EXPECT_EQ(request(reader, "PING"), "PONG\n");
    if (shape.monitors_kept >= 0) {
        EXPECT_EQ(iface.ctrl_iface->monitors.count, size_t(1 + shape.monitors_kept))
            << "the monitors that never read went";
    }
    EXPECT_EQ(socket_inode(), inode) << "the socket was made anew";
    if (outside) {
        EXPECT_EQ(answered_outside, ROUNDS);
        tell(outside->channel(), 'e');
        char text[32] = {};
        for (size_t used = 0; used < sizeof text - 1 && !strchr(text, '\n');) {
            ssize_t length = read(outside->channel(), text + used, sizeof text - 1 - used);
            if (length <= 0) break;
            used += size_t(length);
        }
        EXPECT_EQ(atoi(text), ROUNDS * EVENTS_A_ROUND) << "events the reader outside got";
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, CtrlClog, ::testing::ValuesIn([] {
                             std::vector<const Shape*> shapes;
                             for (const Shape& shape : SHAPES)
                                 shapes.push_back(&shape);
                             return shapes;
                         }()),
                         [](const ::testing::TestParamInfo<const Shape*>& info) {
                             return std::string(info.param->name);
                         });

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

} // namespace

} // namespace ctrl_clog_test

/*
 * Checks datagram sockets at device paths, and the control socket client against a small server.
 * The path tests call bind and connect directly. The control socket tests run the client in a task
 * while the test steps the clock; where a server is wanted, the run_until condition creates it and
 * lets it answer. Socket files outlive the descriptors bound to them, so names left from before
 * are removed first.
 */
#include "net/socket/unix_socket.h"

#include "core/task.h"
#include "net/socket/conn_manager.h"
#include "net/socket/datagram.h"
#include "net/testing/net_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace {

// A device path whose board path is exactly total bytes long.
std::string device_path_of_length(const char* directory, size_t total) {
    std::string path = directory;
    size_t root = net_test::board_root().size();
    // The padding makes up the difference: with a board root of 20 bytes, "/var/" and a total of
    // 107 it is 107 - 20 - 5 = 82 letters. Root and directory together must not exceed total, as
    // the unsigned subtraction would wrap to a huge count.
    return path + std::string(total - root - path.size(), 'p');
}

// A datagram server bound at a device path (as the supplicant's control socket is).
struct TestServer {
    int fd = -1;
    explicit TestServer(const std::string& device_path) {
        fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = net_test::board_root() + device_path;
        unlink(path.c_str());
        snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~TestServer() { close(fd); }
    // Answers one request with reply, to the sender's bound path; returns the request.
    std::string answer(const std::string& reply) {
        char buffer[256];
        sockaddr_un sender{};
        socklen_t length = sizeof sender;
        ssize_t count = recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&sender), &length);
        // With no request queued the call returns an empty string at once and sends nothing, so it
        // can be used in a polling loop.
        if (count < 0) return "";
        // The answer goes to the address the request came from, which works because the client
        // bound a name before sending.
        sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&sender), length);
        return std::string(buffer, size_t(count));
    }
};

class UnixSocket : public ::testing::Test {
protected:
    kernel_test::ManualClock clock;
    void SetUp() override { conn_manager_init(); }
};

TEST_F(UnixSocket, AutomaticNamesUnderTheBoardRootAndStaleFiles) {
    NetSocket first;
    NetSocket second;
    ASSERT_EQ(unix_socket_bind(&first, nullptr), 1);
    ASSERT_EQ(unix_socket_bind(&second, nullptr), 1);
    std::string prefix = net_test::board_root() + "/var/unixsock_" + std::to_string(getpid()) + "-";
    std::string first_path = first.local.un.sun_path;
    std::string second_path = second.local.un.sun_path;
    // Asserted and not just expected, because the numbers below are parsed from what follows the
    // prefix.
    ASSERT_EQ(first_path.rfind(prefix, 0), 0u);
    EXPECT_EQ(std::stoi(second_path.substr(prefix.size())),
              std::stoi(first_path.substr(prefix.size())) + 1);
    EXPECT_EQ(first.family, AF_UNIX);
    EXPECT_EQ(first.type, SOCK_DGRAM);

    // A socket file left from an earlier run is unlinked and bound again.
    NetSocket stale;
    ASSERT_EQ(unix_socket_bind(&stale, "/var/stale.sock"), 1);
    int stale_fd = stale.fd;
    stale.fd = -1; // leave the file behind, as a run that crashed would
    // Closing a bound UNIX socket leaves its file in place, and that file makes the next bind to
    // the name fail with EADDRINUSE.
    close(stale_fd);
    NetSocket again;
    EXPECT_EQ(unix_socket_bind(&again, "/var/stale.sock"), 1);
}

TEST_F(UnixSocket, PathsMustFitBoardRootIncluded) {
    struct stat status;
    std::string longest_bind = device_path_of_length("/var/", 107);
    NetSocket fits;
    EXPECT_EQ(unix_socket_bind(&fits, longest_bind.c_str()), 1);
    NetSocket too_long;
    std::string longer = device_path_of_length("/var/", 108);
    EXPECT_EQ(unix_socket_bind(&too_long, longer.c_str()), 0);
    EXPECT_EQ(too_long.fd, -1);
    EXPECT_NE(stat((net_test::board_root() + longer).c_str(), &status), 0);

    NetSocket client;
    ASSERT_EQ(unix_socket_bind(&client, nullptr), 1);
    std::string connect_limit = device_path_of_length("/var/wifi/", 105);
    TestServer server(connect_limit);
    EXPECT_EQ(unix_socket_connect(&client, connect_limit.c_str()), 1);
    std::string connect_too_long = device_path_of_length("/var/wifi/", 106);
    // A server really is bound at the 106-byte path, so the refusal below comes from the length
    // limit and not from a missing peer.
    TestServer unreachable(connect_too_long);
    EXPECT_EQ(unix_socket_connect(&client, connect_too_long.c_str()), 0);
}

TEST_F(UnixSocket, ControlSocketReachesTheServerAndWaitsForItsStart) {
    // Tries start 50 ticks apart, so the delays aim at the first try, the seventh (6 * 50) and the
    // fifteenth and last (14 * 50).
    for (int32_t server_delay : {0, 300, 700}) {
        SCOPED_TRACE("server after " + std::to_string(server_delay) + " ticks");
        NetSocket* control = nullptr;
        std::string reply;
        bool done = false;
        std::function<void()> client = [&] {
            control = control_socket_open("testif");
            if (!control) {
                done = true;
                return;
            }
            sock_send(control, "STATUS", 6, WriteMode::Wait);
            DataBlock block{};
            if (udp_receive(control, &block, 400, nullptr) > 0)
                reply.assign(reinterpret_cast<char*>(block.data), size_t(block.length));
            data_block_release(&block);
            done = true;
        };
        unlink((net_test::board_root() + "/var/wifi/testif").c_str());
        net_test::start_task(&client);
        Tick start = ticks_now();
        std::unique_ptr<TestServer> server;
        ASSERT_TRUE(net_test::run_until(
            clock,
            [&] {
                // Starts the server once its delay has passed, then answers whatever request has
                // come in, so client and server advance on the same clock.
                if (!server && ticks_now() - start >= server_delay)
                    server = std::make_unique<TestServer>("/var/wifi/testif");
                if (server) server->answer("OK\n");
                return done;
            },
            1000));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(reply, "OK\n");
        EXPECT_TRUE(control->link.linked());
        control_socket_close(control);
    }
}

TEST_F(UnixSocket, ControlSocketGivesUpAfterFifteenAttempts) {
    unlink((net_test::board_root() + "/var/wifi/absent").c_str());
    // A non-null start value that is not to be dereferenced: the nullptr check then proves the
    // function's answer and not the initial state.
    NetSocket* control = reinterpret_cast<NetSocket*>(1);
    bool done = false;
    Tick start = ticks_now();
    Tick finished = 0;
    std::function<void()> client = [&] {
        control = control_socket_open("absent");
        finished = ticks_now();
        done = true;
    };
    net_test::start_task(&client);
    ASSERT_TRUE(net_test::run_until(
        clock, [&] { return done; }, 1000));
    EXPECT_EQ(control, nullptr);
    // No pause follows the last try, so the fifteen tries span 700 ticks.
    EXPECT_EQ(finished - start, 14 * 50);
    control_socket_close(nullptr);
}

} // namespace

/*
 * Checks UDP receiving, replying and multicast binding over the loopback interface, without a real
 * network. Where a call may wait, it runs inside a task while the test body plays the peer and
 * drives the clock through run_until. Such a service socket is made non-blocking and linked to the
 * manager, and gets its task as owner before the scheduler runs, so that readiness can wake that
 * task.
 */
#include "net/socket/datagram.h"

#include "core/param_block.h"
#include "core/task.h"
#include "net/socket/conn_manager.h"
#include "net/socket/net_state.h"
#include "net/testing/net_test_support.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace {

class Datagram : public ::testing::Test {
protected:
    kernel_test::ManualClock clock;
    void SetUp() override {
        conn_manager_init();
        net_set_active_interface("lo");
    }
    // Left set, the address would make later tests drop datagrams from it as the device's own.
    void TearDown() override { param_block.ip_addr = 0; }
};

// A plain UDP socket bound to a loopback address, for the peer's side.
int peer_socket(const char* address) {
    // The port stays 0, so the kernel picks one; peers are told apart by their address alone.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, address, &local.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    return fd;
}

void send_to(int fd, const std::string& text, int port) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(uint16_t(port));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
}

TEST_F(Datagram, ReceivesAnswersAndSkipsItsOwnDatagrams) {
    auto* service = new NetSocket;
    ASSERT_EQ(sock_create(service, AF_INET, SOCK_DGRAM, 0), 1);
    ASSERT_EQ(udp_bind(service, 0, nullptr, DontRoute::No, BindAddress::Any), 1);
    // udp_receive reads before it waits, so on a blocking socket it would hang in the kernel
    // instead of letting other tasks run.
    ASSERT_EQ(sock_set_nonblock(service), 1);
    manager_link(service);
    int port = ntohs(service->local.in.sin_port);

    // The device's own address is 127.0.0.1: what comes from there is its own echo.
    param_block.ip_addr = htonl(INADDR_LOOPBACK);
    int own = peer_socket("127.0.0.1");
    int other = peer_socket("127.0.0.2");
    std::string received;
    std::string source;
    bool done = false;
    std::function<void()> body = [&] {
        DataBlock block{};
        int count = udp_receive(service, &block, 100, nullptr);
        if (count > 0) {
            received.assign(reinterpret_cast<char*>(block.data), size_t(count));
            source = sock_ntop(&service->remote.sa, WithPort::No);
            // No destination is given: the reply goes to the sender that udp_receive stored in
            // remote.
            sock_send(service, "echo:", 5, WriteMode::Wait);
        }
        data_block_release(&block);
        done = true;
    };
    service->owner = net_test::start_task(&body);
    net_test::run_until(
        clock, [] { return false; }, 2);
    // The order matters. The datagram from the device's own address is first in the queue, so the
    // single udp_receive call must drop it and read again to return "hello".
    send_to(own, "mine", port);
    send_to(other, "hello", port);
    ASSERT_TRUE(net_test::run_until(
        clock, [&] { return done; }, 50));
    EXPECT_EQ(received, "hello");
    EXPECT_EQ(source, "127.0.0.2");
    // Zeroed because the five bytes arrive without a terminator, which the string comparison
    // needs.
    char reply[16] = {};
    EXPECT_EQ(recv(other, reply, sizeof reply, MSG_DONTWAIT), 5);
    EXPECT_STREQ(reply, "echo:");
    close(own);
    close(other);
    delete service;
}

TEST_F(Datagram, ReceiveTimesOut) {
    auto* service = new NetSocket;
    ASSERT_EQ(sock_create(service, AF_INET, SOCK_DGRAM, 0), 1);
    ASSERT_EQ(udp_bind(service, 0, nullptr, DontRoute::No, BindAddress::Any), 1);
    sock_set_nonblock(service);
    manager_link(service);
    int result = 1;
    // Declared outside the task so that the test can check, after the timeout, that the receive
    // buffer was released and the block emptied.
    DataBlock block{};
    std::function<void()> body = [&] { result = udp_receive(service, &block, 20, nullptr); };
    bool finished = false;
    std::function<void()> task = [&] {
        body();
        finished = true;
    };
    service->owner = net_test::start_task(&task);
    ASSERT_TRUE(net_test::run_until(
        clock, [&] { return finished; }, 50));
    EXPECT_EQ(result, IO_TIMEOUT);
    EXPECT_EQ(block.data, nullptr);
    delete service;
}

TEST_F(Datagram, NoGroupBindsEveryAddressWithoutJoining) {
    // Neither linked nor owned by a task, since binding does not wait.
    NetSocket socket;
    ASSERT_EQ(sock_create(&socket, AF_INET, SOCK_DGRAM, 0), 1);
    in_addr none{INADDR_NONE};
    ASSERT_EQ(udp_bind_multicast(&socket, 0, none, DontRoute::No), 1);
    EXPECT_EQ(socket.local.in.sin_addr.s_addr, htonl(INADDR_ANY));
    // Starts at 0 while the system default is 1, so reading 1 shows that the option was fetched
    // and that the bind left it alone.
    uint8_t loop = 0;
    socklen_t length = sizeof loop;
    getsockopt(socket.fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, &length);
    EXPECT_EQ(loop, 1); // left on without a group
    uint8_t ttl = 0;
    // getsockopt also writes the length, so it is set again before the second call.
    length = sizeof ttl;
    getsockopt(socket.fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, &length);
    EXPECT_EQ(ttl, 1);
}

} // namespace

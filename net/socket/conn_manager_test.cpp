/*
 * Exercises the connection manager on real socket pairs and loopback TCP connections. Some tests
 * call poll directly and look at the result of that single pass; others start tasks and let
 * net_test::run_until drive them until a condition holds. The manager, the interface flag and the
 * parameter block are globals, so the fixture puts them back between tests. Sockets reach the
 * manager in two separate steps, linking the object into the list and adding its descriptor to a
 * set, and a test needs both for a callback to run.
 */
#include "net/socket/conn_manager.h"

#include "core/param_block.h"
#include "core/task.h"
#include "net/socket/net_state.h"
#include "net/socket/service_table.h"
#include "net/testing/net_test_support.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Records callback calls: (descriptor, readable).
std::vector<std::pair<int, int>> callback_calls;
void record_callback(int fd, int readable, void*) {
    callback_calls.emplace_back(fd, readable);
}

class ConnManagerTest : public ::testing::Test {
protected:
    kernel_test::ManualClock clock;
    void SetUp() override {
        conn_manager_init();
        callback_calls.clear();
    }
    void TearDown() override {
        // Frees the sockets still in the list, so it has to come before conn_manager_init, which
        // empties the list without freeing them. A socket that a test leaves linked must therefore
        // be on the heap.
        manager_close_all();
        conn_manager_init();
        // These globals lie outside the manager. Left set, they would let the first poll of the
        // next test open its services too early.
        net_set_interface_up(false);
        param_block.ip_addr = 0;
        param_block.ipv6 = 0;
    }
};

TEST_F(ConnManagerTest, ReadableGoesToCallbacksThenTheFirstOwner) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // Two objects with callbacks and two owned ones share the descriptor.
    std::vector<NetSocket*> objects;
    // The list order is the point of the test: callback, owner, callback, owner, all on one
    // descriptor.
    for (int i = 0; i < 4; ++i) {
        auto* socket = new NetSocket;
        socket->fd = fds[0];
        objects.push_back(socket);
    }
    bool first_ran = false;
    bool second_ran = false;
    // The first task waits without a limit for the event; the second has a limit of 5, so it ends
    // by itself although the event never reaches it.
    std::function<void()> first = [&] { first_ran = task_wait(EV_SOCKET, 0) == EV_SOCKET; };
    std::function<void()> second = [&] { second_ran = task_wait(EV_SOCKET, 5) == EV_SOCKET; };
    objects[0]->callback = record_callback;
    objects[1]->owner = net_test::start_task(&first);
    objects[2]->callback = record_callback;
    objects[3]->owner = net_test::start_task(&second);
    for (NetSocket* socket : objects)
        manager_link(socket);
    set_readfds(&conn_manager, fds[0]);
    // Lets both tasks reach their waits before the byte arrives.
    net_test::run_until(
        clock, [] { return false; }, 1);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    net_test::run_until(
        clock, [&] { return first_ran; }, 10);
    net_test::run_until(
        clock, [] { return false; }, 10);
    EXPECT_TRUE(first_ran);
    EXPECT_FALSE(second_ran); // the walk ends at the first object without a callback
    // At least one call, not exactly one: nobody reads the byte, so the descriptor stays readable
    // and later passes may report it again.
    ASSERT_GE(callback_calls.size(), 1u);
    EXPECT_EQ(callback_calls[0], std::make_pair(fds[0], 1));
    // Objects behind the first owner are not called.
    for (auto call : callback_calls)
        EXPECT_EQ(call.second, 1);
    clr_readfds(&conn_manager, fds[0]);
    // The objects give up the shared descriptor before they are deleted, so that it is closed
    // once, below.
    for (NetSocket* socket : objects) {
        socket->link.unlink();
        socket->fd = -1;
        delete socket;
    }
    close(fds[0]);
    close(fds[1]);
}

TEST_F(ConnManagerTest, WritableCallsTheCallbackWithZero) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    auto* socket = new NetSocket;
    socket->fd = fds[0];
    socket->callback = record_callback;
    manager_link(socket);
    // An empty socket pair has room to write at once, so a single pass that does not wait is
    // enough.
    set_writefds(&conn_manager, fds[0]);
    conn_manager.poll(0);
    ASSERT_EQ(callback_calls.size(), 1u);
    EXPECT_EQ(callback_calls[0], std::make_pair(fds[0], 0));
    delete socket;
    close(fds[1]);
}

TEST_F(ConnManagerTest, SocketEventToTaskPostsReadableOrWritable) {
    uint32_t seen = 0;
    // Both events are posted before the task runs again. The first wait must take its own event
    // and leave the other pending, so the second returns without a pause and seen holds both bits.
    std::function<void()> body = [&] {
        seen = task_wait(EV_SOCKET_READABLE, 0);
        seen |= task_wait(EV_SOCKET_WRITABLE, 0);
    };
    NetSocket socket;
    socket.owner = net_test::start_task(&body);
    net_test::run_until(
        clock, [] { return false; }, 1);
    socket_event_to_task(3, 1, &socket);
    socket_event_to_task(3, 0, &socket);
    socket_event_to_task(3, 1, nullptr);
    ASSERT_TRUE(net_test::run_until(
        clock, [&] { return seen != 0; }, 5));
    EXPECT_EQ(seen, EV_SOCKET_READABLE | EV_SOCKET_WRITABLE);
}

TEST_F(ConnManagerTest, ADescriptorClosedBehindItsBackDoesNotStopTheManager) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // The duplicate has its own number, so closing it leaves fds[0] usable. A closed number in a
    // set makes select() fail as a whole, which is why the first pass delivers nothing and the
    // second makes the one expected call.
    int stale = dup(fds[0]);
    set_readfds(&conn_manager, stale);
    close(stale);
    auto* socket = new NetSocket;
    socket->fd = fds[0];
    socket->callback = record_callback;
    manager_link(socket);
    set_readfds(&conn_manager, fds[0]);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    conn_manager.poll(0); // fails once and drops the stale descriptor
    conn_manager.poll(0);
    EXPECT_FALSE(conn_manager.in_read(stale));
    EXPECT_EQ(callback_calls.size(), 1u);
    delete socket;
    close(fds[1]);
}

// A connection task of the test service: holds its connection until the peer closes.
int live_tasks = 0;
// Counts starts and is not lowered when a task ends, which shows that a queued connection was
// accepted later.
int started_tasks = 0;
// The task owns the socket passed as its argument and deletes it before it exits. A read result of
// 0 or less ends the loop.
void hold_connection(intptr_t argument, intptr_t) {
    auto* socket = reinterpret_cast<NetSocket*>(argument);
    ++live_tasks;
    ++started_tasks;
    DataBlock block{};
    while (sock_read_chunk(socket, &block, 0, nullptr) > 0)
        data_block_release(&block);
    --live_tasks;
    delete socket;
    task_exit();
}

// The kernel completes the connection into the listen queue, so this blocking connect returns
// although the manager has not accepted yet.
int connect_to(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// The listening socket of the service table's first TCP entry.
int listener_port() {
    // The list is circular and its head is a bare Node, so the walk stops there before the cast to
    // SocketLink.
    Node* head = &conn_manager.sockets;
    for (Node* node = head->next; node != head; node = node->next) {
        NetSocket* socket = static_cast<SocketLink*>(node)->socket;
        if (socket->listening) return ntohs(socket->local.in.sin_port);
    }
    return -1;
}

int listener_port_v6() {
    Node* head = &conn_manager.sockets;
    for (Node* node = head->next; node != head; node = node->next) {
        NetSocket* socket = static_cast<SocketLink*>(node)->socket;
        if (socket->listening) return ntohs(socket->local.in6.sin6_port);
    }
    return -1;
}

TEST_F(ConnManagerTest, ServicesOpenOnceInterfaceAndAddressAreThere) {
    // Port 0 lets the kernel choose a free port, which listener_port reads back.
    ServiceEntry* entry = service_add("holder", 0, SOCK_STREAM, 2, hold_connection, 0, 1024);
    ASSERT_NE(entry, nullptr);
    conn_manager.poll(0);
    EXPECT_FALSE(conn_manager.services_set_up); // interface not up yet
    net_set_interface_up(true);
    conn_manager.poll(0);
    EXPECT_FALSE(conn_manager.services_set_up); // no IPv4 address yet
    param_block.ip_addr = htonl(INADDR_LOOPBACK);
    conn_manager.poll(0);
    ASSERT_TRUE(conn_manager.services_set_up);
    int port = listener_port();
    ASSERT_GT(port, 0);

    // The limit of two: the third connection waits in the listen queue.
    live_tasks = started_tasks = 0;
    int clients[3];
    for (int& client : clients)
        client = connect_to(port);
    net_test::run_until(
        clock, [] { return false; }, 20);
    EXPECT_EQ(live_tasks, 2);
    EXPECT_EQ(entry->live, 2);
    EXPECT_EQ(started_tasks, 2);
    // Three started less one ended leaves two live, so the limit still holds after the queued
    // client gets in.
    close(clients[0]);
    // The waiting one is accepted once a slot is free, without the client retrying.
    ASSERT_TRUE(net_test::run_until(
        clock, [] { return started_tasks == 3; }, 20));
    EXPECT_EQ(live_tasks, 2);
    EXPECT_EQ(entry->live, 2);
    close(clients[1]);
    close(clients[2]);
    ASSERT_TRUE(net_test::run_until(
        clock, [&] { return entry->live == 0; }, 20));

    char page[4096];
    int length = conn_status_page(page, sizeof page, 2);
    EXPECT_EQ(length, int(strlen(page)));
    EXPECT_NE(strstr(page, "<HR><H3>Connection Status</H3>"), nullptr);
    EXPECT_NE(strstr(page, "<TR><TH WIDTH=100><TH WIDTH=50>"), nullptr);
    EXPECT_NE(strstr(page, " r-</td>"), nullptr); // the listener waits for connections
    EXPECT_EQ(conn_status_page(page, sizeof page, 1), 0);

    // The listener was linked before the connections, and new sockets go to the tail, so it is the
    // first entry.
    manager_clear_listener_fds();
    EXPECT_FALSE(
        conn_manager.in_read(static_cast<SocketLink*>(conn_manager.sockets.next)->socket->fd));
}

TEST_F(ConnManagerTest, WithIpv6OneListenerServesIpv4PeersAsMappedAddresses) {
    // Static because the lambda captures nothing and can hand its results over only this way.
    static std::string peer;
    static int family = 0;
    TaskBody note_peer = [](intptr_t argument, intptr_t) {
        auto* socket = reinterpret_cast<NetSocket*>(argument);
        family = socket->family;
        peer = sock_ntop(&socket->remote.sa, WithPort::No);
        delete socket;
        task_exit();
    };
    ServiceEntry* entry = service_add("v6", 0, SOCK_STREAM, 8, note_peer, 0, 1024);
    // Must be set before the poll that opens the services, since the listener's family is decided
    // there.
    param_block.ipv6 = 1;
    param_block.ip_addr = htonl(INADDR_LOOPBACK);
    net_set_interface_up(true);
    conn_manager.poll(0);
    ASSERT_TRUE(conn_manager.services_set_up);
    EXPECT_EQ(entry->family, AF_INET6);
    int client = connect_to(listener_port_v6());
    ASSERT_TRUE(net_test::run_until(
        clock, [] { return family != 0; }, 20));
    // The socket is IPv6 although the client used IPv4; sock_ntop prints the mapped address in its
    // plain IPv4 form.
    EXPECT_EQ(family, AF_INET6);
    EXPECT_EQ(peer, "127.0.0.1");
    close(client);
}

} // namespace

/*
 * Checks the socket read, write, sendfile and shutdown calls against real kernel sockets: their
 * results, byte counts and tick counts. A typical test builds a connected pair, makes a task the
 * owner of the near end, and steps a manual clock with run_until until the task's flag turns true
 * or the tick budget runs out. Plain descriptor calls play the peer. TcpPair serves where
 * addresses and the connection's end matter, UnixPair where a full buffer has to stay full. Tasks
 * refer to the function objects of the test, which must therefore outlive them.
 */
#include "net/socket/sock_io.h"

#include "core/task.h"
#include "net/socket/conn_manager.h"
#include "net/testing/net_test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using net_test::PiecePair;

// A TCP connection over the loopback interface: an accepted end as the daemon has it
// (non-blocking, registered) and the peer's plain descriptor.
struct TcpPair {
    ConnSocket* accepted = nullptr;
    int peer = -1;

    TcpPair() {
        net_test::LoopbackConnection connection = net_test::loopback_connect();
        peer = connection.client;
        accepted = connection.accepted;
        manager_link(accepted);
    }
    ~TcpPair() {
        delete accepted;
        if (peer >= 0) close(peer);
    }
    void close_peer() {
        close(peer);
        // The destructor takes -1 as already closed. Closing the old number again could hit an
        // unrelated descriptor that has been given the same number since.
        peer = -1;
    }
};

// A UNIX stream connection: unlike TCP over the loopback interface, a side that is full
// stays full until its peer reads.
struct UnixPair {
    NetSocket* near = new NetSocket;
    int peer = -1;

    UnixPair() {
        int fds[2];
        // Both ends are non-blocking, so a plain send or recv on either fails at once instead of
        // waiting in the kernel.
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds);
        near->fd = fds[0];
        near->family = AF_UNIX;
        near->type = SOCK_STREAM;
        peer = fds[1];
        manager_link(near);
    }
    ~UnixPair() {
        delete near;
        if (peer >= 0) close(peer);
    }
};

// Writes without waiting until nothing more fits; returns the bytes written.
int fill(int fd) {
    int total = 0;
    char block[4096] = {};
    for (;;) {
        // MSG_DONTWAIT makes a full buffer end the loop with -1, and MSG_NOSIGNAL turns a closed
        // peer into an error return rather than a SIGPIPE that would kill the test program. A
        // partial send adds its count and the loop tries again.
        ssize_t count = send(fd, block, sizeof block, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (count <= 0) return total;
        total += int(count);
    }
}

class SockIo : public ::testing::Test {
protected:
    // Ticks move under the test's control, which is why tests can demand exact waits such as 30 or
    // 40 ticks.
    kernel_test::ManualClock clock;

    // Starts body in a task that owns socket; done turns true once it has finished.
    void start(NetSocket* socket, std::function<void()>& body) {
        done = false;
        // The task gets a pointer to this wrapper, so it lives in the fixture and not in start().
        // The body is held by reference and has to stay alive until done is true; a second start()
        // before then would overwrite the function that is running.
        wrapper = [this, &body] {
            body();
            done = true;
        };
        socket->owner = net_test::start_task(&wrapper);
    }

    // Runs body in a task that owns socket, until it has finished.
    bool run_task(NetSocket* socket, std::function<void()>& body, int32_t ticks = 1000) {
        start(socket, body);
        // False means that the ticks ran out with the task unfinished, so callers assert on it
        // before they look at what the task wrote.
        return net_test::run_until(
            clock, [&] { return done; }, ticks);
    }

    bool done = false;
    std::function<void()> wrapper;
};

TEST_F(SockIo, ReadReportsThePeerClosingWhileItWaits) {
    TcpPair pair;
    int result = 1;
    DataBlock block{};
    // Hides the fixture's flag of the same name: this test starts its task directly, without
    // start(), and so sets its own.
    bool done = false;
    std::function<void()> reader = [&] {
        // Timeout 0 puts no limit on the wait, so the peer's close is what has to end it.
        result = sock_read_chunk(pair.accepted, &block, 0, nullptr);
        done = true;
    };
    pair.accepted->owner = net_test::start_task(&reader);
    // The condition is never true, so this uses up its 5 ticks and gives the reader time to enter
    // its wait. Without it the close could come first and the waiting path would go untested.
    net_test::run_until(
        clock, [] { return false; }, 5);
    EXPECT_FALSE(done);
    pair.close_peer();
    ASSERT_TRUE(net_test::run_until(
        clock, [&] { return done; }, 5));
    EXPECT_EQ(result, IO_CLOSED);
    EXPECT_EQ(block.data, nullptr);
}

TEST_F(SockIo, ReadGivesAChunkOfWhatArrived) {
    TcpPair pair;
    std::string data(5000, 'd');
    send(pair.peer, data.data(), data.size(), 0);
    std::vector<int32_t> sizes;
    std::function<void()> reader = [&] {
        // Nothing read yet: the smallest chunk without asking how much has come; it came
        // back full, so the next one asks and takes exactly the rest.
        for (int n = 0; n < 3; ++n) {
            DataBlock block{};
            // The 5000 bytes come as 2048 and then 5000 - 2048 = 2952; the third call finds
            // nothing and waits for the second send. A call that yields no bytes leaves the loop
            // early, which the size checks below then show.
            if (sock_read_block(pair.accepted, &block, 100, nullptr) <= 0) return;
            EXPECT_EQ(block.size, n == 0 ? 2048 : block.length) << "chunk " << n;
            sizes.push_back(block.length);
            data_block_release(&block);
        }
    };
    start(pair.accepted, reader);
    // Stops at two chunks and not at done, because the reader is still inside its third call at
    // this point.
    net_test::run_until(
        clock, [&] { return sizes.size() == 2; }, 100);
    EXPECT_EQ(sizes, (std::vector<int32_t>{2048, 2952}));
    // What arrives while the reader waits is one chunk of its size.
    send(pair.peer, data.data(), data.size(), 0);
    ASSERT_TRUE(net_test::run_until(
        clock, [&] { return done; }, 100));
    EXPECT_EQ(sizes, (std::vector<int32_t>{2048, 2952, 5000}));
}

TEST_F(SockIo, ChunksAreSizedByWhatIsQueuedAlsoAfterOtherReads) {
    UnixPair pair;
    std::string data(40000, 'q');
    ASSERT_EQ(send(pair.peer, data.data(), data.size(), 0), ssize_t(data.size()));
    std::vector<int32_t> sizes;
    std::function<void()> reader = [&] {
        for (int n = 0; n < 4; ++n) {
            DataBlock block{};
            if (sock_read_chunk(pair.near, &block, 100, nullptr) <= 0) return;
            EXPECT_EQ(block.size, block.length) << "chunk " << n;
            sizes.push_back(block.length);
            data_block_release(&block);
        }
    };
    ASSERT_TRUE(run_task(pair.near, reader));
    // The first read takes 2048 bytes, the next two are capped at 16384, and the last gets what
    // remains: 40000 - 2048 - 2 * 16384 = 5184.
    EXPECT_EQ(sizes, (std::vector<int32_t>{2048, 16384, 16384, 5184}));

    // A read of another kind in between takes bytes the chunk reader knew were queued.
    std::string more(60000, 'r');
    ASSERT_EQ(send(pair.peer, more.data(), more.size(), 0), ssize_t(more.size()));
    DataBlock last{};
    std::function<void()> mixed = [&] {
        for (int n = 0; n < 2; ++n) {
            DataBlock first{};
            sock_read_chunk(pair.near, &first, 100, nullptr);
            data_block_release(&first);
        }
        char line[30000];
        // After chunks of 2048 and 16384 there are 41568 bytes left; this read takes 30000 and
        // leaves 11568. A chunk sized from the older figure would have room for 16384 with 11568
        // in it, which the size check after the task would catch.
        EXPECT_EQ(sock_read_wait(pair.near, line, sizeof line, 100, nullptr), 30000);
        sock_read_chunk(pair.near, &last, 100, nullptr);
    };
    ASSERT_TRUE(run_task(pair.near, mixed));
    EXPECT_EQ(last.length, 60000 - 2048 - 16384 - 30000);
    EXPECT_EQ(last.size, last.length);
    data_block_release(&last);
}

TEST_F(SockIo, PendingCallerBitsReturnAtOnceWithExactlyThoseBits) {
    TcpPair pair;
    send(pair.peer, "x", 1, 0);
    int result = 1;
    // The word carries the wanted bits in and the bits that fired out. Wanted are EV_CANCEL and
    // EV_PORT_DATA, posted are EV_CANCEL and EV_MAIL, so what comes back is the overlap, EV_CANCEL
    // alone.
    uint32_t word = EV_CANCEL | EV_PORT_DATA;
    DataBlock block{};
    std::function<void()> reader = [&] {
        // The task posts to itself, so the bits are pending before the read begins. The byte sent
        // above is waiting too, which shows that pending bits win over readable data.
        task_post(task_current(), EV_CANCEL | EV_MAIL);
        result = sock_read_chunk(pair.accepted, &block, 0, &word);
    };
    ASSERT_TRUE(run_task(pair.accepted, reader));
    EXPECT_EQ(result, IO_WOKEN);
    EXPECT_EQ(word, EV_CANCEL);
    int queued = 0;
    ioctl(pair.accepted->fd, FIONREAD, &queued);
    EXPECT_EQ(queued, 1); // the socket was not touched
}

TEST_F(SockIo, ReadTimesOutAndIsWokenByTheCallersBits) {
    TcpPair pair;
    int result = 1;
    DataBlock block{};
    Tick started = ticks_now();
    std::function<void()> reader = [&] {
        result = sock_read_chunk(pair.accepted, &block, 30, nullptr);
    };
    ASSERT_TRUE(run_task(pair.accepted, reader));
    EXPECT_EQ(result, IO_TIMEOUT);
    // Exactly 30: the wait may neither end a tick early nor run one over.
    EXPECT_EQ(ticks_now() - started, 30);

    uint32_t word = EV_CANCEL;
    bool done = false;
    std::function<void()> cancelled = [&] {
        // No time limit, and the peer stays open and silent, so the posted bit has to end this
        // wait.
        result = sock_read_chunk(pair.accepted, &block, 0, &word);
        done = true;
    };
    int id = net_test::start_task(&cancelled);
    pair.accepted->owner = id;
    net_test::run_until(
        clock, [] { return false; }, 5);
    task_post(id, EV_CANCEL);
    ASSERT_TRUE(net_test::run_until(
        clock, [&] { return done; }, 5));
    EXPECT_EQ(result, IO_WOKEN);
    EXPECT_EQ(word, EV_CANCEL);
    EXPECT_FALSE(conn_manager.in_read(pair.accepted->fd)); // every wait takes it out again
}

TEST_F(SockIo, ReadWaitReportsAClosedPeer) {
    TcpPair pair;
    send(pair.peer, "abc", 3, 0);
    pair.close_peer();
    char buffer[8];
    int first = 0;
    int second = 0;
    std::function<void()> reader = [&] {
        // The three bytes were queued ahead of the peer's end, so they have to be delivered before
        // the close is reported.
        first = sock_read_wait(pair.accepted, buffer, sizeof buffer, 100, nullptr);
        second = sock_read_wait(pair.accepted, buffer, sizeof buffer, 100, nullptr);
    };
    // Both reads allow 100 ticks but the task gets 20, so a close that went unnoticed until the
    // timeout would fail the run.
    ASSERT_TRUE(run_task(pair.accepted, reader, 20));
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, IO_CLOSED);
}

TEST_F(SockIo, PollAliveSeesDataTimeoutAndClose) {
    TcpPair pair;
    int on_timeout = -1;
    int on_data = -1;
    int on_close = -1;
    std::function<void()> body = [&] {
        on_timeout = sock_poll_alive(pair.accepted, 10);
        send(pair.peer, "x", 1, 0);
        on_data = sock_poll_alive(pair.accepted, 10);
        char byte;
        // The byte is taken out first; left in the queue, it would stand ahead of the end of the
        // stream that the next poll has to find.
        recv(pair.accepted->fd, &byte, 1, 0);
        pair.close_peer();
        on_close = sock_poll_alive(pair.accepted, 10);
    };
    ASSERT_TRUE(run_task(pair.accepted, body));
    // A quiet peer counts as alive just like one that sent data; the result drops to 0 when it
    // closes.
    EXPECT_EQ(on_timeout, 1);
    EXPECT_EQ(on_data, 1);
    EXPECT_EQ(on_close, 0);
}

TEST_F(SockIo, WriteWithoutWaitOnAFullSocketReturnsWhatFitted) {
    UnixPair pair;
    fill(pair.near->fd);
    std::string data(100000, 'w');
    int result = -1;
    std::function<void()> writer = [&] {
        result = sock_write_all(pair.near, data.data(), int(data.size()), WriteMode::NoWait);
    };
    // Five ticks are enough for a call that does not wait. On the filled socket 0 is a valid
    // result, while the full 100000 would mean that the buffer had room after all.
    ASSERT_TRUE(run_task(pair.near, writer, 5));
    EXPECT_GE(result, 0);
    EXPECT_LT(result, int(data.size()));
}

TEST_F(SockIo, BlockingWriteEndsOnTimeoutAndOnCancel) {
    UnixPair pair;
    fill(pair.near->fd);
    int result = 1;
    Tick started = ticks_now();
    std::function<void()> writer = [&] {
        // The peer end is not read, so the socket stays full and the wait runs its whole 40 ticks.
        result = sock_write_all(pair.near, "more", 4, WriteMode::Wait, 40);
    };
    ASSERT_TRUE(run_task(pair.near, writer));
    EXPECT_EQ(result, IO_TIMEOUT);
    EXPECT_EQ(ticks_now() - started, 40);

    bool done = false;
    uint32_t still_pending = 0;
    std::function<void()> cancelled = [&] {
        // Timeout 0 waits without limit: done is still false after 20 ticks, and the write goes on
        // until the cancel is posted.
        result = sock_write_all(pair.near, "more", 4, WriteMode::Wait, 0);
        still_pending = task_poll_events(EV_CANCEL);
        done = true;
    };
    int id = net_test::start_task(&cancelled);
    pair.near->owner = id;
    net_test::run_until(
        clock, [] { return false; }, 20);
    EXPECT_FALSE(done);
    task_post(id, EV_CANCEL);
    ASSERT_TRUE(net_test::run_until(
        clock, [&] { return done; }, 5));
    EXPECT_EQ(result, IO_WOKEN);
    EXPECT_EQ(still_pending, EV_CANCEL); // the caller still sees its cancel
}

TEST_F(SockIo, BlockingWriteGoesOnWhenThePeerReads) {
    UnixPair pair;
    int filled = fill(pair.near->fd);
    std::string data(20000, 'z');
    int result = 0;
    bool done = false;
    std::function<void()> writer = [&] {
        result = sock_write_all(pair.near, data.data(), int(data.size()), WriteMode::Wait, 500);
        done = true;
    };
    pair.near->owner = net_test::start_task(&writer);
    size_t drained = 0;
    char buffer[65536];
    // The condition doubles as the peer: when evaluated it reads what is there, which frees room
    // and lets the writer go on. An empty queue makes recv return -1, counted as 0 bytes.
    ASSERT_TRUE(net_test::run_until(clock, [&] {
        ssize_t count = recv(pair.peer, buffer, sizeof buffer, MSG_DONTWAIT);
        drained += count > 0 ? size_t(count) : 0;
        return done;
    }));
    EXPECT_EQ(result, int(data.size()));
    // The writer has finished, so what is left is already queued. The total covers the bytes from
    // fill() as well as the 20000 written; if one were lost, recv on this non-blocking end would
    // return -1 and fail the assertion instead of hanging.
    while (drained < size_t(filled) + data.size()) {
        ssize_t count = recv(pair.peer, buffer, sizeof buffer, 0);
        ASSERT_GT(count, 0);
        drained += size_t(count);
    }
}

TEST_F(SockIo, WriteToAClosedPeerIsAnError) {
    UnixPair pair;
    close(pair.peer);
    pair.peer = -1;
    int result = 0;
    std::function<void()> writer = [&] {
        std::string data(1 << 20, 'e');
        result = sock_write_all(pair.near, data.data(), int(data.size()), WriteMode::Wait, 100);
    };
    ASSERT_TRUE(run_task(pair.near, writer));
    EXPECT_EQ(result, IO_ERROR);
}

TEST_F(SockIo, SendfileMovesWhatTheTargetTakesAndKeepsTheRest) {
    // The kernel's sendfile() serves a pipe; a socket target takes the fallback.
    for (bool pipe_target : {true, false}) {
        SCOPED_TRACE(pipe_target ? "pipe" : "socket");
        TcpPair pair;
        int fds[2];
        if (pipe_target) {
            ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
            // A target this small fills after a fraction of the 200000 bytes, so the test reaches
            // the case where the target takes no more.
            ASSERT_GT(fcntl(fds[1], F_SETPIPE_SZ, 4096), 0);
        } else {
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
            int size = 4096;
            setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
            setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        }
        std::string data(200000, 's');
        // The repeating alphabet makes a skipped or doubled piece visible when the moved bytes are
        // compared with the head of data, unless its length is a multiple of 26.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = char('a' + i % 26);
        ASSERT_EQ(send(pair.peer, data.data(), data.size(), 0), ssize_t(data.size()));

        int first = 0;
        int second = 0;
        int ready_before = 0;
        uint32_t word = 0;
        std::function<void()> mover = [&] {
            pair.accepted->last_activity = ticks_now();
            // The balance starts from what the accepted end has queued now, not from the 200000
            // sent, part of which may still be on the peer's side.
            ioctl(pair.accepted->fd, FIONREAD, &ready_before);
            first = sock_sendfile_to_fd(pair.accepted, fds[1], 5, &word);
            // Fill what is left of the target, so the next transfer must wait for it.
            while (sock_sendfile_to_fd(pair.accepted, fds[1], 1, &word) > 0) {
            }
            second = sock_sendfile_to_fd(pair.accepted, fds[1], 5, &word);
        };
        ASSERT_TRUE(run_task(pair.accepted, mover));
        EXPECT_GT(first, 0);
        // However much is queued, one call may move 32768 bytes at most.
        EXPECT_LE(first, 32768);
        EXPECT_EQ(second, IO_TIMEOUT); // the target stayed full
        int left = 0;
        ioctl(pair.accepted->fd, FIONREAD, &left);
        std::string moved;
        char buffer[65536];
        // The read end is non-blocking, so read returns -1 once the target is empty and the loop
        // ends although the write end is still open.
        for (;;) {
            ssize_t count = read(fds[0], buffer, sizeof buffer);
            if (count <= 0) break;
            moved.append(buffer, size_t(count));
        }
        // Nothing lost, nothing doubled: the target holds the head, the socket the rest.
        EXPECT_GT(left, 0);
        EXPECT_EQ(moved.size() + size_t(left), size_t(ready_before));
        EXPECT_EQ(moved, data.substr(0, moved.size()));
        close(fds[0]);
        close(fds[1]);
    }
}

TEST_F(SockIo, SendfileWithNothingReadyReportsIdleTimeAndClose) {
    TcpPair pair;
    // /dev/null takes whatever is written, so the results below depend on the source socket alone.
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    int idle = 1;
    int expired = 1;
    int closed = 1;
    std::function<void()> mover = [&] {
        pair.accepted->last_activity = ticks_now();
        idle = sock_sendfile_to_fd(pair.accepted, devnull, 50, nullptr);
        // Idle time counts from last_activity. The first call comes right after that was set,
        // within the 50 ticks allowed, and gives IO_WOKEN; after this wait 60 have passed, which
        // gives IO_TIMEOUT.
        task_wait(0, 60);
        expired = sock_sendfile_to_fd(pair.accepted, devnull, 50, nullptr);
        // The connection is past its 50 idle ticks by now, so the last call also shows that a
        // close is reported ahead of an expired idle time.
        pair.close_peer();
        closed = sock_sendfile_to_fd(pair.accepted, devnull, 50, nullptr);
    };
    ASSERT_TRUE(run_task(pair.accepted, mover));
    EXPECT_EQ(idle, IO_WOKEN);
    EXPECT_EQ(expired, IO_TIMEOUT);
    EXPECT_EQ(closed, IO_CLOSED);
    close(devnull);
}

TEST_F(SockIo, GracefulShutdownDrainsForABoundedTime) {
    TcpPair pair;
    // A peer that never stops sending must not hold the closing task.
    std::atomic<bool> stop{false};
    int peer = pair.peer;
    std::thread sender([&] {
        char block[4096] = {};
        while (!stop) {
            // A failed send means a full buffer or a connection that has been shut; the pause
            // keeps this thread from spinning until stop is set.
            if (send(peer, block, sizeof block, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) usleep(1000);
        }
    });
    int result = 0;
    std::function<void()> closer = [&] { result = sock_shutdown_graceful(pair.accepted); };
    bool finished = run_task(pair.accepted, closer, 1000);
    // Stopped and joined before the assertion: a failing ASSERT returns from the test, and
    // destroying a thread that is still joinable terminates the program.
    stop = true;
    sender.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(pair.accepted->shutdown_bits, SHUT_READ_DONE | SHUT_WRITE_DONE);
}

TEST_F(SockIo, AnAcceptedConnectionIsNonBlockingWithBothAddresses) {
    TcpPair pair;
    EXPECT_TRUE(fcntl(pair.accepted->fd, F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(pair.accepted->nonblocking);
    sockaddr_in client{};
    socklen_t length = sizeof client;
    // The ends describe one connection from opposite sides: the peer's own address is the accepted
    // end's remote, and the address it connected to is the accepted end's local. Ports stay in
    // network byte order on both sides and compare without conversion.
    getsockname(pair.peer, reinterpret_cast<sockaddr*>(&client), &length);
    EXPECT_EQ(pair.accepted->remote.in.sin_port, client.sin_port);
    EXPECT_EQ(pair.accepted->remote.in.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    sockaddr_in server{};
    length = sizeof server;
    getpeername(pair.peer, reinterpret_cast<sockaddr*>(&server), &length);
    EXPECT_EQ(pair.accepted->local.in.sin_port, server.sin_port);
    EXPECT_EQ(pair.accepted->family, AF_INET);
}

TEST_F(SockIo, GracefulShutdownReadsWhatThePeerStillSendsUntilItsEnd) {
    TcpPair pair;
    int result = 0;
    std::function<void()> closer = [&] { result = sock_shutdown_graceful(pair.accepted); };
    start(pair.accepted, closer);
    net_test::run_until(
        clock, [] { return false; }, 5);
    EXPECT_FALSE(done); // waiting for the peer's end
    char byte;
    EXPECT_EQ(recv(pair.peer, &byte, 1, 0), 0); // the write side's end came
    std::string late(50000, 'l');
    // The accepted end has shut its write side, but the peer can still send. These 50000 bytes
    // have to be read and dropped before its close is seen.
    EXPECT_EQ(send(pair.peer, late.data(), late.size(), MSG_NOSIGNAL), ssize_t(late.size()));
    pair.close_peer();
    ASSERT_TRUE(net_test::run_until(
        clock, [&] { return done; }, 100));
    EXPECT_EQ(result, 1);
    // The peer's end finished the read side as well: no second shutdown is needed.
    EXPECT_EQ(pair.accepted->shutdown_bits, SHUT_READ_DONE | SHUT_WRITE_DONE);
    int queued = -1;
    ioctl(pair.accepted->fd, FIONREAD, &queued);
    // An empty queue shows that the late bytes were drained; closing a TCP socket with unread
    // bytes would make Linux send a reset.
    EXPECT_EQ(queued, 0);
}

TEST_F(SockIo, ResetAfterGracefulShutdownClosesWithoutAReset) {
    for (bool graceful : {true, false}) {
        SCOPED_TRACE(graceful ? "graceful" : "abortive");
        TcpPair pair;
        if (graceful) sock_shutdown_graceful(pair.accepted);
        // After a graceful shutdown this call ends in a normal close, which the peer reads as 0
        // bytes; without one it sends a reset, which the peer sees as ECONNRESET.
        sock_reset(pair.accepted);
        char byte;
        ssize_t count = recv(pair.peer, &byte, 1, 0);
        if (graceful) {
            EXPECT_EQ(count, 0);
        } else {
            EXPECT_EQ(count, -1);
            EXPECT_EQ(errno, ECONNRESET);
        }
    }
}

} // namespace

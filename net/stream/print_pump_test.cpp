/*
 * Runs the pumps and pump_wait in a task against a socket pair and a fake printer, with a clock
 * the test moves by hand. The hooks are plain function pointers and cannot capture, so they reach
 * the current test's printer through the global fake. A test queues what the client sends, starts
 * the pump as the owner of the stream's socket, and runs the clock until the task reports done or
 * the ticks run out. It then compares what was printed, which back-channel blocks were released
 * and what the client's end received.
 */
#include "net/stream/print_pump.h"

#include "core/param_block.h"
#include "core/params.h"
#include "core/task.h"
#include "net/testing/net_test_support.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <deque>
#include <functional>
#include <list>
#include <string>
#include <vector>

namespace {

using net_test::PiecePair;

// The job and its printer as the pumps see them: what was printed, whether the port takes
// data, and the back-channel blocks the printer sent (taken in place, consumed on release).
struct FakePrinter {
    bool writable = true;
    // job_write still records the block it refuses, so printed and writes include it.
    bool refuse = false;
    bool to_client = false;
    std::string printed;
    int writes = 0;
    int idle_checks = 0;
    std::deque<std::string> waiting;
    // A list, because a taken block points into its string: adding or erasing other entries must
    // not move the bytes, which for short strings lie inside the string object itself.
    std::list<std::string> taken;
    int released = 0;
};

FakePrinter* fake = nullptr;
// Only its address matters. JOB is compared and handed through but never dereferenced, as PrintJob
// is an incomplete type here.
int job_marker;
PrintJob* const JOB = reinterpret_cast<PrintJob*>(&job_marker);

PrintPumpHooks fake_hooks() {
    PrintPumpHooks hooks;
    // The back-channel hook below answers yes for port 3 alone, so a pump that passed on another
    // port would lose the client's status answers.
    hooks.job_port = [](const PrintJob*) { return 3; };
    hooks.port_backchannel_to_client = [](int port) { return port == 3 && fake->to_client; };
    hooks.port_can_write = [](int) { return fake->writable ? 1 : 0; };
    hooks.port_backchannel_take = [](int, DataBlock* block) {
        if (fake->waiting.empty()) return 0;
        // The string is copied to taken before the block is pointed at it; the one in waiting is
        // destroyed by the pop.
        fake->taken.push_back(fake->waiting.front());
        fake->waiting.pop_front();
        std::string& bytes = fake->taken.back();
        *block = DataBlock{};
        block->data = reinterpret_cast<uint8_t*>(bytes.data());
        block->length = int32_t(bytes.size());
        return 1;
    };
    hooks.port_backchannel_release = [](int, const DataBlock* block) {
        // Found by address rather than by content, so two blocks with equal text stay distinct and
        // a second release of the same block is reported.
        for (auto it = fake->taken.begin(); it != fake->taken.end(); ++it)
            if (reinterpret_cast<const uint8_t*>(it->data()) == block->data) {
                fake->taken.erase(it);
                ++fake->released;
                return;
            }
        ADD_FAILURE() << "released a block that was not taken";
    };
    hooks.job_write = [](PrintJob* job, DataBlock* block) {
        EXPECT_EQ(job, JOB);
        fake->printed.append(reinterpret_cast<char*>(block->data), size_t(block->length));
        ++fake->writes;
        // The written block belongs to the job, also when the job refuses it, so the fake has to
        // release it.
        data_block_release(block);
        return fake->refuse ? 0 : 1;
    };
    hooks.job_idle_check = [](PrintJob*) { ++fake->idle_checks; };
    return hooks;
}

// Returns what has arrived so far without blocking: an empty socket, a closed one and an error all
// end the loop.
std::string peer_received(int fd) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        ssize_t count = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count <= 0) return bytes;
        bytes.append(buffer, size_t(count));
    }
}

// The i / 257 term keeps the bytes from repeating every 256: index 1 gives 31 but index 257 gives
// 32. A chunk that is lost, doubled or swapped therefore shows in the comparison.
std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char(i * 31 + i / 257);
    return bytes;
}

class PrintPump : public ::testing::Test {
protected:
    kernel_test::ManualClock clock;
    FakePrinter printer;
    PiecePair pair;
    ConnStream stream;
    int task = -1;
    bool done = false;

    void SetUp() override {
        params_defaults_reset();
        fake = &printer;
        print_pump_hooks_set(fake_hooks());
        net_test::attach(&stream, pair, 0);
    }
    void TearDown() override {
        // The hooks go first, as they dereference fake.
        print_pump_hooks_set({});
        fake = nullptr;
        params_defaults_reset();
    }

    // Starts the body as the task that owns the stream's socket.
    void start(std::function<void()>& body) {
        // The task gets the address of wrapper, a member that outlives this call. The body is held
        // by reference, so the test must keep it alive until the task has finished.
        wrapper = [&] {
            body();
            done = true;
        };
        task = net_test::start_task(&wrapper);
        stream.socket->owner = task;
    }
    // False when the ticks run out first; some tests expect that, to show that a pump is still
    // waiting.
    bool run(int32_t ticks = 1000) {
        return net_test::run_until(
            clock, [&] { return done; }, ticks);
    }

    std::function<void()> wrapper;
};

TEST_F(PrintPump, CopiesEveryPieceUntilThePeerCloses) {
    std::string data = pattern(100000);
    pair.send(net_test::random_pieces(data, 7, 5000));
    pair.close_peer();
    std::function<void()> body = [&] { EXPECT_EQ(print_pump(&stream, JOB), 1); };
    start(body);
    ASSERT_TRUE(run());
    EXPECT_EQ(printer.printed, data);
    // The stream is left waiting for a cancel or for data only, with no interest in the port
    // remaining for its next user.
    EXPECT_EQ(stream.event_mask, EV_CANCEL | EV_SOCKET_READABLE);
}

TEST_F(PrintPump, LimitedStopsAtTheCountAndHandsBackTheNextByte) {
    // An LPD data file: 1000 bytes, its terminating zero and the client's next command, all
    // in one chunk behind a command line the stream has already read.
    std::string file = pattern(1000);
    // The literal is split because a hex escape takes every hex digit that follows: written in one
    // piece, the 1000 would become part of \x03. The command line is 10 bytes long, the count read
    // below.
    pair.send(std::vector<std::string>{"\x03"
                                       "1000 dfA\n",
                                       file + std::string(1, '\0') + "\x02next\n"});
    std::string rest;
    int byte = -1;
    std::function<void()> body = [&] {
        char line[32];
        ASSERT_EQ(stream_read(&stream, line, 10), 10);
        EXPECT_EQ(print_pump_limited(&stream, JOB, 1000, &byte), 1);
        // The zero terminator has gone to byte, so the tail starts at \x02; its 6 bytes are all
        // that is left in the stream.
        char tail[16] = {};
        int count = stream_read(&stream, tail, 6);
        rest.assign(tail, size_t(count > 0 ? count : 0));
    };
    start(body);
    ASSERT_TRUE(run());
    EXPECT_EQ(printer.printed, file);
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(rest, "\x02next\n");
}

TEST_F(PrintPump, LimitedCountsAcrossPiecesAndStartsWithBufferedData) {
    std::string file = pattern(70001);
    std::vector<std::string> pieces = net_test::random_pieces(file + "Z", 3, 3000);
    pair.send(pieces);
    // Stored bytes range from 0 to 255, so -1 still there afterwards means that nothing was
    // stored.
    int byte = -1;
    std::function<void()> body = [&] {
        DataBlock peeked;
        // Peeking leaves the first piece held in the stream. A pump that began with a refill, as
        // print_pump does, would lose it.
        ASSERT_EQ(stream_peek(&stream, &peeked, Take::No), 1); // the first piece is held
        print_pump_limited(&stream, JOB, int64_t(file.size()), &byte);
    };
    start(body);
    ASSERT_TRUE(run());
    EXPECT_EQ(printer.printed, file);
    // The last piece ended exactly at the count only when "Z" came alone.
    if (pieces.back() == "Z")
        EXPECT_EQ(byte, -1);
    else
        EXPECT_EQ(byte, 'Z');
}

TEST_F(PrintPump, LimitedWithNegativeCountReadsToTheEnd) {
    std::string data = pattern(5000);
    pair.send(net_test::random_pieces(data, 11, 700));
    pair.close_peer();
    int byte = -1;
    // No count means no byte behind it either, so byte stays untouched even though the stream is
    // read to its end.
    std::function<void()> body = [&] { print_pump_limited(&stream, JOB, -1, &byte); };
    start(body);
    ASSERT_TRUE(run());
    EXPECT_EQ(printer.printed, data);
    EXPECT_EQ(byte, -1);
}

TEST_F(PrintPump, LimitedWithCountZeroOnlyDrainsTheBackChannel) {
    for (bool to_client : {false, true}) {
        SCOPED_TRACE(to_client ? "to the client" : "dropped");
        // Both rounds share the fixture's stream, so the flag has to be cleared, or run would
        // return before the second task had worked.
        done = false;
        printer = FakePrinter{};
        printer.to_client = to_client;
        printer.waiting = {"@PJL USTATUS", " JOB\f"};
        pair.send("unread");
        int byte = -1;
        std::function<void()> body = [&] { print_pump_limited(&stream, JOB, 0, &byte); };
        start(body);
        ASSERT_TRUE(run());
        EXPECT_EQ(printer.printed, "");
        // Blocks are consumed in both rounds; whether the client may see them decides only if they
        // are sent, not if they are released.
        EXPECT_EQ(printer.released, 2);
        EXPECT_TRUE(printer.taken.empty());
        EXPECT_EQ(peer_received(pair.peer()), to_client ? "@PJL USTATUS JOB\f" : "");
        EXPECT_EQ(byte, -1);
        // Besides proving that the pump took nothing, this read empties the stream for the second
        // round.
        char rest[8] = {};
        EXPECT_EQ(stream_read(&stream, rest, 6), 6); // nothing of the stream was taken
    }
}

TEST_F(PrintPump, BackChannelReachesTheClientOnlyWhenTheJobAskedForIt) {
    for (bool to_client : {false, true}) {
        // Each combination gets its own connection, because the client's side is shut down within
        // the run and could not be used again.
        for (bool limited : {false, true}) {
            SCOPED_TRACE(std::string(to_client ? "to client" : "dropped") +
                         (limited ? ", limited" : ""));
            PiecePair connection;
            ConnStream own;
            net_test::attach(&own, connection, 0);
            done = false;
            printer = FakePrinter{};
            printer.to_client = to_client;
            printer.waiting = {"status 1;"};
            connection.send("first");
            int byte = -1;
            wrapper = [&] {
                // The printer speaks as the job starts: the first refill is woken for it.
                task_post(task_current(), EV_SOCKET_READABLE);
                // The count of 10 is exactly "first" plus "-rest", 5 bytes each, so the limited
                // pump ends by its count and print_pump by the end of the stream.
                if (limited)
                    print_pump_limited(&own, JOB, 10, &byte);
                else
                    print_pump(&own, JOB);
                done = true;
            };
            task = net_test::start_task(&wrapper);
            own.socket->owner = task;
            bool sent_rest = false;
            net_test::run_until(clock, [&] {
                // More status while the job prints, then the rest of the data and the end
                // of the client's side.
                if (!sent_rest && printer.printed == "first") {
                    EXPECT_TRUE(printer.waiting.empty());
                    printer.waiting.push_back("status 2;");
                    connection.send("-rest");
                    // Only the sending side is shut. The pump sees the end of the data, while the
                    // peer can still receive status 2.
                    shutdown(connection.peer(), SHUT_WR);
                    sent_rest = true;
                }
                return done;
            });
            ASSERT_TRUE(done);
            EXPECT_EQ(printer.printed, "first-rest");
            EXPECT_EQ(printer.released, 2);
            EXPECT_TRUE(printer.taken.empty());
            EXPECT_EQ(peer_received(connection.peer()), to_client ? "status 1;status 2;" : "");
        }
    }
}

TEST_F(PrintPump, ManyBackChannelBlocksGoToThePeerInOrder) {
    for (bool limited : {false, true}) {
        SCOPED_TRACE(limited ? "limited" : "until the end");
        PiecePair connection;
        ConnStream own;
        net_test::attach(&own, connection, 0);
        done = false;
        printer = FakePrinter{};
        printer.to_client = true;
        std::string expected;
        // Numbered blocks make a swapped or missing one visible in the joined text.
        for (int i = 0; i < 20; ++i) {
            printer.waiting.push_back("block " + std::to_string(i) + ";");
            expected += printer.waiting.back();
        }
        connection.send("data");
        // The only data and the end of the stream are in place before the pump starts, so all 20
        // blocks have to get through although the job's input is over almost at once.
        shutdown(connection.peer(), SHUT_WR);
        int byte = -1;
        wrapper = [&] {
            task_post(task_current(), EV_SOCKET_READABLE);
            if (limited)
                print_pump_limited(&own, JOB, -1, &byte);
            else
                print_pump(&own, JOB);
            done = true;
        };
        task = net_test::start_task(&wrapper);
        own.socket->owner = task;
        ASSERT_TRUE(run());
        EXPECT_EQ(printer.printed, "data");
        EXPECT_EQ(printer.released, 20);
        EXPECT_EQ(peer_received(connection.peer()), expected);
    }
}

// The connection stays open, so only the timeout can end the pump. The parameter counts seconds
// and the clock 100 ticks to each, so 3 seconds are 300 ticks; the upper bound allows less than
// one second more.
TEST_F(PrintPump, SilentClientEndsTheJobAfterTheReceiveTimeout) {
    param_block.job_rcvtmout = 3;
    pair.send("partial job");
    Tick ended = 0;
    std::function<void()> body = [&] {
        print_pump(&stream, JOB);
        ended = ticks_now();
    };
    Tick started = ticks_now();
    start(body);
    ASSERT_TRUE(run(1000));
    EXPECT_EQ(printer.printed, "partial job");
    EXPECT_GE(ended - started, 300);
    EXPECT_LT(ended - started, 400);
}

TEST_F(PrintPump, StalledPortShowsTheJobStoppedAndResumes) {
    printer.writable = false;
    pair.send("held back");
    pair.close_peer();
    std::function<void()> body = [&] { print_pump(&stream, JOB); };
    start(body);
    // 1200 ticks cover the checks at 500 and 1000 but not the one at 1500, hence exactly two. The
    // closed peer does not end the pump while it holds a block for the port.
    EXPECT_FALSE(run(1200));
    EXPECT_EQ(printer.idle_checks, 2); // one per 500 ticks without the port
    EXPECT_EQ(printer.printed, "");
    printer.writable = true;
    // Setting the flag wakes nobody; the event is what makes the waiting pump look at the port
    // again.
    task_post(task, EV_PORT_DATA);
    ASSERT_TRUE(run());
    EXPECT_EQ(printer.printed, "held back");
}

TEST_F(PrintPump, CancelEndsThePumpWhileItWaitsForDataOrForThePort) {
    for (bool stalled : {false, true}) {
        SCOPED_TRACE(stalled ? "port stalled" : "waiting for data");
        PiecePair connection;
        ConnStream own;
        net_test::attach(&own, connection, 0);
        done = false;
        printer = FakePrinter{};
        printer.writable = !stalled;
        connection.send("some");
        uint32_t left_pending = 0;
        wrapper = [&] {
            print_pump(&own, JOB);
            // Takes the cancel event if the pump left it pending. The stalled case requires that
            // it did, since the code that ends the job must still learn of the cancel.
            left_pending = task_poll_events(EV_CANCEL);
            done = true;
        };
        task = net_test::start_task(&wrapper);
        own.socket->owner = task;
        // The pump must still be waiting after 100 ticks, or the cancel below would prove nothing.
        EXPECT_FALSE(net_test::run_until(
            clock, [&] { return done; }, 100));
        task_post(task, EV_CANCEL);
        // 600 ticks exceed the 500-tick stall interval, so a pump that notices the cancel only
        // when such a wait runs out passes too.
        ASSERT_TRUE(net_test::run_until(
            clock, [&] { return done; }, 600));
        EXPECT_EQ(printer.printed, stalled ? "" : "some");
        if (stalled) {
            EXPECT_EQ(left_pending, EV_CANCEL); // for the job's end to see
        }
    }
}

TEST_F(PrintPump, RefusedWriteEndsThePump) {
    printer.refuse = true;
    pair.send(std::vector<std::string>{"first", "second"});
    std::function<void()> body = [&] { print_pump(&stream, JOB); };
    start(body);
    ASSERT_TRUE(run(50)); // the connection is still open: the refusal ended it
    // A refused call counts as well, so 1 means that the pump wrote nothing after the first
    // refusal.
    EXPECT_EQ(printer.writes, 1);
}

// Both pumps have to return at once and still report 1; job_write is among the missing hooks, so
// calling any of them would crash.
TEST_F(PrintPump, WithoutHooksNothingMoves) {
    print_pump_hooks_set({});
    pair.send("data");
    pair.close_peer();
    int byte = -1;
    std::function<void()> body = [&] {
        EXPECT_EQ(print_pump(&stream, JOB), 1);
        EXPECT_EQ(print_pump_limited(&stream, JOB, 4, &byte), 1);
    };
    start(body);
    ASSERT_TRUE(run());
    EXPECT_EQ(printer.printed, "");
}

TEST_F(PrintPump, PumpWaitTakesPendingSidesOrWaits) {
    // Each row gives the two wait words, the events posted beforehand and the words expected back.
    // The write side becomes ready through either EV_PORT_DATA or EV_SOCKET_WRITABLE. With a read
    // word of -1 a readable event does not count: the wait runs its full time and the word stays
    // -1.
    struct {
        const char* name;
        int32_t read_word;
        int32_t write_word;
        uint32_t pending;
        int ready;
        int32_t read_after;
        int32_t write_after;
    } cases[] = {
        {"read pending", PUMP_INTEREST, PUMP_INTEREST, EV_SOCKET_READABLE, 1,
         PUMP_INTEREST | PUMP_READY, PUMP_INTEREST},
        {"port ready", PUMP_INTEREST, PUMP_INTEREST, EV_PORT_DATA, 1, PUMP_INTEREST,
         PUMP_INTEREST | PUMP_READY},
        {"both", PUMP_INTEREST, PUMP_INTEREST, EV_SOCKET_READABLE | EV_SOCKET_WRITABLE, 2,
         PUMP_INTEREST | PUMP_READY, PUMP_INTEREST | PUMP_READY},
        {"no interest in reading", -1, PUMP_INTEREST, EV_SOCKET_READABLE, 0, -1, PUMP_INTEREST},
        {"nothing", PUMP_INTEREST, PUMP_INTEREST, 0, 0, PUMP_INTEREST, PUMP_INTEREST},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        done = false;
        int ready = -1;
        int32_t read_word = c.read_word;
        int32_t write_word = c.write_word;
        Tick waited = 0;
        wrapper = [&] {
            task_post(task_current(), c.pending);
            Tick before = ticks_now();
            ready = pump_wait(&read_word, &write_word, 20);
            waited = ticks_now() - before;
            // Clears what pump_wait did not take, such as the readable event in the case without
            // interest in reading.
            task_poll_events(0xFFFFFFFF);
            done = true;
        };
        net_test::start_task(&wrapper);
        ASSERT_TRUE(run());
        EXPECT_EQ(ready, c.ready);
        EXPECT_EQ(read_word, c.read_after);
        EXPECT_EQ(write_word, c.write_after);
        // A pending side must be reported without the clock moving at all; otherwise the full 20
        // ticks pass.
        EXPECT_EQ(waited, c.ready == 0 ? 20 : 0);
    }
}

} // namespace

/*
 * Exercises LuvoPort against pseudo-terminals linked at the channels' device paths, with the
 * driver's extra calls answered and logged by a scripted object. Port calls that may wait run as
 * tasks through run(), which plays the main loop: each pass polls the connection manager and the
 * port, runs the ready tasks and moves a manual clock one tick, so timeouts are counted in passes,
 * not real time. The parameters, port table, connection manager and driver hook are global; the
 * fixture therefore sets them before each test and resets them afterwards.
 */
#include "printer/luvo/luvo_port.h"

#include "board/board_path.h"
#include "board/luvo_io.h"
#include "core/param_block.h"
#include "core/params.h"
#include "core/product_params.h"
#include "core/testing/kernel_test_support.h"
#include "net/socket/conn_manager.h"
#include "printer/port/ports.h"
#include "printer/port_kinds/luvo_channel.h"
#include "printer/testing/printer_test_support.h"
#include "printer/testing/pty_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The driver's additions, scripted: the probe answers EBUSY as often as the test says.
class FakeLuvoIo final : public board::LuvoIo {
public:
    int busy_probes = 0; // EBUSY before a probe succeeds; -1: EBUSY for ever
    bool unread_fails = false;
    std::vector<std::string> calls;

    int probe(int fd, bool write_probe) override {
        calls.push_back(write_probe ? "probe write" : "probe read");
        if (busy_probes != 0) {
            // Counts down only from a positive number, so -1 never reaches 0 and refuses for ever.
            // With 3, three calls fail and the fourth goes on to the descriptor check.
            if (busy_probes > 0) --busy_probes;
            errno = EBUSY;
            return -1;
        }
        // F_GETFD fails on a descriptor that is not open, so a probe of an already closed channel
        // is refused too.
        return fcntl(fd, F_GETFD) < 0 ? -1 : 0;
    }
    // Logs path, request in hex and value as one string, so that a test can compare both the
    // limits set and their order among the probes.
    int queue_limit(int, const char* path, unsigned long request, uint32_t value) override {
        char line[96];
        snprintf(line, sizeof line, "limit %s %lx %u", path, request, unsigned(value));
        calls.push_back(line);
        return 0;
    }
    // Reports an empty but working channel (0 bytes) while the descriptor is open; unread_fails
    // turns that into the error link_check() takes for a lost printer.
    int unread(int fd) override {
        if (unread_fails) {
            errno = EIO;
            return -1;
        }
        return fcntl(fd, F_GETFD) < 0 ? -1 : 0;
    }
    int flush(int) override { return 0; }
};

class LuvoPortTest : public ::testing::Test {
protected:
    kernel_test::ManualClock clock;
    FakeLuvoIo io;
    // Indexed by the order of the service list in SetUp: 0 is control, 1 is print.
    std::vector<std::unique_ptr<pty_test::LinkedPty>> channels;
    std::unique_ptr<LuvoPort> port;
    // spawn() gets a bare pointer, so the bodies are kept here: a task still waiting when run()
    // gives up needs its function later.
    std::vector<std::unique_ptr<std::function<void()>>> bodies;

    void SetUp() override {
        ASSERT_FALSE(board::root().empty()) << "the tests need a board root";
        board::luvo_io_set(&io);
        params_defaults_reset();
        product.printer_ports = 1;
        port_kinds[0] = PORT_KIND_LUVO;
        ports_clear();
        conn_manager_init();
        for (const char* service : {"control", "print", "snmp-h2p", "stream"})
            channels.push_back(
                std::make_unique<pty_test::LinkedPty>(std::string("/dev/dot4/luvo/") + service));
        channels[0]->send("!"); // the printer is there
        port = std::make_unique<LuvoPort>(0, 1);
        port_install(0, port.get());
    }
    void TearDown() override {
        // The port closes its descriptors while the terminals and the driver hook still exist;
        // only then are those taken away.
        port->stop();
        port.reset();
        channels.clear();
        board::luvo_io_set(nullptr);
        ports_clear();
        conn_manager_init();
        product = ProductParams{};
        params_defaults_reset();
    }

    pty_test::LinkedPty& print_line() { return *channels[1]; }

    // Runs the function as a task, with main-loop passes (the connection manager's poll,
    // the port's poll, the tasks), moving the clock a tick a pass, until it ended or the
    // ticks ran out. True when it ended.
    bool run(std::function<void()> function, int32_t ticks = 2000) {
        bool ended = false;
        bodies.push_back(std::make_unique<std::function<void()>>([function, &ended] {
            function();
            ended = true;
        }));
        int task = printer_test::spawn(bodies.back().get());
        EXPECT_GE(task, 0);
        // When the ticks run out the task simply stays where it waits, so a test can inspect the
        // port in the middle of a wait and continue with pass().
        for (int32_t n = 0; n < ticks && !ended; ++n)
            pass();
        return ended;
    }
    // Tasks run after both polls and so see what the polls changed in the same pass; the clock
    // moves last, so a whole pass sees one tick.
    void pass() {
        conn_manager.poll(0);
        port->poll();
        kernel_test::run_ready();
        clock.advance(1);
    }
};

TEST_F(LuvoPortTest, ConnectsOnceTheControlChannelIsReadyAfterEbusy) {
    io.busy_probes = 3;
    // SetUp passed 1 as the port index; the port must ignore it.
    EXPECT_EQ(port->port_index, 0) << "always slot 0";
    ASSERT_TRUE(run([&] { port->start(); }));
    EXPECT_TRUE(port->connected);
    EXPECT_GE(port->control_ch.fd, 0);
    EXPECT_EQ(io.calls[0], "probe read");
    EXPECT_EQ(io.calls.size(), 5u) << "three refusals, the control probe, then the device ID's "
                                      "SNMP channel";
    EXPECT_EQ(port->link_check(), 1);
    EXPECT_EQ(port->device_id_end, 0) << "no SNMP bridge yet: the device ID stays empty";
    EXPECT_FALSE(conn_manager.in_read(port->control_ch.fd)) << "not watched once open";
}

TEST_F(LuvoPortTest, GivesUpAnOpenThatStaysBusy) {
    io.busy_probes = -1;
    Tick before = ticks_now();
    // The budget of 3000 ticks lies above LUVO_OPEN_TICKS, so it is the port's own limit that ends
    // the wait, between tick 1000 and 1010.
    ASSERT_TRUE(run([&] { port->start(); }, 3000));
    EXPECT_FALSE(port->connected);
    EXPECT_EQ(port->control_ch.fd, -1);
    int32_t waited = ticks_now() - before;
    EXPECT_GE(waited, LUVO_OPEN_TICKS);
    EXPECT_LE(waited, LUVO_OPEN_TICKS + 10);
    EXPECT_EQ(port->link_check(), 1) << "never connected: nothing to lose";
    EXPECT_EQ(port->open_channel(0, LUVO_SELECT_PRINT), -1);
}

TEST_F(LuvoPortTest, OpensChannelsWithTheirModesAndQueueLimits) {
    param_block.dch2p_qlimit = 4096;
    param_block.cch2p_qlimit = 100;
    param_block.ccp2h_qlimit = 0; // left as the driver has it
    ASSERT_TRUE(run([&] { port->start(); }));
    std::vector<int> streams;
    int print = -1, ninth = 0;
    io.calls.clear();
    ASSERT_TRUE(run([&] {
        print = port->open_channel(0, LUVO_SELECT_PRINT);
        for (int n = 0; n < LUVO_STREAMS; ++n)
            streams.push_back(port->open_channel(0, LUVO_SELECT_STREAM));
        ninth = port->open_channel(0, LUVO_SELECT_STREAM);
    }));
    ASSERT_GE(print, 0);
    EXPECT_EQ(print, port->print_ch.fd);
    EXPECT_EQ(fcntl(print, F_GETFL) & O_ACCMODE, O_RDWR);
    EXPECT_TRUE(luvo_print_channel.open);
    for (int fd : streams)
        EXPECT_GE(fd, 0);
    EXPECT_EQ(ninth, -1) << "eight streams at most";
    // An open logs its probe and then one limit: print fills entries 0 and 1, the first stream 2
    // and 3. A call for the zero ccp2h_qlimit would shift these positions.
    EXPECT_EQ(io.calls[1], "limit /dev/dot4/luvo/print 40044409 4096");
    EXPECT_EQ(io.calls[3], "limit /dev/dot4/luvo/stream 40044405 100");
    EXPECT_EQ(
        std::count(io.calls.begin(), io.calls.end(), "limit /dev/dot4/luvo/stream 40044405 100"),
        LUVO_STREAMS);
    EXPECT_EQ(port->channel_socket(print), &port->print_ch);
    port->close_channel(print);
    EXPECT_FALSE(luvo_print_channel.open);

    // The mode decides the access when the channel is opened, which is why the print channel was
    // closed first. Selector 0 reaches the same channel as LUVO_SELECT_PRINT.
    param_block.pp[0].port_mode = 1;
    io.calls.clear();
    ASSERT_TRUE(run([&] { print = port->open_channel(0, 0); }));
    EXPECT_EQ(fcntl(print, F_GETFL) & O_ACCMODE, O_WRONLY) << "unidirectional: write only";
    EXPECT_EQ(io.calls[0], "probe write");
}

TEST_F(LuvoPortTest, CloseDrainsThePrintChannelOrDropsWhatWaitsAtItsLimit) {
    ASSERT_TRUE(run([&] { port->start(); }));
    int print = -1;
    std::string data;
    ASSERT_TRUE(run([&] {
        print = port->open_channel(0, LUVO_SELECT_PRINT);
        ASSERT_GE(print, 0);
        for (int n = 0; n < 3; ++n) {
            DataBlock block = printer_test::heap_block(std::string(100, char('a' + n)));
            // Copied before the write, because a block that was taken belongs to the port, which
            // releases it.
            data.append(reinterpret_cast<const char*>(block.data), size_t(block.length));
            EXPECT_EQ(port->write(print, &block, 0), 1);
        }
        port->close_channel(print); // no limit: drains
    }));
    EXPECT_EQ(port->print_ch.fd, -1);
    std::string printed;
    // The bytes cross the kernel's terminal in real time, which the manual clock does not move,
    // hence up to 200 real waits of a millisecond.
    for (int n = 0; n < 200 && printed.size() < data.size(); ++n) {
        printed += print_line().take();
        usleep(1000);
    }
    EXPECT_EQ(printed, data);

    // A printer that takes nothing: the pty fills, and a close with a limit gives up.
    bool closed = false;
    run(
        [&] {
            print = port->open_channel(0, LUVO_SELECT_PRINT);
            PortQuery query;
            // Limits the drain to 50 ticks. Eight writes of at most 10 ticks each plus the drain
            // make 130, so 500 passes are enough for the close to end by itself.
            query.value = 50;
            port->query(0, QUERY_CLOSE_DRAIN, query);
            // Eight blocks are what the queue holds, so each is taken even if the terminal accepts
            // nothing.
            for (int n = 0; n < 8; ++n) {
                DataBlock block = printer_test::heap_block(std::string(64 * 1024, 'x'));
                EXPECT_EQ(port->write(print, &block, 10), 1);
            }
            port->close_channel(print);
            closed = true;
        },
        500);
    EXPECT_TRUE(closed) << "the limit ends the close";
    EXPECT_LT(print_line().take().size(), size_t(8 * 64 * 1024))
        << "the printer did not take it all";
    EXPECT_EQ(port->queue.count(), 0) << "what waited is dropped";
    EXPECT_EQ(port->print_ch.fd, -1);
    EXPECT_FALSE(luvo_print_channel.open);
}

TEST_F(LuvoPortTest, APrintChannelWriteErrorDropsWhatWaitsAndTellsTheWriter) {
    ASSERT_TRUE(run([&] { port->start(); }));
    int written = -1;
    bool writing = true;
    run([&] {
        int print = port->open_channel(0, LUVO_SELECT_PRINT);
        // Twelve blocks exceed the queue's eight, so the writer must end up waiting; a timeout of
        // 0 waits without limit.
        for (int n = 0; n < 12 && written != 0; ++n) {
            DataBlock block = printer_test::heap_block(std::string(64 * 1024, 'x'));
            written = port->write(print, &block, 0);
            // A refused block still belongs to the caller.
            if (!written) data_block_release(&block);
        }
        writing = false;
    }, 50);
    EXPECT_TRUE(writing) << "a writer waits for room while the printer takes nothing";
    print_line().hang_up(); // the channel fails every write now
    // A few passes let the poll meet the write error, empty the queue and wake the writer, whose
    // pending write then returns 0.
    for (int n = 0; n < 20 && writing; ++n) pass();
    EXPECT_FALSE(writing);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(port->queue.count(), 0);
    EXPECT_EQ(port->print_ch.fd, -1);
    EXPECT_FALSE(luvo_print_channel.open);
    DataBlock block = printer_test::heap_block("late");
    EXPECT_EQ(port->submit_buffer(&block), 0) << "no print channel: nothing is taken";
    data_block_release(&block);
}

TEST_F(LuvoPortTest, ALostControlChannelFailsTheLinkCheckAndStopClosesEverything) {
    ASSERT_TRUE(run([&] { port->start(); }));
    int print = -1;
    ASSERT_TRUE(run([&] { print = port->open_channel(0, LUVO_SELECT_PRINT); }));
    io.unread_fails = true;
    EXPECT_EQ(port->link_check(), 0);
    // link_check() only reports the loss; closing the channels is left to stop(), called here
    // outside a task, where it cannot wait.
    port->stop();
    EXPECT_FALSE(port->connected);
    EXPECT_EQ(port->control_ch.fd, -1);
    EXPECT_EQ(port->print_ch.fd, -1);
    EXPECT_FALSE(luvo_print_channel.open);
}

TEST_F(LuvoPortTest, SnmpWithoutItsChannelAnswersNoSuchName) {
    // The port was not started, so the answer must come before the null arguments are used. 2 is
    // SNMP's noSuchName.
    EXPECT_EQ(port->snmp_get(nullptr, nullptr), 2) << "not connected";
    EXPECT_TRUE(io.calls.empty()) << "no traffic";
    EXPECT_EQ(port->has_snmp_channels(), 1);
    EXPECT_EQ(port->direct_channel_device(), 1);
}

} // namespace

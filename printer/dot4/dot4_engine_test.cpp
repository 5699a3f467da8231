/*
 * Runs a Dot4Engine in one process against a scripted printer on a scripted port, with a
 * hand-moved clock and a cooperative scheduler. Engine calls that wait for the printer run inside
 * tasks started by spawn or run_task, while the test body turns the main loop through run_until
 * until a condition holds. What the printer sends goes through the port to the engine's poll; what
 * the engine sends is collected in printer.seen, which the tests read back. SetUp installs the
 * port before an engine is made, and TearDown checks that the packet and stage pools are full
 * again.
 */
#include "printer/dot4/dot4_engine.h"

#include "core/param_block.h"
#include "core/params.h"
#include "core/product_params.h"
#include "core/testing/kernel_test_support.h"
#include "printer/port/port_daemon.h"
#include "printer/port/ports.h"
#include "printer/port/printer_hooks.h"
#include "printer/testing/dot4_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using dot4_test::be16;
using dot4_test::packet;
using dot4_test::ScriptPort;
using dot4_test::ScriptPrinter;
using dot4_test::transaction;

// Kept outside the fixture because the hook that fills it is a lambda without captures. It
// outlives a test, so SetUp empties it.
std::vector<std::pair<int, int>> edition_switches;

// Members are destroyed in reverse order, so the printer and the engine, which both refer to the
// port, go before it.
class Dot4EngineTest : public ::testing::Test {
protected:
    kernel_test::ManualClock clock;
    ScriptPort port{0, 7};
    ScriptPrinter printer{port};
    std::unique_ptr<Dot4Engine> engine;
    // A task receives only the address of its function, so each one is held on the heap until the
    // fixture goes. Growing the vector moves the pointers, not the functions they point to.
    std::vector<std::unique_ptr<std::function<void()>>> bodies;

    void SetUp() override {
        params_defaults_reset();
        product.printer_ports = 1;
        ports_clear();
        port_install(0, &port);
        PrinterHooks hooks;
        hooks.mib_edition_switch = [](int code, int on) { edition_switches.push_back({code, on}); };
        printer_hooks_set(hooks);
        edition_switches.clear();
        dot4_pool_init();
        // The length 44 is the 43 characters of the string and its terminating null. The MDL field
        // is what the attach test later expects as engine->model.
        port.device_id_set("MFG:hp;MDL:Test;CMD:PJL,PCL;1284.4DL:4d,4e;", 44);
        port.scan_device_id();
    }

    void TearDown() override {
        // The port table holds a pointer to the engine, so it is cleared before the engine is
        // destroyed. The pools are counted last, when the engine can no longer hold a record.
        ports_clear();
        engine.reset();
        printer_hooks_set({});
        EXPECT_EQ(dot4_pool_free(), DOT4_POOL_RECORDS) << "every packet record went back";
        EXPECT_EQ(dot4_stages_free(), DOT4_STAGES) << "every stage went back";
    }

    // One pass of the main loop: the engine's poll (which polls the port), the printer's
    // answers, the timers and one task. The clock moves a tick once nothing is left to do.
    void pass() {
        if (engine) engine->poll();
        printer.serve();
        timers_run(ticks_now());
        // The clock stands still while a task can run or bytes wait to be fed, so a time limit
        // measures idle waiting and not the number of passes. A task that never waits would
        // therefore keep run_until going past its tick limit.
        if (!scheduler_idle())
            scheduler_step();
        else if (port.to_feed.empty())
            clock.advance(1);
    }

    // The condition is tested before the clock, so one that already holds returns true without a
    // pass, and one met by the last pass still counts although the deadline has come.
    bool run_until(const std::function<bool()>& done, int32_t ticks = 5000) {
        Tick end = tick_add(ticks_now(), ticks);
        while (!done()) {
            if (tick_reached(ticks_now(), end)) return false;
            pass();
        }
        return true;
    }

    // Runs the function as a task and the loop until the task has ended.
    int spawn(std::function<void()> function, const char* name = "test") {
        // The function is stored before task_create because the task is handed the address of the
        // stored copy, not of the parameter, which dies when spawn returns.
        bodies.push_back(std::make_unique<std::function<void()>>(std::move(function)));
        return task_create(
            [](intptr_t body, intptr_t) {
                (*reinterpret_cast<std::function<void()>*>(body))();
                // A return in the body, such as the one a failed ASSERT makes, leaves only the
                // function. The task still gets here and ends, so a wait for the Free state is
                // met.
                task_exit();
            },
            2048, reinterpret_cast<intptr_t>(bodies.back().get()), 0, name);
    }
    // For use from the test body only, since it turns the main loop itself. A failed ASSERT here
    // returns from run_task alone; the calling test carries on.
    void run_task(std::function<void()> function, int32_t ticks = 20000) {
        int task = spawn(std::move(function));
        ASSERT_GE(task, 0);
        ASSERT_TRUE(run_until([task] { return task_entry(task)->state == TaskState::Free; }, ticks))
            << "the task did not end";
    }

    // A replaced engine is destroyed only after the new one has been constructed on the same port,
    // so tests that change engines reset the old one first.
    template <typename Engine = Dot4Engine> void make_engine() {
        engine = std::make_unique<Engine>(&port);
        port_set_active(0, engine.get());
    }

    // An engine the test has made beforehand, such as a Dot4EngineD4, is kept. The start runs in a
    // task because it waits for the printer's replies.
    void attach() {
        if (!engine) make_engine();
        run_task([this] { engine->start(); });
        ASSERT_TRUE(engine->connected);
    }

    // The codes of the commands the engine sent, in order.
    std::vector<int> commands() const {
        std::vector<int> codes;
        // Socket 0 carries the commands and their replies; packets from other sockets are channel
        // data and are left out.
        for (const auto& seen : printer.seen)
            if (seen.header.psid == 0) codes.push_back(seen.code());
        return codes;
    }
    int count_of(int code) const {
        int count = 0;
        for (int seen : commands())
            count += seen == code;
        return count;
    }

    // Allocating the block does not stand for filling it: the length is set separately, after the
    // copy. The caller owns the block until a write accepts it.
    DataBlock heap(const std::string& text) {
        DataBlock block;
        data_block_alloc(&block, int32_t(text.size()));
        memcpy(block.data, text.data(), text.size());
        block.length = int32_t(text.size());
        return block;
    }

    // Opens the print channel in a task, writes the data and closes it; the write's result.
    int print(const std::string& data, int32_t timeout = 0) {
        // Stays -1 if the channel could not be opened, which tells that case from a write that
        // answered 0.
        int result = -1;
        run_task(
            [&] {
                int handle = engine->open_channel(HANDLE_WRITE, DOT4_SELECT_PRINT);
                if (handle <= 0) return;
                DataBlock block = heap(data);
                result = engine->write(handle, &block, timeout);
                // A write that answers 1 has taken the block over. After any other answer it still
                // belongs to the caller, and leaving it would leak it.
                if (result != 1) data_block_release(&block);
                engine->close_channel(handle);
            },
            60000);
        return result;
    }
};

TEST_F(Dot4EngineTest, HpPrinterAttachesByNameScanAndKeepsTheManagementChannel) {
    attach();
    EXPECT_EQ(engine->services().print, 2);
    EXPECT_EQ(engine->services().management, 3);
    EXPECT_EQ(engine->services().echo, 6);
    EXPECT_EQ(engine->services().hp_scan, 0);
    std::vector<int> codes = commands();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), DOT4_INIT);
    EXPECT_EQ(printer.seen.front().payload[1], 0x20) << "the revision";
    // An HP printer is asked for the name at each socket number instead of for the socket of a
    // name. Each service gets a fresh scan from socket 1, which stops at the match or after socket
    // 254, so the total below is 265.
    EXPECT_EQ(count_of(DOT4_GET_SOCKET_ID), 0);
    // PRINT at 2, HP-MESSAGE at 3, ECHO at 6, HP-SCAN nowhere: 254 questions.
    EXPECT_EQ(count_of(DOT4_GET_SERVICE_NAME), 2 + 3 + 6 + 254);
    // The print channel is opened once and, on a USB port, closed again; the management
    // channel stays open.
    EXPECT_EQ(count_of(DOT4_OPEN_CHANNEL), 2);
    EXPECT_EQ(count_of(DOT4_CLOSE_CHANNEL), 1);
    EXPECT_EQ(engine->print_channel(), nullptr);
    ASSERT_NE(engine->management_channel(), nullptr);
    // An owner of -1 means that no task holds the channel. It is open on the link all the same, so
    // a task can claim it later without another OpenChannel.
    EXPECT_EQ(engine->management_channel()->owner, -1);
    EXPECT_EQ(engine->transaction_channel()->owner, -1);
    EXPECT_TRUE(port.rx_bypass);
    EXPECT_STREQ(engine->model, "Test");
    EXPECT_EQ(engine->family, FAMILY_HP);
    EXPECT_EQ(engine->kind, PORT_OBJECT_DOT4);
    // One pair, code 1 switched on, is recorded by the attach; the stop below adds the same code
    // with 0.
    EXPECT_EQ(edition_switches, (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(printer.violations, 0);
    // The printer leaves: its groups answer from the device's tables again.
    run_task([this] { engine->stop(); });
    EXPECT_EQ(edition_switches, (std::vector<std::pair<int, int>>{{1, 1}, {1, 0}}));
}

TEST_F(Dot4EngineTest, OtherFamiliesAskForSocketIdsAndTheEpsonEngineSpeaksD4) {
    // The switches differ with the management service found: EPSON-MIB gives code 3, while the
    // cases that offer none expect an empty list.
    struct Case {
        const char* name;
        int family;
        bool d4;
        std::map<std::string, int> services;
        int busy_opens;
        std::vector<std::pair<int, int>> switches;
    } cases[] = {
        {"plain printer", FAMILY_NONE, false, {{"PRINT", 2}, {"ECHO", 6}}, 0, {}},
        {"EPSON D4", FAMILY_EPSON, true, {{"EPSON-DATA", 64}, {"EPSON-MIB", 65}}, 0, {{3, 1}}},
        {"EPSON D4 busy print", FAMILY_EPSON, true, {{"EPSON-DATA", 64}}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port.start_family = port.family = c.family;
        printer.services = c.services;
        printer.d4 = c.d4;
        // busy_opens serves as a flag: when it is not 0 the printer's open result is 4. The attach
        // must still end connected, as attach() asserts.
        printer.open_result = c.busy_opens ? 4 : 0;
        printer.seen.clear();
        edition_switches.clear();
        if (c.d4)
            make_engine<Dot4EngineD4>();
        else
            make_engine();
        attach();
        EXPECT_EQ(count_of(DOT4_GET_SERVICE_NAME), 0);
        EXPECT_GE(count_of(DOT4_GET_SOCKET_ID), 3);
        EXPECT_EQ(printer.seen.front().payload[1], c.d4 ? 0x10 : 0x20);
        for (const auto& seen : printer.seen)
            if (seen.header.psid == 0 && seen.code() == DOT4_OPEN_CHANNEL) {
                // The command starts with three single bytes: code and two sockets. Two-byte
                // fields follow, four of them in D4 (3 + 8 = 11) and three otherwise (3 + 6 = 9).
                EXPECT_EQ(seen.payload.size(), c.d4 ? 11u : 9u);
            }
        EXPECT_EQ(edition_switches, c.switches);
        // Stopped in a task while the engine still exists, then destroyed, then the port is
        // started again, so the next case finds a running port without an engine.
        run_task([this] { engine->stop(); });
        engine.reset();
        port.start();
    }
}

TEST_F(Dot4EngineTest, FailedAttachLeavesThePortPlainAndDoesNotWaitForASilentPrinter) {
    // Each setup breaks the attach at a different stage. A packet size of 6 is just the header,
    // which leaves no room for data, and is only noticed after the services have been looked up,
    // hence the wide limit of 1000.
    struct Case {
        const char* name;
        std::function<void(ScriptPrinter&)> setup;
        int most_commands; // the attach gives up quickly
    } cases[] = {
        {"no Init reply", [](ScriptPrinter& p) { p.silent = true; }, 1},
        {"no answer to a name", [](ScriptPrinter& p) { p.silent_names = true; }, 2},
        {"no print service",
         [](ScriptPrinter& p) {
             p.services = {{"ECHO", 6}};
         },
         1000},
        {"packet size without payload", [](ScriptPrinter& p) { p.packet_size = 6; }, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new script drops the previous case's silence, services and command count. It has to
        // come before setup, which would otherwise be overwritten.
        printer = ScriptPrinter(port);
        c.setup(printer);
        make_engine();
        int starts = port.starts, stops = port.stops;
        run_task([this] { engine->start(); });
        EXPECT_FALSE(engine->connected);
        // A failed attach lets go of the real port: the engine is left on the dummy port while the
        // real one is stopped and started once.
        EXPECT_EQ(engine->lower, port_dummy());
        EXPECT_EQ(port.stops, stops + 1) << "the port is restarted as a plain port";
        EXPECT_EQ(port.starts, starts + 1);
        EXPECT_FALSE(port.rx_bypass);
        EXPECT_EQ(engine->channels_in_use(), 0);
        EXPECT_LE(printer.commands, c.most_commands);
        engine.reset();
    }
}

TEST_F(Dot4EngineTest, ReplyTooShortForItsFieldsFailsTheCommand) {
    attach();
    int result = 0;
    int task =
        spawn([&] { result = engine->cmd_credit_request(engine->transaction_channel(), 3); });
    ASSERT_TRUE(run_until([&] { return printer.commands > 0 && port.packets.empty(); }));
    printer.silent = true; // answer by hand: a CreditRequest reply without its credit field
    // A full reply is code, result, two sockets and a two-byte credit, 6 bytes in all; this one
    // ends after 4. The command then answers 0, as if no credit had come, and the link stays up.
    printer.send(transaction(std::string{char(0x84), 0, 0, 0}));
    ASSERT_TRUE(run_until([&] { return task_entry(task)->state == TaskState::Free; }));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(engine->connected);
}

TEST_F(Dot4EngineTest, WritesGoOutInPacketsWithinTheCreditTheyGot) {
    attach();
    // Set after the attach, so the small credits apply only to the print channel. 10000 bytes at
    // no more than 1024 a packet need at least 10 packets, so one credit from the open and two
    // from a request cannot cover them without asking again and again.
    printer.open_credit = 1;
    printer.request_credit = 2;
    std::string data(10000, '\0');
    // i * 7 alone repeats every 256 bytes, so blocks of 1024 would all look alike. The i / 300
    // term shifts them: byte 0 is 0 and byte 1024 is 7168 + 3, stored as 3. A lost, repeated or
    // swapped packet thus shows in the comparison.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + i / 300);
    EXPECT_EQ(print(data), 1);
    EXPECT_EQ(printer.data[2], data);
    EXPECT_EQ(printer.violations, 0);
    EXPECT_GE(printer.credit_requests, 4);
    for (const auto& seen : printer.seen)
        if (seen.header.psid != 0) {
            EXPECT_LE(seen.payload.size(), 1024u);
        }
    // The print channel ends with a Credit of 0 (after the data) and a CloseChannel.
    std::vector<int> codes = commands();
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes[codes.size() - 2], DOT4_CREDIT);
    EXPECT_EQ(codes.back(), DOT4_CLOSE_CHANNEL);
}

TEST_F(Dot4EngineTest, PrinterWithoutCreditMakesALimitedWriteGiveUpAndAnOpenOneWait) {
    attach();
    printer.open_credit = 0;
    printer.request_credit = 0;
    Tick before = ticks_now();
    // With a limit of 500 ticks the write gives up with 0, and print() releases the block the
    // engine did not take.
    EXPECT_EQ(print("withheld", 500), 0);
    EXPECT_GE(int32_t(ticks_now() - before), 500);
    EXPECT_GE(printer.credit_requests, 2);
    EXPECT_EQ(printer.data[2], "");

    // Without a limit the write keeps asking and listening until credit comes.
    int result = -1;
    int task = spawn([&] {
        int handle = engine->open_channel(HANDLE_WRITE, DOT4_SELECT_PRINT);
        DataBlock block = heap("at last");
        result = engine->write(handle, &block, 0);
        engine->close_channel(handle);
    });
    // Here the timeout is the expected outcome: after 2000 ticks the write, which has a limit of
    // 0, must still be waiting.
    ASSERT_FALSE(run_until([&] { return result != -1; }, 2000));
    int asked = printer.credit_requests;
    EXPECT_GE(asked, printer.credit_requests - 20);
    // The printer grants credit with a Credit command of its own.
    int psid = 0;
    for (const auto& seen : printer.seen)
        if (seen.header.psid == 0 && seen.code() == DOT4_OPEN_CHANNEL)
            psid = uint8_t(seen.payload[1]);
    // The script keeps its own count of credits for socket 2. It is raised by hand to match the
    // one credit that the command below grants.
    printer.credit[2] += 1;
    printer.send(transaction(std::string{DOT4_CREDIT, char(psid), 2} + be16(1)));
    ASSERT_TRUE(run_until([&] { return task_entry(task)->state == TaskState::Free; }));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(printer.data[2], "at last");
    EXPECT_EQ(printer.violations, 0);
}

TEST_F(Dot4EngineTest, WriteThatCannotReachThePrinterAnswersZero) {
    attach();
    // A refused write must answer 0 and leave the block with the caller, which is why each case
    // releases it.
    struct Case {
        const char* name;
        std::function<int(int handle)> write;
    } cases[] = {
        {"engine offline",
         [this](int handle) {
             engine->connected = 0;
             DataBlock block = heap("x");
             int result = engine->write(handle, &block, 0);
             data_block_release(&block);
             // Put back before returning, because the task goes on to close the channel and the
             // next case uses the same link.
             engine->connected = 1;
             return result;
         }},
        {"another task's channel",
         [this](int handle) {
             int result = -1;
             run_task([&] {
                 DataBlock block = heap("x");
                 result = engine->write(handle, &block, 0);
                 data_block_release(&block);
             });
             return result;
         }},
        {"a closed channel",
         [this](int handle) {
             engine->close_channel(handle);
             DataBlock block = heap("x");
             int result = engine->write(handle, &block, 0);
             data_block_release(&block);
             return result;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int result = -1;
        int task = spawn([&] {
            int handle = engine->open_channel(HANDLE_WRITE, DOT4_SELECT_PRINT);
            ASSERT_GT(handle, 0);
            // A nested task cannot run from here: the foreign case writes from this one.
            if (std::string(c.name) == "another task's channel") {
                // Ownership is checked against the running task, so moving the owner by one makes
                // this task a stranger to its own channel. The old owner is restored so that the
                // close below is accepted.
                int owner = engine->print_channel()->owner;
                engine->print_channel()->owner = owner + 1;
                DataBlock block = heap("x");
                result = engine->write(handle, &block, 0);
                data_block_release(&block);
                engine->print_channel()->owner = owner;
            } else {
                result = c.write(handle);
            }
            // In the closed-channel case this is the second close of the same handle, which the
            // engine has to bear without harm to the link.
            engine->close_channel(handle);
        });
        ASSERT_TRUE(run_until([&] { return task_entry(task)->state == TaskState::Free; }));
        EXPECT_EQ(result, 0);
    }
    EXPECT_EQ(printer.data[2], "");
}

TEST_F(Dot4EngineTest, MalformedPacketsTakeTheLinkDownAtOnce) {
    // Lengths include the 6-byte header. A stated length of 3 is less than the header itself, and
    // a transaction with 65 bytes of payload makes 71, one above the limit of 70.
    struct Case {
        const char* name;
        std::string bytes;
        int error;
        // Checked apart from the engine's own link error: both cases that send an Error packet put
        // 0x84 in it, while link_error() gives a different constant for each. An empty string
        // means that no Error packet may be sent.
        std::string error_packet; // the Error packet the printer gets, if any
    } cases[] = {
        {"header length 3", packet(0, 0, 0, "").substr(0, 2) + be16(3) + std::string(2, '\0'),
         DOT4_ERROR_MALFORMED, ""},
        {"transaction without a code", transaction(""), DOT4_ERROR_MALFORMED, ""},
        {"packet beyond the ring", std::string{9, 9} + be16(8192 + 7) + std::string(2, '\0'),
         DOT4_ERROR_MALFORMED, ""},
        {"transaction longer than 70", transaction(std::string(65, '\x03')), DOT4_ERROR_MALFORMED,
         ""},
        {"data for an unknown socket pair", packet(9, 9, 0, "lost"), DOT4_ERROR_MALFORMED,
         std::string{DOT4_ERROR, 9, 9, char(0x84)}},
        {"an Error from the printer", transaction(std::string{DOT4_ERROR, 0, 0, char(0x8C)}), 0x8C,
         ""},
        {"a reply no command waits for", transaction(std::string{char(0x86), 0}),
         DOT4_ERROR_NO_CHANNEL, std::string{DOT4_ERROR, 0, 0, char(0x84)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.reset();
        // The last case can leave bytes unread. They are dropped before the port and a fresh
        // script start, or the new engine would read them as the start of its own link.
        port.to_feed.clear();
        port.start();
        printer = ScriptPrinter(port);
        attach();
        printer.seen.clear();
        printer.send(c.bytes);
        ASSERT_TRUE(run_until([&] { return !engine->connected; }, 200));
        EXPECT_EQ(engine->link_error(), c.error);
        bool sent = false;
        for (const auto& seen : printer.seen)
            if (seen.header.psid == 0 && seen.code() == DOT4_ERROR) {
                sent = true;
                EXPECT_EQ(seen.header.credit, 0);
                EXPECT_EQ(seen.payload, c.error_packet);
            }
        EXPECT_EQ(sent, !c.error_packet.empty());
        // May be called outside a task, since an offline engine answers without sending a
        // keep-alive and so has nothing to wait for.
        EXPECT_FALSE(engine->link_check()) << "the port daemon detaches it next";
        run_task([this] { engine->stop(); });
    }
}

TEST_F(Dot4EngineTest, PrinterCommandsAreAnsweredInThePoll) {
    attach();
    // The cases share one link and their order matters: the first credit request takes the one
    // buffer given at the open, so the same request right after it gets 0. An answer carries the
    // command's code plus 0x80, then the result.
    struct Case {
        const char* name;
        std::string command;
        std::string answer;
    } cases[] = {
        {"Init is never accepted", std::string{DOT4_INIT, 0x20}, std::string{char(0x80), 1, 0x20}},
        {"socket 0 cannot be closed", std::string{DOT4_CLOSE_CHANNEL, 0, 0},
         std::string{char(0x82), 3, 0, 0}},
        {"no task waits on socket 9",
         std::string{DOT4_OPEN_CHANNEL, 9, 40} + be16(512) + be16(512) + be16(0) + be16(0),
         std::string{char(0x81), 9, 9, 40} + std::string(8, '\0')},
        {"credit asked: the buffer given at the open",
         std::string{DOT4_CREDIT_REQUEST, char(engine->management_channel()->psid), 3} + be16(1),
         std::string{char(0x84), 0, char(engine->management_channel()->psid), 3} + be16(1)},
        {"credit asked again: nothing owed",
         std::string{DOT4_CREDIT_REQUEST, char(engine->management_channel()->psid), 3} + be16(1),
         std::string{char(0x84), 0, char(engine->management_channel()->psid), 3} + be16(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        printer.seen.clear();
        printer.send(transaction(c.command));
        ASSERT_TRUE(run_until([&] { return !printer.seen.empty(); }, 100));
        EXPECT_EQ(printer.seen.front().payload, c.answer);
        EXPECT_TRUE(engine->connected);
    }
    // The request that got 0 is remembered as a grant still due to the printer.
    EXPECT_EQ(engine->management_channel()->grant_due, 1) << "a request with nothing owed";
}

TEST_F(Dot4EngineTest, ExitFromThePrinterTakesTheEngineOfflineAndWakesThePortDaemon) {
    attach();
    int portd = spawn([] { task_wait(EV_STOP | EV_TIMEOUT, 10000); }, "portd");
    // One pass lets the new task reach its wait before Exit arrives.
    pass();
    printer.seen.clear();
    printer.send(transaction(std::string{DOT4_EXIT}));
    ASSERT_TRUE(run_until([&] { return !engine->connected; }, 100));
    EXPECT_EQ(printer.seen.front().payload, std::string({char(0x88), 0}));
    EXPECT_EQ(port.dot4_active, 1);
    (void)portd;
}

TEST_F(Dot4EngineTest, ChannelTheprinterOpensTowardsSocketSevenIsEchoed) {
    attach();
    printer.seen.clear();
    // The open carries two zero fields at its end and so brings the engine no credit to send with;
    // that comes later, in the header of the data packet.
    printer.send(transaction(std::string{DOT4_OPEN_CHANNEL, 7, 41} + be16(300) + be16(300) +
                             be16(0) + be16(0)));
    ASSERT_TRUE(run_until([&] { return !printer.seen.empty(); }, 100));
    EXPECT_EQ(printer.seen.front().payload.substr(0, 4), std::string({char(0x81), 0, 7, 41}));
    EXPECT_GE(task_find("dot4echo"), 0);
    // The echo task grants a credit once it has its channel.
    ASSERT_TRUE(run_until([&] { return count_of(DOT4_CREDIT) > 0; }, 100));
    printer.send(packet(7, 41, 1, "hello"));
    // Matches the credit of 1 in the packet header above. The echo needs it to send "hello" back,
    // and the script counts the same credit on its side.
    printer.credit[41] = 1;
    ASSERT_TRUE(run_until([&] { return printer.data[41] == "hello"; }, 200));
    // The printer closes the channel: the echo task ends.
    printer.send(transaction(std::string{DOT4_CLOSE_CHANNEL, 7, 41}));
    ASSERT_TRUE(run_until([&] { return task_find("dot4echo") < 0; }, 500));
    EXPECT_EQ(printer.violations, 0);
}

TEST_F(Dot4EngineTest, PrintChannelDataReachesTheBackChannelWhileAJobOwnsIt) {
    attach();
    int handle = 0;
    bool done = false;
    std::string heard;
    int task = spawn([&] {
        handle = engine->open_channel(HANDLE_WRITE, DOT4_SELECT_PRINT);
        while (!done) {
            // Waits at most 10 ticks at a time, so the task also notices done when no data
            // arrives.
            task_wait(EV_SOCKET_READABLE, 10);
            DataBlock block;
            while (engine->backchannel_take(&block)) {
                heard.append(reinterpret_cast<char*>(block.data), size_t(block.length));
                // Giving the buffer back is what makes a credit due to the printer; the Credit
                // command awaited below follows from it.
                engine->backchannel_release(&block);
            }
        }
        engine->close_channel(handle);
    });
    ASSERT_TRUE(run_until([&] { return handle > 0; }));
    int psid = engine->print_channel()->psid;
    printer.send(packet(psid, 2, 0, "@PJL USTATUS JOB\r\n\f"));
    // The text is 16 characters and three control characters, 19 bytes, so nothing may be cut or
    // added at the line end.
    ASSERT_TRUE(run_until([&] { return heard.size() == 19; }, 200));
    EXPECT_EQ(heard, "@PJL USTATUS JOB\r\n\f");
    // Its one receive buffer came back: the owed credit goes to the printer.
    ASSERT_TRUE(run_until([&] { return count_of(DOT4_CREDIT) > 0; }, 200));
    done = true;
    ASSERT_TRUE(run_until([&] { return task_entry(task)->state == TaskState::Free; }));
}

TEST_F(Dot4EngineTest, TakingTheLastBufferGrantsCreditAndAGrantWithoutReplyEndsTheLink) {
    // Added before the attach, so that the script knows socket 9 when the task opens it by number.
    printer.services["NINE"] = 9;
    attach();
    int handle = 0;
    std::string got;
    bool stop = false;
    int task = spawn([&] {
        handle = engine->open_channel(HANDLE_WRITE | HANDLE_READ, 9);
        uint8_t bytes[16];
        while (!stop) {
            // A read that finds nothing within 5 ticks gives 0 and the loop goes round; a negative
            // count means the channel is gone and ends the task.
            int count = engine->read(handle, bytes, sizeof bytes, 5);
            if (count < 0) break;
            got.append(reinterpret_cast<char*>(bytes), size_t(count));
        }
    });
    ASSERT_TRUE(run_until([&] { return handle != 0; }));
    ASSERT_GT(handle, 0);
    int psid = engine->channel_of_handle(handle)->psid;
    printer.seen.clear();
    printer.send(packet(psid, 9, 0, "data"));
    ASSERT_TRUE(run_until([&] { return got == "data" && count_of(DOT4_CREDIT) == 1; }, 100));
    // The buffer given at the open and the one the read gave back.
    EXPECT_EQ(printer.seen[0].payload, std::string({DOT4_CREDIT, char(psid), 9}) + be16(2));

    // The next packet takes the last buffer again; this time the printer stays silent.
    printer.silent = true;
    // The count of Credit commands has run since seen was cleared, so 2 below means one for "data"
    // and one for "more".
    printer.send(packet(psid, 9, 0, "more"));
    ASSERT_TRUE(run_until([&] { return count_of(DOT4_CREDIT) == 2; }, 100));
    Tick granted = ticks_now();
    ASSERT_TRUE(run_until([&] { return !engine->connected; }, 1200));
    EXPECT_EQ(engine->link_error(), DOT4_ERROR_GRANT_LOST);
    // The link must not fall before the grant has had its full time limit to be answered.
    EXPECT_GT(int32_t(ticks_now() - granted), DOT4_COMMAND_TIMEOUT);
    stop = true;
    run_task([this] { engine->stop(); });
    ASSERT_TRUE(run_until([&] { return task_entry(task)->state == TaskState::Free; }));
}

TEST_F(Dot4EngineTest, SecondTaskCannotOpenThePrintChannelWhileTheFirstHoldsIt) {
    attach();
    int first = 0, second = 0;
    bool release = false;
    int holder = spawn([&] {
        first = engine->open_channel(HANDLE_WRITE, DOT4_SELECT_PRINT);
        while (!release)
            task_wait(0, 5);
        engine->close_channel(first);
    });
    // Waits for any result, also a failed -1, so that a refused open is reported by the check
    // below and not as a timeout.
    ASSERT_TRUE(run_until([&] { return first != 0; }));
    run_task([&] { second = engine->open_channel(HANDLE_WRITE, DOT4_SELECT_PRINT); });
    EXPECT_GT(first, 0);
    EXPECT_EQ(second, -1);
    release = true;
    ASSERT_TRUE(run_until([&] { return task_entry(holder)->state == TaskState::Free; }));
}

TEST_F(Dot4EngineTest, KeepAliveIsACreditOnSocketZeroAndItsFailureStays) {
    attach();
    printer.seen.clear();
    int up = -1;
    run_task([&] { up = engine->link_check(); });
    EXPECT_EQ(up, 1);
    ASSERT_EQ(printer.seen.size(), 1u);
    // The code, sockets 0 and 0, and a two-byte credit of 0: the command gives nothing away but
    // still calls for a reply.
    EXPECT_EQ(printer.seen[0].payload, std::string({DOT4_CREDIT, 0, 0, 0, 0}));
    printer.silent = true;
    run_task([&] { up = engine->link_check(); });
    EXPECT_EQ(up, 0);
    // Counted after the failed keep-alive, so the later comparison covers only the third check.
    size_t asked = printer.seen.size();
    run_task([&] { up = engine->link_check(); });
    EXPECT_EQ(up, 0);
    EXPECT_EQ(printer.seen.size(), asked) << "no second keep-alive once offline";
}

// Tasks that run command exchanges at once take the link in turns: each exchange gets its
// own reply, none times out while the ones before it are answered, and the link stays up.
// The printer answers each command only after most of a command's time limit, so the
// exchanges overlap and the last in line waits longer than one time limit for its turn.
using Exchange = bool (*)(Dot4Engine&);

bool keep_alive(Dot4Engine& engine) {
    return engine.link_check() == 1;
}

// Asks for the name at socket 2, where the script has PRINT. The buffer holds 40 characters and a
// null.
bool service_name(Dot4Engine& engine) {
    char name[41] = "";
    PortQuery query;
    query.value = 2;
    query.text = name;
    query.capacity = sizeof name;
    return engine.query(0, QUERY_SERVICE_NAME, query) == 0 && std::string(name) == "PRINT";
}

// A status query's exchange on the printer's management channel: credit asked for it, then
// credit given back on it.
bool management(Dot4Engine& engine) {
    int handle = engine.open_channel(HANDLE_READ | HANDLE_WRITE, DOT4_SELECT_MANAGEMENT);
    Dot4Channel* channel = engine.channel_of_handle(handle);
    // The && order guards the calls: no command is sent without a channel, and credit is given
    // back only after exactly 1 was granted.
    bool done =
        channel && engine.cmd_credit_request(channel, 1) == 1 && engine.cmd_credit(channel, 0);
    if (handle > 0) engine.close_channel(handle);
    return done;
}

// The text also becomes the suffix of the test name, so it may hold only letters, digits and
// underscores.
struct Turns {
    const char* what;
    std::vector<Exchange> exchanges;
};

// GoogleTest finds this by the argument's type and prints the text where it would otherwise dump
// the bytes of the struct.
void PrintTo(const Turns& turns, std::ostream* out) {
    *out << turns.what;
}

class Dot4EngineTurns : public Dot4EngineTest, public ::testing::WithParamInterface<Turns> {};

TEST_P(Dot4EngineTurns, ExchangesOfSeveralTasksTakeTheLinkInTurns) {
    const std::vector<Exchange>& exchanges = GetParam().exchanges;
    attach();
    // Set after the attach, which would otherwise be slowed too. At 3/5 of the limit a single
    // reply is in time, but two in a row take 6/5, so a task whose clock started while it was
    // still queueing would time out.
    printer.delay = engine->command_timeout * 3 / 5;
    std::vector<int> results(exchanges.size(), -1);
    std::vector<int> tasks;
    for (size_t n = 0; n < exchanges.size(); ++n) {
        Exchange exchange = exchanges[n];
        // The exchange and index are copied, as they change with the loop. The results are shared
        // by reference and were sized beforehand, so their places do not move.
        tasks.push_back(spawn([this, exchange, &results, n] {
            results[n] = exchange(*engine) ? 1 : 0;
        }));
    }
    ASSERT_TRUE(run_until(
        [&] {
            for (int task : tasks)
                if (task_entry(task)->state != TaskState::Free) return false;
            return true;
        },
        20000));
    printer.delay = 0;
    // A slot still at -1 or 0 shows which exchange failed or never finished.
    EXPECT_EQ(results, std::vector<int>(exchanges.size(), 1));
    EXPECT_TRUE(engine->connected);
    EXPECT_EQ(engine->link_error(), 0);
    int up = -1;
    run_task([&] { up = engine->link_check(); });
    EXPECT_EQ(up, 1) << "the link still answers";
}

INSTANTIATE_TEST_SUITE_P(
    Exchanges, Dot4EngineTurns,
    ::testing::Values(Turns{"TwoKeepAlives", {keep_alive, keep_alive}},
                      Turns{"KeepAliveBesideServiceName", {service_name, keep_alive}},
                      Turns{"KeepAliveBesideStatusQuery", {management, keep_alive}},
                      Turns{"ThreeInLine", {keep_alive, management, keep_alive}}),
    [](const ::testing::TestParamInfo<Turns>& info) { return std::string(info.param.what); });

TEST_F(Dot4EngineTest, StopClosesTheKeptChannelsSendsExitAndCancelsTheOwners) {
    attach();
    bool cancelled = false;
    int handle = 0;
    int reader = spawn([&] {
        handle = engine->open_channel(HANDLE_WRITE | HANDLE_READ, DOT4_SELECT_ECHO);
        uint8_t byte;
        // The read has no time limit, so only the stop can end it, and it must do so with -1 and
        // not with a count.
        cancelled = engine->read(handle, &byte, 1, 0) == -1;
    });
    ASSERT_TRUE(run_until([&] { return handle > 0; }));
    printer.seen.clear();
    run_task([this] { engine->stop(); });
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(task_entry(reader)->state, TaskState::Free);
    // The reader's own echo channel gets no CloseChannel; only the kept management channel, socket
    // 3, is closed before Exit.
    EXPECT_EQ(commands(), (std::vector<int>{DOT4_CLOSE_CHANNEL, DOT4_EXIT}));
    EXPECT_EQ(printer.seen[0].payload[2], 3) << "the management channel";
    EXPECT_EQ(engine->channels_in_use(), 0);
    EXPECT_EQ(engine->lower, port_dummy());
    EXPECT_EQ(port.stops, 1);
}

TEST_F(Dot4EngineTest, QueryTwentyNamesTheServiceAtASocket) {
    attach();
    char name[41] = "";
    // Both start at 9, a value neither answer uses, so a query that was never made cannot pass.
    int found = 9, missing = 9;
    run_task([&] {
        PortQuery query;
        query.value = 3;
        query.text = name;
        query.capacity = sizeof name;
        found = engine->query(0, QUERY_SERVICE_NAME, query);
        query.value = 99;
        missing = engine->query(0, QUERY_SERVICE_NAME, query);
    });
    EXPECT_EQ(found, 0);
    EXPECT_STREQ(name, "HP-MESSAGE");
    EXPECT_EQ(missing, -1);
}

TEST_F(Dot4EngineTest, GetSocketIdAsksWithFortyCharactersAtMost) {
    attach();
    printer.seen.clear();
    run_task([&] {
        engine->cmd_get_socket_id(engine->transaction_channel(), std::string(60, 'N').c_str());
    });
    // One command only: the 60 characters are cut to 40 and not spread over a second question,
    // which makes a payload of 41 bytes with the code.
    ASSERT_EQ(printer.seen.size(), 1u);
    EXPECT_EQ(printer.seen[0].payload, std::string(1, DOT4_GET_SOCKET_ID) + std::string(40, 'N'));
}

} // namespace

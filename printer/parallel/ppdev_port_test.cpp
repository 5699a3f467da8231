/*
 * Drives a parallel port object against a fake ppdev device and a hand-moved clock. A test scripts
 * the fake (ID replies, status lines, write errors, reverse data), brings the port up with
 * started(), and compares the port's fields with the calls and bytes the fake recorded. Operations
 * that may wait go through run(), which puts them in a task and lets the clock move; poll() and
 * the simple queries are called directly. Product parameters, port kinds and edition flags are
 * globals, so the fixture resets them on both sides of a test.
 */
#include "printer/parallel/ppdev_port.h"

#include "core/param_block.h"
#include "core/params.h"
#include "core/product_params.h"
#include "core/testing/kernel_test_support.h"
#include "printer/port/ports.h"
#include "printer/testing/ppdev_test_support.h"
#include "printer/testing/printer_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using ppdev_test::FakePpdevIo;

// The replies built from this text announce ID.size() + 2, because an IEEE 1284 device ID length
// counts its own two bytes.
const std::string ID = "MFG:hp;MDL:LaserJet 4;CMD:PJL,PCL;";

class PpdevPortTest : public ::testing::Test {
protected:
    kernel_test::ManualClock clock;
    FakePpdevIo io;
    // Must stay below io, whose address it takes. Members are destroyed in reverse order, so this
    // one also goes before the fake does.
    ppdev_test::Installed installed{&io};
    std::unique_ptr<Ieee1284_Ppdev> port;
    // A spawned task gets a bare pointer to its function and may still be waiting when run()
    // returns. Holding each function by unique_ptr keeps that address valid while the vector
    // grows.
    std::vector<std::unique_ptr<std::function<void()>>> bodies;

    void SetUp() override {
        params_defaults_reset();
        product.printer_ports = 1;
        port_kinds[0] = PORT_KIND_PARALLEL;
        ports_clear();
        edition_flags[EDITION_LABEL_FAMILY] = 0;
    }
    void TearDown() override {
        // Stopped before it is freed; a test may have stopped it already, so a second stop() has
        // to be harmless here.
        if (port) port->stop();
        port.reset();
        ports_clear();
        product = ProductParams{};
        edition_flags[EDITION_LABEL_FAMILY] = 0;
        params_defaults_reset();
    }

    // The port, made and started as the factory and the port daemon do.
    Ieee1284_Ppdev& started() {
        // The assignment frees the port of an earlier case, so the loops call stop() on that one
        // before coming back here. The fixture keeps ownership; port_install gets only the raw
        // pointer.
        port = std::make_unique<Ieee1284_Ppdev>(0, 0);
        port_install(0, port.get());
        run([&] { port->start(); });
        return *port;
    }

    // Runs a function in a task and moves the clock on by 200. The function need not have finished
    // by then: one that waits goes on in later clock runs, so locals it captures by reference must
    // live until it ends.
    void run(std::function<void()> function) {
        bodies.push_back(std::make_unique<std::function<void()>>(std::move(function)));
        int task = printer_test::spawn(bodies.back().get());
        ASSERT_GE(task, 0);
        kernel_test::run_for(clock, 200);
    }

    uint32_t status_word() {
        // Preset to a value no test expects, so a query that returns 0 without storing a word
        // shows up as a mismatch.
        uint32_t word = 0xFFFF;
        PortQuery query;
        query.out = &word;
        EXPECT_EQ(port->query(0, QUERY_STATUS_WORD, query), 0);
        return word;
    }

    // A block of the text handed to the port as a job's write does.
    void queue_text(const std::string& text) {
        DataBlock block = printer_test::heap_block(text);
        // 1 means the port has taken the block. On 0 it stays with the caller, who must release
        // it, as the ninth block in the queue test shows.
        EXPECT_EQ(port->submit_buffer(&block), 1);
    }
};

TEST_F(PpdevPortTest, OpensClaimsAndSetsTheTimeOut) {
    io.id_reads = {FakePpdevIo::id_reply(int(ID.size()) + 2, ID)};
    Ieee1284_Ppdev& lpt = started();
    EXPECT_EQ(io.opens, 1);
    // An ASSERT, not an EXPECT: the comparison below takes begin() + 4, which would run past the
    // end of a shorter list.
    ASSERT_GE(io.calls.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(io.calls.begin(), io.calls.begin() + 4),
              (std::vector<std::string>{"claim", "settime 20000", "release", "claim"}));
    EXPECT_STREQ(lpt.name, "lpt");
    EXPECT_EQ(lpt.kind, PORT_OBJECT_PARALLEL);
    EXPECT_TRUE(lpt.connected);
    EXPECT_TRUE(lpt.compliant);
    EXPECT_STREQ(lpt.device_id, ID.c_str());
    EXPECT_STREQ(lpt.model, "LaserJet 4");
    EXPECT_EQ(lpt.family, FAMILY_HP);
    EXPECT_EQ(lpt.mode, PPDEV_COMPAT) << "back to compatibility mode after the read";
    EXPECT_EQ(io.mode, IEEE1284_MODE_COMPAT);
    EXPECT_EQ(lpt.link_check(), 1);
}

TEST_F(PpdevPortTest, DeviceIdLengthsThatDoNotMatchTheReadGiveNoId) {
    // 58 characters plus the two length bytes make the 60 that the first case announces; the
    // replacement below swaps four characters for four and keeps that size.
    std::string text(58, 'x');
    text.replace(0, 4, "MFG:");
    // An ID counts only when the announced length fits what arrived. 60 needs 58 characters, so 40
    // are too few; 0 and 1 are less than the length field itself; 65535 is far beyond the 2000
    // delivered; a single byte is not even a whole length.
    struct {
        const char* name;
        std::deque<std::string> reads;
        bool has_id;
    } cases[] = {
        {"60 announced, 58 read", {FakePpdevIo::id_reply(60, text)}, true},
        {"60 announced, 40 read", {FakePpdevIo::id_reply(60, text.substr(0, 40))}, false},
        {"length 0", {FakePpdevIo::id_reply(0, text)}, false},
        {"length 1", {FakePpdevIo::id_reply(1, text)}, false},
        {"length 65535", {FakePpdevIo::id_reply(65535, std::string(2000, 'y'))}, false},
        {"length bytes only", {std::string(1, '\0')}, false},
        {"nothing at all", {}, false},
    };
    for (auto& test : cases) {
        io.id_reads = test.reads;
        // One fake serves the whole table, so the mode is put back to compatibility before the
        // next port opens.
        io.mode = IEEE1284_MODE_COMPAT;
        Ieee1284_Ppdev& lpt = started();
        EXPECT_EQ(lpt.device_id_end > 0, test.has_id) << test.name;
        if (test.has_id) {
            EXPECT_EQ(std::string(lpt.device_id), text) << test.name;
        }
        EXPECT_EQ(bool(lpt.compliant), test.has_id) << test.name;
        EXPECT_TRUE(lpt.connected) << test.name << ": a printer without an ID still prints";
        EXPECT_EQ(lpt.rx_ring.unread(), 0) << test.name;
        lpt.stop();
    }
}

TEST_F(PpdevPortTest, PresenceFromTheStatusLines) {
    // The same byte 0x78 (busy, with nAck, paper-out, select and nFault high) means nothing
    // attached on an ordinary port but a present printer with the label flag set, so the flag has
    // to be set before the port starts.
    struct {
        const char* name;
        bool label_hardware;
        uint8_t lines;
        bool present;
    } cases[] = {
        {"floating lines", false, 0x78, false},
        {"selected and idle", false, 0xD8, true},
        {"out of paper, nAck low", false, 0xB8, true},
        {"label hardware: no select, busy", true, 0x00, false},
        {"label hardware: floating lines", true, 0x78, true},
    };
    for (auto& test : cases) {
        edition_flags[EDITION_LABEL_FAMILY] = test.label_hardware ? 1 : 0;
        io.status = test.lines;
        io.answers_1284 = false;
        Ieee1284_Ppdev& lpt = started();
        EXPECT_EQ(bool(lpt.connected), test.present) << test.name;
        EXPECT_EQ(lpt.link_check(), test.present ? 1 : 0) << test.name;
        lpt.stop();
    }
}

TEST_F(PpdevPortTest, StatusWordFromTheLines) {
    io.answers_1284 = false; // compatibility mode all along
    started();
    // 0xD8 is select, nFault, nAck and not busy. The other rows depart from it: 0xB8 raises
    // paper-out and drops nAck, 0xC8 drops select, 0xD0 drops nFault.
    struct {
        uint8_t lines;
        uint32_t word;
    } cases[] = {{0xD8, 0}, {0xB8, PRT_PAPER_EMPTY}, {0xC8, PRT_NO_SELECT}, {0xD0, PRT_MISC_ERROR}};
    for (auto& test : cases) {
        io.status = test.lines;
        EXPECT_EQ(status_word(), test.word) << std::hex << int(test.lines);
        EXPECT_EQ(port->status_word, test.word);
    }
    port->stop();
    // The fake still shows 0xD0 from the last row, so the answer here comes from the port being
    // stopped and not from the lines.
    EXPECT_EQ(status_word(), PRT_NO_SELECT) << "not connected";
}

TEST_F(PpdevPortTest, EcpChannelAndAddresses) {
    io.id_reads = {FakePpdevIo::id_reply(int(ID.size()) + 2, ID)};
    started();
    int handle = -1, again = -1, address_big = 0, address_two = 0;
    std::vector<std::string> calls;
    run([&] {
        handle = port->open_channel(HANDLE_READ | HANDLE_WRITE, 1);
        PortQuery query;
        // Above the 7-bit limit of 127, so it is refused before the device is touched.
        query.value = 200;
        address_big = port->query(handle, 15, query);
        io.calls.clear();
        query.value = 2;
        address_two = port->query(handle, 15, query);
        // Copied inside the task, right after the query, so that later traffic cannot add to the
        // list.
        calls = io.calls;
    });
    EXPECT_EQ(handle, HANDLE_READ | HANDLE_WRITE | HANDLE_SWITCHED_ECP);
    EXPECT_EQ(port->mode, PPDEV_ECP);
    EXPECT_EQ(address_big, -1);
    EXPECT_EQ(address_two, 0);
    // The numbers are hexadecimal: 2010 is ECP (10) with the address flag (2000), 82 is 0x80 with
    // channel 2, and the final 10 returns to ECP data.
    EXPECT_EQ(calls, (std::vector<std::string>{"negotiate 2010", "address 82", "negotiate 10"}));
    EXPECT_EQ(port->ecp_channel, 2);
    EXPECT_EQ(status_word(), 0u) << "outside compatibility mode";

    run([&] {
        port->close_channel(handle);
        EXPECT_EQ(port->mode, PPDEV_COMPAT);
        // Already in ECP: the open does not switch, and its close leaves ECP on.
        PortQuery query;
        query.value = 1;
        EXPECT_EQ(port->query(0, 14, query), 0);
        again = port->open_channel(HANDLE_WRITE, 1);
        port->close_channel(again);
    });
    EXPECT_EQ(again, HANDLE_WRITE);
    EXPECT_EQ(port->mode, PPDEV_ECP);
    PortQuery query;
    for (int code : {12, 13, 17})
        EXPECT_EQ(port->query(0, code, query), -1) << code;
    query.value = 0;
    EXPECT_EQ(port->query(0, 14, query), 0);
    EXPECT_EQ(port->mode, PPDEV_COMPAT);
    EXPECT_EQ(port->query(0, 14, query), -1) << "not in ECP";
}

TEST_F(PpdevPortTest, StatusTableNamesModeAndPhase) {
    io.answers_1284 = false;
    started();
    // Must start as an empty string, because the table is appended to the text already in the
    // buffer.
    char text[512] = "";
    PortQuery query;
    query.text = text;
    query.capacity = sizeof text;
    port->query(0, QUERY_STATUS_TEXT, query);
    // 0xD8 has select set and no line in a warning state, hence only the S. Mode 100 is
    // hexadecimal, and phase 1 is the second entry of the phase names.
    EXPECT_STREQ(text, "<table><tr><td>PPRSTATUS<td>D8<td>(S----)"
                       "<tr><td>PPGETMODE<td>100<td>(COMPAT)"
                       "<tr><td>PPGETPHASE<td>1<td>(FWD_IDLE)"
                       "<tr><td>compliant1284<td>no</table>");
    io.get_mode_fails = true;
    // Emptied again so that the second table starts at the front and does not follow the first.
    text[0] = '\0';
    port->query(0, QUERY_STATUS_TEXT, query);
    EXPECT_NE(strstr(text, "<tr><td>PPGETMODE<td>failed:<td>"), nullptr) << text;
    char small[100] = "";
    query.text = small;
    query.capacity = sizeof small;
    port->query(0, QUERY_STATUS_TEXT, query);
    EXPECT_STREQ(small, "") << "nothing below 128 bytes";
}

TEST_F(PpdevPortTest, WritesQueueBusyAndPartialWrites) {
    io.answers_1284 = false;
    started();
    io.write_piece = 3;
    // The first write attempt finds the device busy; the one after it goes through, at most three
    // bytes at a time.
    io.write_errors = {EAGAIN, 0};
    queue_text("abcdefgh");
    queue_text(""); // finished without a write
    queue_text("ij");
    // Five more blocks bring the queue to eight, counting the empty one.
    for (int n = 3; n < 8; ++n)
        queue_text("k");
    EXPECT_EQ(port->ready_check(HANDLE_WRITE, 0), 0) << "eight blocks wait";
    DataBlock ninth = printer_test::heap_block("z");
    EXPECT_EQ(port->submit_buffer(&ninth), 0);
    data_block_release(&ninth);
    port->poll();
    EXPECT_EQ(io.written, "") << "busy: the block stays";
    // More passes than needed: in pieces of three, "abcdefgh" takes three writes, "ij" one and the
    // five "k" blocks one each.
    for (int pass = 0; pass < 20; ++pass)
        port->poll();
    EXPECT_EQ(io.written, "abcdefghijkkkkk");
    EXPECT_EQ(port->queue.count(), 0);
}

TEST_F(PpdevPortTest, AWriteErrorAbortsTheWriterAndTheNextStartOpensAgain) {
    io.answers_1284 = false;
    started();
    int written = -1;
    run([&] {
        int handle = port->open_channel(HANDLE_WRITE, 0);
        for (int n = 0; n < 9; ++n) {
            DataBlock block = printer_test::heap_block("0123456789");
            // Eight blocks fit. The ninth call waits inside write(), so the variable keeps the 1
            // of the eighth until the port fails.
            written = port->write(handle, &block, 0);
            if (!written) {
                data_block_release(&block);
                break;
            }
        }
        port->close_channel(handle);
    });
    EXPECT_EQ(written, 1) << "the ninth write waits for room";
    io.write_errors = {EIO};
    port->poll();
    // poll() only meets the error; the writer's task gets to run, see 0, release its block and
    // close its channel while the clock moves.
    kernel_test::run_for(clock, 10);
    EXPECT_EQ(written, 0) << "the waiting writer is woken and told";
    EXPECT_EQ(port->fd, -1);
    EXPECT_EQ(io.open_descriptors, 0);
    EXPECT_EQ(port->queue.count(), 0) << "the waiting blocks are dropped";
    EXPECT_FALSE(port->connected);
    EXPECT_EQ(port->link_check(), 0);
    port->stop();
    run([&] { port->start(); });
    EXPECT_EQ(io.opens, 2);
    EXPECT_TRUE(port->connected);
    DataBlock block = printer_test::heap_block("after");
    EXPECT_EQ(port->submit_buffer(&block), 1);
    port->poll();
    EXPECT_EQ(io.written, "after");
}

TEST_F(PpdevPortTest, NibbleBackChannelPollReadsWhatThePrinterSends) {
    // Set before started(), since the interval is already worked out once the port is up. 30 ms
    // give 3 ticks, so a tick is 10 ms.
    param_block.pp[0].compat_poll = 30; // ms: 3 ticks
    io.id_reads = {FakePpdevIo::id_reply(int(ID.size()) + 2, ID)};
    started();
    EXPECT_EQ(port->poll_interval, 3);
    io.reverse = "@PJL INFO\r\n";
    io.calls.clear();
    // Exactly one interval, which makes the next poll() due; the second poll() below happens at
    // the same tick and must leave the device alone.
    clock.advance(3);
    port->poll();
    // Mode 0 is nibble, in which the printer's bytes are read; 100 (hexadecimal) is the return to
    // compatibility mode.
    EXPECT_EQ(io.calls, (std::vector<std::string>{"negotiate 0", "negotiate 100"}));
    EXPECT_EQ(port->rx_ring.unread(), 0) << "no owner: published and dropped";
    EXPECT_EQ(port->mode, PPDEV_COMPAT);
    io.calls.clear();
    port->poll();
    EXPECT_TRUE(io.calls.empty()) << "not due again yet";
}

} // namespace

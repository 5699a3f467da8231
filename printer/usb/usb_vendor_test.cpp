/*
 * These tests run the vendor preparations as tasks on a port backed by a fake USB device. While a
 * task waits, the test loop finishes its writes, moves the clock and runs the ready tasks; without
 * that the waits would not end. Results are judged by the return value, the blocked flag and the
 * fake's log of resets, control requests and interface selections.
 */
#include "printer/usb/usb_port.h"

#include "printer/testing/usb_port_fixture.h"

#include <algorithm>

namespace {

using usb_test::UsbPortTest;

// rfind with position 0 matches at the start of a line only, so a short prefix such as "control
// c1" counts every request of that type.
int count_of(const std::vector<std::string>& log, const std::string& prefix) {
    return int(std::count_if(log.begin(), log.end(),
                             [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}

class UsbVendorTest : public UsbPortTest {
protected:
    // Runs the preparation as a task, finishing every write it queues and moving the clock
    // on until it ends.
    int prepare(UsbPrinterPort& usb, int plain) {
        // No preparation returns -2, so this value means the task never finished. The step limit
        // turns a stuck task into a failed check instead of a hang.
        int result = -2;
        int task = spawn([&] { result = usb.vendor_prepare(plain); });
        for (int step = 0; step < 2000 && !ended(task); ++step) {
            io.finish_writes(path(), -1);
            pump(1);
            clock.advance(5);
            kernel_test::run_ready();
        }
        EXPECT_TRUE(ended(task)) << "the preparation ended";
        return result;
    }

    // Gives each table row a new fixture, so the log counts don't add up across rows.
    void reset() {
        TearDown();
        SetUp();
    }
};

TEST_F(UsbVendorTest, HpPreparationsByProduct) {
    struct {
        uint16_t product;
        int set_up_values;
        // The 'N' and 'M' requests, 0x4E and 0x4D in the log. Product 0x1234 has no row of its own
        // and falls to the maker's product 0 row, which asks for them.
        int vendor_requests;
    } cases[] = {{0x0211, 0, 0}, {0x0A17, 6, 0}, {0x0717, 6, 0}, {0x1234, 0, 2}};
    for (auto& test : cases) {
        SCOPED_TRACE(test.product);
        reset();
        printer(5, 0x03F0, test.product, {2, 3});
        UsbPrinterPort& usb = port();
        usb.start();
        ASSERT_TRUE(usb.connected);
        EXPECT_EQ(prepare(usb, 0), 1);
        EXPECT_FALSE(usb.blocked);
        auto& log = io.log(path());
        EXPECT_EQ(count_of(log, "control 40 04"), test.set_up_values);
        EXPECT_EQ(count_of(log, "control c1 00 004e") + count_of(log, "control c1 00 004d"),
                  test.vendor_requests);
        EXPECT_EQ(count_of(log, "reset"), 1);
        EXPECT_EQ(usb.device->altsetting, 1) << "1284.4 uses the protocol-3 setting";
        EXPECT_EQ(usb.lock.count, 0) << "the channel is closed again";
    }
}

TEST_F(UsbVendorTest, HpWithoutTheEngineOnlyResetsSelectsAndDrains) {
    printer(5, 0x03F0, 0x1234, {2, 3});
    UsbPrinterPort& usb = port();
    usb.start();
    EXPECT_EQ(usb.device->altsetting, 1) << "start picks the highest protocol";
    usb.rx_ring.put(reinterpret_cast<const uint8_t*>("stale status"), 12);
    EXPECT_EQ(prepare(usb, 1), 1);
    EXPECT_FALSE(usb.blocked);
    // Start had chosen setting 1, so 0 shows that the preparation switched.
    EXPECT_EQ(usb.device->altsetting, 0) << "protocol 2 selected";
    EXPECT_EQ(usb.rx_ring.unread(), 0) << "pending back-channel data drained";
    auto& log = io.log(path());
    EXPECT_EQ(count_of(log, "reset"), 1);
    EXPECT_EQ(count_of(log, "control 40"), 0);
    EXPECT_EQ(count_of(log, "control c1"), 0);
}

TEST_F(UsbVendorTest, ProlificCableIsResetOnlyOnTheFirstPreparation) {
    printer(5, 0x067B, 0x0901, {2});
    UsbPrinterPort& usb = port();
    usb.start();
    EXPECT_EQ(prepare(usb, 1), 0);
    EXPECT_TRUE(usb.connected);
    EXPECT_FALSE(usb.blocked);
    auto& log = io.log(path());
    EXPECT_EQ(count_of(log, "reset"), 1);
    EXPECT_EQ(count_of(log, "control c1 04 0003"), 1) << "nibble mode with _ecp off";

    // The pending flag belongs to the program, not the port, so a reconnect doesn't bring the
    // reset back.
    usb.disconnect();
    usb.start();
    int resets = count_of(log, "reset");
    EXPECT_EQ(prepare(usb, 1), 0);
    EXPECT_EQ(count_of(log, "reset"), resets) << "no second reset in this run";
    EXPECT_FALSE(usb.blocked);
}

TEST_F(UsbVendorTest, FailedProlificSelectionLeavesNoClosedDescriptorInTheSets) {
    usb_test::FakeDevice& device = printer(5, 0x067B, 0x0901, {2});
    UsbPrinterPort& usb = port();
    usb.start();
    int fd = usb.event_socket.fd;
    ASSERT_TRUE(conn_manager.in_read(fd));
    // Set after start, so the first claim succeeds and only the selection after the reset fails.
    // The preparation still returns 0.
    device.fail_claim = true;
    EXPECT_EQ(prepare(usb, 1), 0);
    EXPECT_EQ(usb.device, nullptr);
    EXPECT_FALSE(usb.connected);
    EXPECT_FALSE(conn_manager.in_read(fd)) << "taken out of the set before it was closed";
    EXPECT_FALSE(usb.event_socket.link.linked());
    EXPECT_EQ(io.open_count(path()), 0);
    // The remaining reference is the tree's.
    EXPECT_EQ(usb_device_ref(usb_unit_device(0), 0), 1) << "the port's reference is dropped";
}

class EpsonTest : public UsbVendorTest {
protected:
    // Runs the EPSON preparation for a 1284.4 engine: the command is answered with answer.
    int run(const std::string& answer, std::vector<int> protocols = {2}) {
        printer(5, 0x04B8, 0x0005, std::move(protocols));
        UsbPrinterPort& usb = port();
        usb.start();
        int result = -2;
        // Calls epson_prepare directly, which leaves out the second attempt vendor_prepare makes
        // after a failure.
        int task = spawn([&] { result = usb.epson_prepare(0); });
        bool answered = false;
        for (int step = 0; step < 3000 && !ended(task); ++step) {
            if (io.finish_writes(path(), -1) > 0) command = true;
            // The answer waits for the command's write, because whatever arrives during the
            // settling time is read and thrown away.
            if (command && !answered && io.finish(path(), 1, 0, answer) > 0) answered = true;
            pump(1);
            clock.advance(5);
            kernel_test::run_ready();
        }
        EXPECT_TRUE(ended(task));
        return result;
    }
    bool command = false;
};

// Builds the text byte by byte, since the answers contain zeros that would end a C string.
std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (int value : values)
        text.push_back(char(value));
    return text;
}

// Bytes 2 and 3 give the length, 0 << 8 | 8 = 8; with all 8 held, bytes 6 and 7 must be C5 00.
TEST_F(EpsonTest, AnswerWithoutAStatusReport) {
    EXPECT_EQ(run(bytes({0, 0, 0, 8, 1, 0, 0xC5, 0})), 0);
    EXPECT_FALSE(port().blocked);
}

// Byte 10 of the report is 4, so 12 + 4 = 16 bytes are skipped. The 24 held are just enough to
// leave the 8-byte answer.
TEST_F(EpsonTest, AnswerBehindAStatusReport) {
    std::string report = "@BDC ST2\r\n" + bytes({4, 0}) + "ABCD";
    EXPECT_EQ(run(report + bytes({0, 0, 0, 8, 1, 0, 0xC5, 0})), 0);
}

TEST_F(EpsonTest, WrongAnswerFails) {
    EXPECT_EQ(run(bytes({0, 0, 0, 8, 1, 0, 0xC4, 0})), -1);
    EXPECT_TRUE(port().blocked);
}

TEST_F(EpsonTest, NoBidirectionalInterfaceFailsAtOnce) {
    EXPECT_EQ(run("", {1}), -1);
    EXPECT_EQ(count_of(io.log(path()), "set-interface 0"), 1) << "only the start's selection";
}

} // namespace

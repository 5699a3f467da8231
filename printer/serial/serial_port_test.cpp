/*
 * Checks the serial port against a pseudo-terminal that stands in for /dev/ttyS1 and a plain file
 * that stands in for the GPIO device. The first test calls serial_line_settings directly; the
 * others build a port through started() and then run the main loop by hand with passes() or
 * settle(). Nothing moves between those calls, so a test can fill the queue or the ring to an
 * exact level before it lets the line work. The fixture resets the shared parameters, port table
 * and connection manager around each test.
 */
#include "printer/serial/serial_port.h"

#include "board/board_path.h"
#include "core/param_block.h"
#include "core/params.h"
#include "core/product_params.h"
#include "core/testing/kernel_test_support.h"
#include "net/socket/conn_manager.h"
#include "printer/port/ports.h"
#include "printer/testing/printer_test_support.h"
#include "printer/testing/pty_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace {

TEST(SerialLineSettings, FollowTheParameters) {
    // The starting settings carry flags that must disappear, such as CRTSCTS, HUPCL and ICRNL, and
    // control characters that must survive.
    termios current{};
    current.c_iflag = ICRNL | IXOFF | BRKINT;
    current.c_oflag = OPOST | ONLCR;
    current.c_lflag = ICANON | ECHO | ISIG;
    current.c_cflag = CRTSCTS | HUPCL | CS7;
    current.c_cc[VMIN] = 5;
    current.c_cc[VSTOP] = 0x13;
    // The rows include the fallbacks: 14400 baud becomes B9600, 0 data bits become CS8, "mark"
    // sets no parity and "rts" no flow control. "Odd" shows that case does not matter.
    struct {
        int32_t baudrate;
        uint16_t databits;
        uint16_t stopbits;
        const char* parity;
        const char* flow;
        speed_t speed;
        tcflag_t size;
        tcflag_t parity_flags; // PARENB, PARODD
        bool checked;          // INPCK and ISTRIP
        bool xon;
    } cases[] = {
        {9600, 8, 1, "none", "xon", B9600, CS8, 0, false, true},
        {14400, 7, 1, "even", "none", B9600, CS7, PARENB, true, false},
        {115200, 5, 2, "odd", "both", B115200, CS5, PARENB | PARODD, true, true},
        {19200, 6, 1, "mark", "rts", B19200, CS6, 0, false, false},
        {4800, 0, 1, "Odd", "", B4800, CS8, PARENB | PARODD, true, false},
    };
    for (auto& test : cases) {
        PortParams parameters;
        parameters.baudrate = test.baudrate;
        parameters.databits = test.databits;
        parameters.stopbits = test.stopbits;
        parameters.parity = test.parity;
        parameters.flowcontrol = test.flow;
        termios line = serial_line_settings(current, parameters);
        std::ostringstream name;
        name << test.baudrate << " " << test.databits << test.parity << test.stopbits << " "
             << test.flow;
        EXPECT_EQ(cfgetospeed(&line), test.speed) << name.str();
        EXPECT_EQ(cfgetispeed(&line), test.speed) << name.str();
        EXPECT_EQ(line.c_cflag & CSIZE, test.size) << name.str();
        EXPECT_EQ(line.c_cflag & (PARENB | PARODD), test.parity_flags) << name.str();
        EXPECT_EQ(bool(line.c_cflag & CSTOPB), test.stopbits == 2) << name.str();
        // The mask includes CRTSCTS and HUPCL, which the starting settings had on, so equality
        // also proves that they were cleared.
        EXPECT_EQ(line.c_cflag & (CREAD | CLOCAL | CRTSCTS | HUPCL), tcflag_t(CREAD | CLOCAL))
            << name.str() << ": receiver on, modem lines ignored, no hardware flow control";
        tcflag_t input =
            (test.checked ? INPCK | ISTRIP : 0) | (test.xon ? IXON | IXOFF | IXANY : 0);
        // The whole word is compared, so a leftover ICRNL or BRKINT would fail here too.
        EXPECT_EQ(line.c_iflag, input) << name.str();
        EXPECT_EQ(line.c_oflag, tcflag_t(0)) << name.str();
        EXPECT_EQ(line.c_lflag, tcflag_t(0)) << name.str();
        EXPECT_EQ(line.c_cc[VMIN], 5) << name.str() << ": the control characters stay";
    }
}

class SerialPortTest : public ::testing::Test {
protected:
    kernel_test::ManualClock clock;
    std::unique_ptr<pty_test::LinkedPty> line;
    std::unique_ptr<SerialPort> port;
    // Each function sits in its own allocation, because spawn hands out its address and that must
    // stay valid when the vector grows.
    std::vector<std::unique_ptr<std::function<void()>>> bodies;

    void SetUp() override {
        ASSERT_FALSE(board::root().empty()) << "the tests need a board root";
        params_defaults_reset();
        product.printer_ports = 1;
        port_kinds[0] = PORT_KIND_SERIAL;
        ports_clear();
        conn_manager_init();
        // The pty has to exist before a port is built, since the constructor already opens the
        // line. Unit 0 gives ttyS1.
        line = std::make_unique<pty_test::LinkedPty>("/dev/ttyS1");
        // Creates the file empty: the port opens it without O_CREAT, and the log has to start from
        // nothing.
        std::ofstream(board::path("/dev/gpio"), std::ios::trunc).flush();
    }
    void TearDown() override {
        // The port goes first, while its line and the manager it unlinks from are still there.
        port.reset();
        line.reset();
        ports_clear();
        conn_manager_init();
        product = ProductParams{};
        params_defaults_reset();
    }

    SerialPort& started() {
        port = std::make_unique<SerialPort>(0, 0);
        port_install(0, port.get());
        port->start();
        return *port;
    }

    int spawn(std::function<void()> function) {
        bodies.push_back(std::make_unique<std::function<void()>>(std::move(function)));
        return printer_test::spawn(bodies.back().get());
    }

    // Main-loop passes: the connection manager's poll, the port's poll and the tasks.
    void passes(int count = 20) {
        for (int n = 0; n < count; ++n) {
            // The order lets a byte travel far in one pass: the manager reads it into the ring,
            // the port publishes it, and then the tasks run.
            conn_manager.poll(0);
            port->poll();
            kernel_test::run_ready();
        }
    }

    // Passes until the condition holds (the pty carries its bytes on its own time), at most
    // two seconds.
    void settle(const std::function<bool()>& done) {
        // The condition is tested before each pass, so it may do work of its own, as the callers
        // that take or send bytes in it do.
        for (int round = 0; round < 2000 && !done(); ++round) {
            passes(1);
            usleep(1000);
        }
    }

    // What the line carried, once it is at least `length` bytes.
    std::string received(size_t length) {
        std::string bytes;
        settle([&] {
            // Each check adds what arrived since the last one, so output that comes in pieces is
            // joined. After a timeout the result is simply shorter.
            bytes += line->take();
            return bytes.size() >= length;
        });
        return bytes;
    }

    // Sends a flow-control byte and gives the line discipline time to act on it.
    void flow(const char* byte) {
        line->send(byte);
        for (int n = 0; n < 50; ++n) {
            passes(1);
            usleep(1000);
        }
    }

    void submit(const std::string& text) {
        DataBlock block = printer_test::heap_block(text);
        // A failed ASSERT leaves only this helper; the test itself goes on.
        ASSERT_EQ(port->submit_buffer(&block), 1);
    }

    std::string gpio_log() {
        std::ifstream file(board::path("/dev/gpio"));
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
};

TEST_F(SerialPortTest, OpensTheFirstLineAndSetsTheLineDriverUp) {
    for (uint16_t setup : {1, 0}) {
        std::ofstream(board::path("/dev/gpio"), std::ios::trunc).flush();
        // Set before started(), because only the constructor reads mcr_setup.
        param_block.mcr_setup = setup;
        SerialPort& serial = started();
        EXPECT_STREQ(serial.tty_path, "/dev/ttyS1");
        EXPECT_STREQ(serial.name, "serial");
        EXPECT_TRUE(serial.connected);
        EXPECT_EQ(serial.link_check(), 1);
        EXPECT_EQ(gpio_log(), "line-driver-query\nline-driver " + std::to_string(setup) + "\n");
        // Without this, started() would build the next port while the old one still held the line.
        port.reset();
    }
}

TEST_F(SerialPortTest, QueueWritesInOrderAndStopsOnXoff) {
    started();
    submit("first ");
    // An empty block takes a place in the queue but adds no bytes to the output.
    submit("");
    submit("second ");
    // Five more blocks make eight. No pass runs in between, so none can leave the queue early.
    for (int n = 3; n < 8; ++n)
        submit(std::to_string(n));
    EXPECT_EQ(port->ready_check(HANDLE_WRITE, 0), 0);
    DataBlock ninth = printer_test::heap_block("9");
    EXPECT_EQ(port->submit_buffer(&ninth), 0);
    // The refused block still belongs to the test.
    data_block_release(&ninth);
    // 6 bytes, 7 bytes and five digits make 18.
    EXPECT_EQ(received(18), "first second 34567");
    // Write interest goes only when the write step finds the queue empty, which can take a pass
    // after the last block.
    passes(2);
    EXPECT_EQ(port->queue.count(), 0);
    EXPECT_FALSE(conn_manager.in_write(port->tty_fd)) << "no write interest without data";

    flow("\x13"); // XOFF: the line discipline stops the output
    submit("held");
    // Sends no byte; it only runs 50 passes, in which the held block would get out if the stop did
    // not work.
    flow("");
    EXPECT_EQ(line->take(), "");
    EXPECT_EQ(port->queue.count(), 1);
    // XON lets the output go on.
    flow("\x11");
    EXPECT_EQ(received(4), "held");
}

TEST_F(SerialPortTest, AHangUpAbortsTheWriterAndStartOpensTheLineAgain) {
    started();
    // Kept because tty_fd is -1 after the hang-up, and the watch sets have to be checked for the
    // old number.
    int fd = port->tty_fd;
    int written = -1;
    // XOFF keeps the blocks from draining, so eight fill the queue and the ninth write has to
    // wait.
    flow("\x13");
    spawn([&] {
        int handle = port->open_channel(HANDLE_WRITE, 0);
        for (int n = 0; n < 9; ++n) {
            DataBlock block = printer_test::heap_block("0123456789");
            written = port->write(handle, &block, 0);
            if (!written) {
                data_block_release(&block);
                break;
            }
        }
        port->close_channel(handle);
    });
    passes();
    // This 1 is still the result of the eighth write; the ninth call has not returned. Its 0 comes
    // only after the hang-up.
    EXPECT_EQ(written, 1) << "the ninth block waits for room";
    line->hang_up();
    settle([&] { return written == 0; });
    EXPECT_EQ(written, 0) << "the waiting writer is told";
    EXPECT_EQ(port->tty_fd, -1);
    EXPECT_FALSE(port->connected);
    EXPECT_EQ(port->link_check(), 0);
    EXPECT_EQ(port->queue.count(), 0);
    EXPECT_FALSE(conn_manager.in_read(fd) || conn_manager.in_write(fd))
        << "a hung-up line is no longer watched";

    // A start without a line must fail quietly and leave the port able to try again.
    port->stop();
    port->start();
    EXPECT_FALSE(port->connected) << "no line at the path yet";
    line->open();
    port->stop();
    port->start();
    EXPECT_TRUE(port->connected);
    submit("after");
    EXPECT_EQ(received(5), "after");
}

TEST_F(SerialPortTest, UnaskedBackChannelStaysWithinTheRing) {
    started();
    bool reading = false;
    int owner = spawn([&] {
        port->open_channel(HANDLE_READ | HANDLE_WRITE, 0);
        // The owner never reads, so the ring can only fill up.
        task_wait(EV_STOP, 0);
        reading = true;
    });
    passes(3);
    std::string noise(20 * 1024, 'n');
    size_t sent = 0;
    settle([&] {
        // The pty may take only part of the bytes, so each round sends what is left.
        sent += line->send(noise.substr(sent));
        // A full ring is not enough to stop on: the line leaves the read set only when a further
        // read step finds no room.
        return sent == noise.size() && port->rx_ring.unread() == BackChannelRing::MAX_UNREAD &&
               !conn_manager.in_read(port->tty_fd);
    });
    EXPECT_EQ(sent, noise.size());
    EXPECT_EQ(port->rx_ring.unread(), BackChannelRing::MAX_UNREAD);
    EXPECT_FALSE(conn_manager.in_read(port->tty_fd))
        << "a full ring leaves the line out of the read set: no busy loop";
    uint8_t taken[100];
    // Taking 100 bytes brings the ring below MAX_UNREAD, which is what poll() needs to watch the
    // line again.
    EXPECT_EQ(port->rx_ring.read(taken, sizeof taken), 100);
    port->poll();
    EXPECT_TRUE(conn_manager.in_read(port->tty_fd)) << "room again: the line is read again";
    // The task uses a local of this test by reference, so it has to finish before the test
    // returns. The flag is set after the wait and shows that it did.
    task_post(owner, EV_STOP);
    kernel_test::run_ready();
    EXPECT_TRUE(reading);
}

} // namespace

// The Type-B port's exchanges with a scripted printer behind the slot seam: operation
// commands answered by a bare status byte, a framed reply, an oversized one or silence; the
// command-channel exchange with the printer's commands 21 and 20 on "mncmd", which fills the
// status text cache; and the query codes read from that text.
#include "printer/typeb/typeb_port.h"

#include "board/epsb_io.h"
#include "printer/port/epson_status.h"
#include "printer/testing/printer_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <functional>
#include <map>
#include <string>

using namespace printer_test;

namespace {

constexpr int MNCMD = 100;
constexpr int OPCMD = 101;
constexpr int DATA = 102;

// The printer side: what the card writes, per descriptor, and what waits to be read.
class ScriptedSlot final : public board::EpsbIo {
public:
    std::map<int, std::string> written;
    std::map<int, std::deque<uint8_t>> to_read;
    // The answer to each operation command (absent: silence).
    std::map<uint8_t, std::string> answers;

    int open(const char* path, int) override { return strcmp(path, "/dev/epsb/data") == 0 ? DATA : -1; }
    void close(int) override {}
    ssize_t read(int fd, void* buffer, size_t length) override {
        auto& queue = to_read[fd];
        if (queue.empty()) {
            errno = EAGAIN;
            return -1;
        }
        size_t count = 0;
        while (count < length && !queue.empty()) {
            static_cast<uint8_t*>(buffer)[count++] = queue.front();
            queue.pop_front();
        }
        return ssize_t(count);
    }
    ssize_t write(int fd, const void* data, size_t length) override {
        std::string bytes(static_cast<const char*>(data), length);
        written[fd] += bytes;
        if (fd == OPCMD && answers.count(uint8_t(bytes[0]))) send(OPCMD, answers[uint8_t(bytes[0])]);
        return ssize_t(length);
    }
    int fsync(int) override { return 0; }
    int ioctl(int, unsigned long, int* value) override {
        *value = 0;
        return 0;
    }
    void send(int fd, const std::string& bytes) {
        for (char byte : bytes) to_read[fd].push_back(uint8_t(byte));
    }
};

std::string framed(const std::string& payload, uint8_t status) {
    std::string out = "\x80";
    out += char(payload.size() & 0xFF);
    out += char(payload.size() >> 8);
    return out + payload + char(status);
}

class TypeBPortTest : public PrinterTest {
protected:
    ScriptedSlot slot;
    EpsonTypeBPort typeb{0, 0};

    void SetUp() override {
        PrinterTest::SetUp();
        board::epsb_io_set(&slot);
        typeb.mncmd_socket.fd = MNCMD;
        typeb.opcmd_socket.fd = OPCMD;
    }
    void TearDown() override {
        typeb.mncmd_socket.fd = typeb.opcmd_socket.fd = -1;
        board::epsb_io_set(nullptr);
        PrinterTest::TearDown();
    }
    // A query's number or text answer ("-" / -99 when not answered).
    int32_t number(int code) {
        int32_t value = -99;
        PortQuery query;
        query.out = &value;
        return typeb.query(0, code, query) == 0 ? value : -99;
    }
    std::string text_of(int code) {
        char text[64] = {};
        PortQuery query;
        query.text = text;
        query.capacity = sizeof text;
        return typeb.query(0, code, query) == 0 ? text : "-";
    }
    // Runs body as a task; between the passes the socket callbacks run for what waits, as
    // the connection manager's poll would, and react runs.
    void run(const std::function<void()>& body, const std::function<void()>& react = {}) {
        bool done = false;
        std::function<void()> task = [&] {
            body();
            done = true;
        };
        spawn(&task);
        for (int tick = 0; tick < 8000 && !done; ++tick) {
            kernel_test::run_ready();
            if (!slot.to_read[OPCMD].empty()) typeb.on_opcmd();
            if (!slot.to_read[MNCMD].empty()) typeb.on_mncmd();
            if (react) react();
            clock.advance(1);
        }
        ASSERT_TRUE(done);
    }
};

TEST_F(TypeBPortTest, OperationCommandReplies) {
    slot.answers[6] = "\x05\xA0"; // a byte without bit 7 first
    slot.answers[3] = framed("ESP PRG(01.23)", 0x3F);
    slot.answers[9] = framed(std::string(600, 'x'), 0x20);
    struct Case {
        uint8_t command;
        int status;
        std::string payload;
    } cases[] = {{6, 0xA0, ""}, {3, 0x20, "ESP PRG(01.23)"}, {9, -1, ""}, {4, -1, ""}};
    for (const Case& c : cases) {
        int status = -2;
        std::string payload;
        run([&] {
            uint8_t buffer[TYPEB_REPLY_PAYLOAD];
            int length = 0;
            status = typeb.opcmd(c.command, buffer, sizeof buffer, &length);
            payload.assign(reinterpret_cast<char*>(buffer), size_t(length));
        });
        EXPECT_EQ(status, c.status) << int(c.command);
        EXPECT_EQ(payload, c.payload) << int(c.command);
    }
    EXPECT_EQ(slot.written[OPCMD], std::string("\x06\x03\x09\x04", 4));
}

TEST_F(TypeBPortTest, CommandChannelFillsTheStatusCache) {
    typeb.mode = TYPEB_MODE_ID;
    typeb.ready = 1;
    typeb.connected = 1;
    strcpy(typeb.info, "ESP PRG(01.23)SPD0fast");
    const std::string text = "@BDC ST\r\nST:00;ER:06;IG:0205;\f";
    slot.answers[20] = framed("", 0x20);
    slot.answers[21] = framed(std::string(3, '\0') + text, 0x20);
    bool asked = false;
    uint32_t flags = 0;
    run(
        [&] {
            PortQuery query;
            query.out = &flags;
            typeb.query(0, QUERY_STATUS_WORD, query);
        },
        [&] {
            // Once the card has asked with command 20, the printer fetches the packet (21)
            // and acknowledges it (20).
            if (!asked && slot.written[OPCMD].find('\x14') != std::string::npos) {
                asked = true;
                slot.send(MNCMD, "\x15");
                typeb.on_mncmd();
                slot.send(MNCMD, "\x14");
            }
        });
    EXPECT_EQ(slot.written[MNCMD], std::string("\x95\x03\x00\x01\x00\x00\x35\x94\x00\x00\x34", 11));
    EXPECT_EQ(flags, PRT_OFFLINE | PRT_PAPER_EMPTY);
    EXPECT_EQ(std::string(typeb.status_text, size_t(typeb.status_length)), text);

    // Within the cache's life the queries read the same text without asking again.
    size_t commands = slot.written[OPCMD].size();
    run([&] {
        EXPECT_EQ(number(QUERY_EPSON_SUMMARY), int32_t(0xFFFF0600));
        EXPECT_EQ(text_of(QUERY_EPSON_INPUT_NAME), "Sheet feeder bin 1");
        EXPECT_EQ(number(QUERY_EPSON_INPUT_SIZE), 5000);
        EXPECT_EQ(text_of(QUERY_EPSON_PROGRAM), "01.23");
        EXPECT_EQ(number(QUERY_EPSON_INPUTS), 8) << "\"ESP\": the third character is P";
    });
    EXPECT_EQ(slot.written[OPCMD].size(), commands);

    uint32_t unchanged = 0x1234;
    PortQuery outside;
    outside.out = &unchanged;
    EXPECT_EQ(typeb.query(0, QUERY_STATUS_WORD, outside), 0);
    EXPECT_EQ(unchanged, 0x1234u) << "outside a task nothing is asked";
}

TEST_F(TypeBPortTest, PrinterCommandsGetTheCardsFixedAnswers) {
    slot.send(MNCMD, "\x01");
    typeb.on_mncmd();
    slot.send(MNCMD, "\x02");
    typeb.on_mncmd();
    slot.send(MNCMD, "\x07");
    typeb.on_mncmd();
    const std::string& answers = slot.written[MNCMD];
    EXPECT_EQ(answers.substr(0, 4), std::string("\x91\x00\x00\x31", 4));
    EXPECT_EQ(answers.substr(4, 3), std::string("\x82\x3F\x00", 3));
    EXPECT_EQ(answers.substr(7, 64),
              "LOCALTALK-9,ETHER-0(NETW-0,APPLE-0,LPD-0,LANM-0),D4,GDI,RP300ma\"");
    EXPECT_EQ(uint8_t(answers.back()), 0xC7);
}

TEST_F(TypeBPortTest, OpeningTwiceFailsUntilClosedAndCloseEndsWithCommand8) {
    typeb.mode = TYPEB_MODE_ID;
    typeb.ready = 1;
    typeb.connected = 1;
    slot.answers[8] = "\xA0";
    run([&] {
        int first = typeb.open_channel(HANDLE_WRITE, 0);
        EXPECT_GT(first, 0);
        EXPECT_EQ(typeb.write_state, TYPEB_WRITE_OPEN);
        EXPECT_EQ(typeb.open_channel(HANDLE_WRITE, 0), -1) << "the second open";
        typeb.close_channel(first);
        EXPECT_EQ(typeb.write_state, TYPEB_WRITE_CLOSED);
        int again = typeb.open_channel(HANDLE_WRITE, 0);
        EXPECT_GT(again, 0);
        typeb.close_channel(again);
    });
    EXPECT_EQ(slot.written[OPCMD], std::string("\x08\x08", 2));
}

} // namespace

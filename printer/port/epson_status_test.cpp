/*
 * Tests the EPSON status reader and the tables and MIB answers built on its data. The reply finder
 * and the tables are called directly with fixed or randomly cut input. The other tests use a fake
 * port that records what is sent and puts a prepared reply into its receive ring; the fixture
 * installs it as port 0 and creates its reader before each test. Status is asked from a spawned
 * task, because the reader does not wait for a printer outside one.
 */
#include "printer/port/epson_status.h"

#include "net/snmp/snmp_value.h"
#include "printer/port/epson_mib.h"
#include "printer/port/port_snmp.h"
#include "printer/testing/printer_test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace printer_test;

namespace {

// Builds a whole reply with the length low byte first, as reply_end reads it: a body of 20 bytes
// gives 0x14 0x00 and a reply of 32 bytes.
std::string bdc_reply(const std::string& body) {
    std::string reply = "@BDC ST2\r\n";
    reply += char(body.size() & 0xFF);
    reply += char(body.size() >> 8);
    return reply + body;
}

bool find(int mode, const std::string& bytes, int* start, int* end) {
    return epson_reply_find(mode, reinterpret_cast<const uint8_t*>(bytes.data()),
                            int(bytes.size()), start, end);
}

// The expected ends follow from the 12-byte header: behind "ab" the 20-byte body ends at 2 + 12 +
// 20 = 34, and behind the 9 bytes of "@BDC PS" CR LF at 9 + 32 = 41. The EJL line starts after two
// bytes and is 11 long with its CR LF, so it ends at 13.
TEST(EpsonReplyFind, FindsWholeRepliesOnly) {
    const std::string twenty = bdc_reply(std::string(20, 'x'));
    struct Case {
        const char* what;
        int mode;
        std::string bytes;
        bool found;
        int start, end;
    } cases[] = {
        {"BDC length 20 ends 32 after its start", EPSON_MODE_BDC, "ab" + twenty + "zz", true, 2, 34},
        {"BDC without all its bytes", EPSON_MODE_BDC, twenty.substr(0, 31), false, 0, 0},
        {"BDC length past 256", EPSON_MODE_BDC, "@BDC ST2\r\n\xF0\x00" + std::string(200, 'y'),
         false, 0, 0},
        {"BDC other reply then a whole one", EPSON_MODE_BDC, "@BDC PS\r\n" + twenty, true, 9, 41},
        {"BDC truncated header", EPSON_MODE_BDC, "@BDC ST2\r\n\x01", false, 0, 0},
        {"EJL line", EPSON_MODE_EJL, "\x1B\x01@EJL ST=1\r\nrest", true, 2, 13},
        {"EJL without CR LF", EPSON_MODE_EJL, "@EJL ST=1\n", false, 0, 0},
        {"mode none", EPSON_MODE_NONE, twenty, false, 0, 0},
    };
    for (const Case& c : cases) {
        int start = -1, end = -1;
        EXPECT_EQ(find(c.mode, c.bytes, &start, &end), c.found) << c.what;
        // The finder leaves both positions untouched when it finds nothing, so they are compared
        // for found replies alone.
        if (c.found) {
            EXPECT_EQ(start, c.start) << c.what;
            EXPECT_EQ(end, c.end) << c.what;
        }
    }
}

// Adds pieces of 1 to 7 bytes and searches again after each one, as the collecting loop of the
// reader does. The fixed seed makes every run use the same cuts.
TEST(EpsonReplyFind, TakesRepliesThatArriveInRandomPieces) {
    std::mt19937 random(29);
    // The explicit length 6 keeps the leading zero byte, which would otherwise end the text. The
    // lone "@" must not be taken for a start in BDC mode.
    const std::string stream = std::string("\x00junk@", 6) + bdc_reply("ST:04;ER:00;IG:02,03;");
    for (int round = 0; round < 200; ++round) {
        std::string have;
        size_t position = 0;
        int start = -1, end = -1;
        bool found = false;
        while (position < stream.size()) {
            size_t piece = 1 + random() % 7;
            have += stream.substr(position, piece);
            position += piece;
            found = find(EPSON_MODE_BDC, have, &start, &end);
            if (found) break;
        }
        ASSERT_TRUE(found);
        // The reply is the end of the stream, so it may not be found before the last piece is in.
        // The position can run past the size, as substr cuts the final piece short.
        EXPECT_EQ(position >= stream.size(), true);
        EXPECT_EQ(have.substr(size_t(start), size_t(end - start)), stream.substr(6));
    }
}

// An EPSON printer on a test port: it answers the BDC or EJL request at once, or keeps
// silent, and records what it was sent.
class EpsonTestPort final : public PeripheralIO {
public:
    // These values steer the reader: a USB kind avoids the EPSON-CTRL path, the family allows a
    // reader to be created, and "BDC" in the command set selects its mode.
    EpsonTestPort() : PeripheralIO(0, 0, "epson") {
        kind = PORT_OBJECT_USB;
        connected = 1;
        family = FAMILY_EPSON;
        strcpy(command_set, "ESCPL2,BDC,D4");
        strcpy(manufacturer, "EPSON");
        strcpy(model, "Stylus");
    }
    std::string sent;
    std::string answer;
    bool answer_summary = false;
    uint32_t summary = 0;
    int submit_buffer(DataBlock* block) override {
        sent.append(reinterpret_cast<const char*>(block->data), size_t(block->length));
        // 29 bytes is the size of the BDC request. The 23-byte stop is recorded but gets no second
        // answer.
        if (block->data[0] == 0x1B && block->length == 29 && !answer.empty())
            rx_ring.put(reinterpret_cast<const uint8_t*>(answer.data()), int(answer.size()));
        // Returning 1 means that the port has taken the block, so it must be released here, after
        // its bytes were copied.
        write_buffer_release(block);
        return 1;
    }
    int ready_check(int, intptr_t) override { return 1; }
    int query(int handle, int code, PortQuery& argument) override {
        if (code == QUERY_EPSON_SUMMARY && answer_summary) {
            *static_cast<uint32_t*>(argument.out) = summary;
            return 0;
        }
        // Answers the first name code alone; the next one goes to the base class, which is how the
        // MIB test gets a printer without a second source.
        if (code == QUERY_EPSON_INPUT_NAME) { // the first input source
            snprintf(argument.text, argument.capacity, "Sheet feeder");
            return 0;
        }
        if (code == QUERY_EPSON_STATUS || code == QUERY_EPSON_RESTART)
            return epson_reader_query(this, code, argument);
        return PeripheralIO::query(handle, code, argument);
    }
};

// Gives each test a fresh port and a reader with an empty cache, so the first answer of a silent
// printer is the default status.
class EpsonReaderTest : public PrinterTest {
protected:
    EpsonTestPort epson;
    void SetUp() override {
        PrinterTest::SetUp();
        port_install(0, &epson);
        PortQuery restart;
        ASSERT_EQ(epson_reader_query(&epson, QUERY_EPSON_RESTART, restart), 0);
        ASSERT_EQ(epson.epson_reader->mode, EPSON_MODE_BDC);
    }
    void TearDown() override {
        ports_clear();
        epson.stop();
        PrinterTest::TearDown();
    }
    // Query code 5 asked from a task: the bytes, or "-" when it failed.
    std::string ask() {
        // Tells a failed query apart from one that gave an empty status.
        std::string result = "-";
        std::function<void()> body = [&] {
            uint8_t buffer[512];
            DataBlock block;
            block.data = buffer;
            block.size = sizeof buffer;
            PortQuery query;
            query.out = &block;
            if (port_query(0, QUERY_EPSON_STATUS, query) == 0)
                result.assign(reinterpret_cast<char*>(buffer), size_t(block.length));
        };
        spawn(&body);
        // The task uses body and result by reference, so it must be done before this function
        // returns. The run therefore has to outlast the 300 ticks a silent printer is waited for.
        kernel_test::run_for(clock, 400);
        return result;
    }
};

// The bytes around the reply must be dropped, and the port must have seen the request followed by
// the stop and nothing else.
TEST_F(EpsonReaderTest, AsksTheBdcStatusThenStopsItsRemoteMode) {
    const std::string reply = bdc_reply("ST:04;ER:00;");
    epson.answer = "noise" + reply + "trailing";
    EXPECT_EQ(ask(), reply);
    EXPECT_EQ(epson.sent, std::string(reinterpret_cast<const char*>(EPSON_BDC_REQUEST), 29) +
                              std::string(reinterpret_cast<const char*>(EPSON_BDC_STOP), 23));
}

// Goes through the reasons for not asking the printer one after another, undoing each before the
// next so that a single one is at work.
TEST_F(EpsonReaderTest, CacheAnswersDuringAJobAndWithEnpcCache) {
    EXPECT_EQ(ask(), EPSON_DEFAULT_STATUS) << "silent printer, nothing cached";
    const std::string reply = bdc_reply("ST:04;");
    epson.answer = reply;
    EXPECT_EQ(ask(), reply);

    epson.sent.clear();
    // Differs from the cached reply, so a reader that asked the printer after all would show in
    // the answer as well as in the sent bytes.
    epson.answer = bdc_reply("ST:00;");
    epson.owner_task = 7; // a job holds the port
    EXPECT_EQ(ask(), reply);
    EXPECT_EQ(epson.sent, "");
    epson.owner_task = -1;

    param_block.enpcCache = 1;
    EXPECT_EQ(ask(), reply);
    EXPECT_EQ(epson.sent, "");
    param_block.enpcCache = 0;
    // A paper jam is one of the status bits for which the reader does not try the printer.
    epson.status_word = PRT_PAPER_JAM;
    EXPECT_EQ(ask(), reply);
    EXPECT_EQ(epson.sent, "");
}

// A refused restart must also leave the port without a reader.
TEST_F(EpsonReaderTest, OtherFamiliesGetNoReader) {
    TestPort other(1);
    PortQuery query;
    EXPECT_EQ(epson_reader_query(&other, QUERY_EPSON_RESTART, query), -1);
    EXPECT_EQ(other.epson_reader, nullptr);
}

// Encodes an object identifier as SNMP carries it. It needs at least two arcs, and arcs from the
// third on must stay below 16384 because two bytes are the most it writes for one.
SnmpOid oid(std::initializer_list<uint32_t> arcs) {
    SnmpOid result;
    auto it = arcs.begin();
    uint32_t first = *it++;
    uint32_t second = *it++;
    // The first two arcs share a byte: 1 and 3 give 43.
    result.content[result.length++] = uint8_t(first * 40 + second);
    for (; it != arcs.end(); ++it) {
        uint32_t arc = *it;
        // Seven bits per byte, with the high bit set on all but the last: 1248 becomes 0x89 0x60.
        if (arc >= 128) result.content[result.length++] = uint8_t(0x80 | arc >> 7);
        result.content[result.length++] = uint8_t(arc & 0x7F);
    }
    return result;
}

// In the summary the lowest byte is ST, the next ER, and the upper half holds the two warning
// numbers; 0xFF stands for a missing one. 0x00010004 is thus ST 4, ER 0 and the warnings 0 and 1,
// for which the device reports 3 (warning) while the printer stays 3 (idle).
TEST_F(EpsonReaderTest, MibValuesFollowTheStatusSummary) {
    epson.answer_summary = true;
    const SnmpOid printer_status = oid({1, 3, 6, 1, 2, 1, 25, 3, 5, 1, 1, 1});
    const SnmpOid device_status = oid({1, 3, 6, 1, 2, 1, 25, 3, 2, 1, 5, 1});
    const SnmpOid error_state = oid({1, 3, 6, 1, 2, 1, 25, 3, 5, 1, 2, 1});
    struct Case {
        uint32_t summary;
        int printer, device;
        uint8_t errors;
    } cases[] = {
        {0xFFFFFF04, 3, 2, 0x00},  // idle
        {0xFFFF0100, 4, 2, 0x00},  // printing
        {0xFFFF0400, 1, 5, 0x06},  // error: paper out
        {0xFFFF0200, 1, 5, 0x0A},  // error: cover open
        {0x00010605, 1, 5, 0x02},  // kind 5
        {0x00010004, 3, 3, 0x80},  // idle with a paper-low warning
    };
    for (const Case& c : cases) {
        epson.summary = c.summary;
        SnmpValue value;
        SnmpOid asked = printer_status;
        ASSERT_EQ(epson_mib_value(&asked, &value, 0), SNMP_NO_ERROR);
        EXPECT_EQ(value.integer(), c.printer) << std::hex << c.summary;
        asked = device_status;
        ASSERT_EQ(epson_mib_value(&asked, &value, 0), SNMP_NO_ERROR);
        EXPECT_EQ(value.integer(), c.device) << std::hex << c.summary;
        asked = error_state;
        ASSERT_EQ(epson_mib_value(&asked, &value, 0), SNMP_NO_ERROR);
        EXPECT_EQ(value.length, 1);
        EXPECT_EQ(value.data[0], c.errors) << std::hex << c.summary;
    }
    // The port now passes the summary query to its base class, and the printer status must fall
    // back to 1 (other).
    epson.answer_summary = false;
    SnmpValue value;
    SnmpOid asked = printer_status;
    ASSERT_EQ(epson_mib_value(&asked, &value, 0), SNMP_NO_ERROR);
    EXPECT_EQ(value.integer(), 1) << "no summary";
}

TEST_F(EpsonReaderTest, MibRowsByObject) {
    // Each object with its answer: a text, or a number (text nullptr); status 2 for none.
    struct Case {
        SnmpOid asked;
        int status;
        const char* text;
        int32_t number;
    } cases[] = {
        {oid({1, 3, 6, 1, 4, 1, 1248, 1, 2, 2, 1, 1, 1, 2, 1}), 0, "Stylus", 0},
        {oid({1, 3, 6, 1, 2, 1, 43, 8, 2, 1, 2, 1, 1}), 0, nullptr, 3}, // "Sheet feeder"
        {oid({1, 3, 6, 1, 2, 1, 43, 8, 2, 1, 2, 1, 2}), 2, nullptr, 0}, // no second source
        {oid({1, 3, 6, 1, 2, 1, 43, 15, 1, 1, 5, 1, 6}), 0, "other", 0},
        {oid({1, 3, 6, 1, 2, 1, 43, 14, 1, 1, 4, 1, 1}), 0, nullptr, 5}, // no row answered
        {oid({1, 3, 6, 1, 2, 1, 43, 10, 2, 1, 3, 1, 1}), 0, nullptr, 7}, // online
        {oid({1, 3, 6, 1, 4, 1, 1248, 1, 2, 2, 1, 1, 1, 4, 1}), 0, EPSON_DEFAULT_STATUS, 0},
        {oid({1, 3, 6, 1, 2, 1, 1, 1, 0}), 2, nullptr, 0},
    };
    // Not const, because epson_mib_value takes the identifier through a pointer to non-const.
    for (Case& c : cases) {
        SnmpValue value;
        ASSERT_EQ(epson_mib_value(&c.asked, &value, 0), c.status);
        // Without success there is no value to compare.
        if (c.status != 0) continue;
        if (c.text)
            EXPECT_EQ(std::string(reinterpret_cast<char*>(value.data), size_t(value.length)), c.text);
        else
            EXPECT_EQ(value.integer(), c.number);
    }
    SnmpOid device_type = oid({1, 3, 6, 1, 2, 1, 25, 3, 2, 1, 4, 1});
    SnmpValue value;
    ASSERT_EQ(epson_mib_value(&device_type, &value, 0), SNMP_NO_ERROR);
    EXPECT_EQ(value.type, SNMP_OID);
    EXPECT_EQ(value.length, 13 + 6);
    // Byte 12 holds the number of bytes that follow it, 6 of the 19.
    EXPECT_EQ(value.data[12], 6);
}

// Columns 2, 7 and 8 give severity, code and text of the row that enpc_status_code picks.
// 0x0001FF04 has ER 255 and sub-code 1, which gives row 14; 0xFFFF0600 has ER 6, which stays row
// 6.
TEST_F(EpsonReaderTest, AlertRowsFromTheStatusCode) {
    epson.answer_summary = true;
    struct Case {
        uint32_t summary;
        int column;
        int32_t number;
        const char* text;
    } cases[] = {
        {0xFFFF0600, 2, 3, nullptr},            // ER 6: row 6
        {0xFFFF0600, 7, 808, nullptr},
        {0xFFFF0600, 8, 0, "Supply the paper"},
        {0x0001FF04, 2, 4, nullptr},            // warning 0,1: row 14
        {0x0001FF04, 7, 807, nullptr},
        {0xFFFF0200, 8, 0, "Close top cover"},
        {0xFFFF0200, 4, 1, nullptr},
        {0xFFFF0200, 5, -1, nullptr},
        {0xFFFF0200, 6, -2, nullptr},
        {0xFFFF0200, 9, 0, nullptr},
    };
    for (const Case& c : cases) {
        epson.summary = c.summary;
        SnmpOid asked = oid({1, 3, 6, 1, 2, 1, 43, 18, 1, 1, uint32_t(c.column), 1, 1});
        SnmpValue value;
        ASSERT_EQ(epson_mib_value(&asked, &value, 0), SNMP_NO_ERROR) << c.column;
        if (c.text)
            EXPECT_EQ(std::string(reinterpret_cast<char*>(value.data), size_t(value.length)), c.text);
        else
            EXPECT_EQ(value.integer(), c.number) << std::hex << c.summary << " " << c.column;
    }
    // ER 255 with sub-code 0xFFFF gives 16, one past the last of the 16 rows, so there is no row
    // to answer from.
    epson.summary = 0xFFFFFF04; // ER and WR missing: no alert stands
    SnmpOid asked = oid({1, 3, 6, 1, 2, 1, 43, 18, 1, 1, 2, 1, 1});
    SnmpValue value;
    EXPECT_EQ(epson_mib_value(&asked, &value, 0), SNMP_NO_SUCH_NAME);
}

// The codes cover the edges of the ranges: 9 and 12 move down by one, while 1, 8 and 13 fall to
// 12. Kind 5 gives 0 whatever the code.
TEST(EpsonTables, StatusCodeAndCommandSetRows) {
    struct {
        int kind, code, sub, expected;
    } codes[] = {{5, 4, 0, 0},  {0, 0, 0, 1},     {0, 2, 0, 2},  {0, 7, 0, 7},  {0, 9, 0, 8},
                 {0, 12, 0, 11}, {0, 255, 0, 13}, {0, 255, 1, 14}, {0, 255, 0xFFFF, 16},
                 {0, 255, 7, 15}, {0, 1, 0, 12},  {0, 8, 0, 12},  {0, 13, 0, 12}};
    for (const auto& c : codes)
        EXPECT_EQ(enpc_status_code(c.kind, c.code, c.sub), c.expected) << c.code << "," << c.sub;
    // The first matching prefix wins, so the longer names must stand before the shorter: with
    // "ESCPAGE" ahead of them, "ESCPAGECOLOR" and "ESCPAGES" would not be reached. An empty text
    // matches no row.
    struct {
        const char* text;
        int row;
    } sets[] = {{"EJL", 0}, {"BDC,D4", 1}, {"ESCPAGECOLOR", 7}, {"ESCPAGES", 8}, {"ESCPAGE", 9},
                {"ESCP2E", 5}, {"PCLXL", 16}, {"PCL5", 17}, {"Unknown", 22}, {"GDI", -1}, {"", -1}};
    for (const auto& c : sets) EXPECT_EQ(cmdset_index(c.text), c.row) << c.text;
}

} // namespace

/*
 * Feeds hand-built BER messages to the trap bridge and checks the cached tables, the counter read,
 * the mail texts and the message reader. Helpers nest from the inside out: a cell address and a
 * value make a varbind, the varbinds make a list, and the list closes a trap for port 0. The
 * printer tables are process-wide, so the fixture clears them around the tests. Expected lengths
 * and texts follow from the values that the trap builder puts into its columns, so a change there
 * shifts them.
 */
#include "snmp/bridge/bridge_mail.h"
#include "snmp/bridge/printer_tables.h"
#include "snmp/bridge/snmp_bridge_link.h"

#include "core/params_test_fixture.h"
#include "printer/port/peripheral_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

// Content under 128 bytes gets the one-byte length. Longer content gets 0x82 and two length bytes,
// even where one would do: 200 bytes give 82 00 C8. Two bytes can express at most 65,535.
Bytes tlv(uint8_t tag, const Bytes& content) {
    Bytes out(1, char(tag));
    if (content.size() < 128) {
        out += char(content.size());
    } else {
        out += char(0x82);
        out += char(content.size() >> 8);
        out += char(content.size() & 0xFF);
    }
    return out + content;
}

// One content byte holds -128 to 127, which is enough for the entry, value and trap numbers used
// here.
Bytes ber_integer(int value) {
    return tlv(0x02, Bytes(1, char(value)));
}

// 1.3.6.1.4.1.4417.4.c.1.1.column.entry (alert table c = 1, counter table c = 2).
Bytes cell(int table, int column, int entry) {
    // A2 41 is the two-byte form of 4417: 0x22 * 128 + 0x41 = 4352 + 65. Column and entry are
    // appended as single bytes, so they must stay below 128 to be valid OID parts.
    Bytes oid("\x2B\x06\x01\x04\x01\xA2\x41\x04", 8);
    oid += char(table);
    oid += "\x01\x01";
    oid += char(column);
    oid += char(entry);
    return tlv(0x06, oid);
}

// A printer trap: enterprise 4417.4, NULL address and time, the varbinds of the columns.
Bytes printer_trap(int specific, int table, int entry, const std::vector<int>& columns,
                   const char* name = "Label error") {
    Bytes bindings;
    for (int column : columns) {
        // Columns 4 and 6 carry the text, column 1 the entry number and column 2 the value 1, on
        // which the expected counts and active flags rest. Other columns carry integer 0.
        Bytes value = column == 4 || column == 6 ? tlv(0x04, name)
                      : column == 1              ? ber_integer(entry)
                                                 : ber_integer(column == 2 ? 1 : 0);
        bindings += tlv(0x30, cell(table, column, entry) + value);
    }
    return tlv(0xA4, tlv(0x06, Bytes("\x2B\x06\x01\x04\x01\xA2\x41\x04", 8)) + tlv(0x05, "") +
                         ber_integer(6) + ber_integer(specific) + tlv(0x05, "") + tlv(0x30, bindings));
}

int forward(const Bytes& message) {
    return printer_trap_forward(0, reinterpret_cast<const uint8_t*>(message.data()),
                                int(message.size()));
}

class BridgeTest : public params_test::ParamsTest {
protected:
    void SetUp() override {
        ParamsTest::SetUp();
        printer_tables_clear();
    }
    void TearDown() override {
        printer_tables_clear();
        ParamsTest::TearDown();
    }
};

TEST_F(BridgeTest, PrinterTrapsUpdateTheTablesOrAreIgnored) {
    Bytes whole = printer_trap(3, 1, 5, {1, 2, 4, 6});
    Bytes other_enterprise = whole;
    // The search starts behind the two headers of two bytes each and finds the 04 at index 7, so
    // the enterprise becomes 1.3.6.1.3.1.4417.4. Its length stays 8, which leaves the byte
    // comparison as the reason for refusal.
    other_enterprise[other_enterprise.find('\x04', 4)] = 0x03;
    struct {
        const char* what;
        Bytes message;
        int result;
        bool updated;
    } cases[] = {
        {"an alert", whole, 1, true},
        {"specific 5", printer_trap(5, 1, 5, {1, 2, 4, 6}), 0, false},
        {"truncated", whole.substr(0, whole.size() - 4), 0, false},
        {"another enterprise", other_enterprise, 0, false},
        {"bytes after the PDU", whole + "xx", 1, true},
        {"no name column", printer_trap(3, 1, 5, {1, 2}), 1, true},
        {"a GetRequest", tlv(0xA0, ber_integer(1)), 0, false},
    };
    for (const auto& c : cases) {
        // Without this, a row filled by an earlier case would make an ignored message look like an
        // update.
        printer_tables_clear();
        EXPECT_EQ(forward(c.message), c.result) << c.what;
        const PrinterAlertEntry& row = printer_alert_table[0][5];
        EXPECT_EQ(row.entry == 5 && row.active, c.updated) << c.what;
    }
    // The last case left the tables empty, so the alert is sent again before its name is read.
    forward(whole);
    EXPECT_STREQ(printer_alert_table[0][5].name.c_str(), "Label error");
}

TEST_F(BridgeTest, CounterTrapsSetTheCounterTheAccountingReads) {
    int32_t pages = 0;
    EXPECT_EQ(qamp_counter_read(0, 1, &pages), 0) << "not read yet";
    Bytes trap = printer_trap(4, 2, 1, {1, 2, 4, 5});
    ASSERT_EQ(forward(trap), 1);
    ASSERT_EQ(qamp_counter_read(0, 1, &pages), 1);
    EXPECT_EQ(pages, 1);
    // Index 4 is one past the last counter entry, and port 8 below lies past the last port.
    EXPECT_EQ(qamp_counter_read(0, 4, &pages), 0);
    EXPECT_EQ(qamp_counter_read(8, 1, &pages), 0);
    // An entry beyond the four rows is passed by.
    EXPECT_EQ(forward(printer_trap(4, 2, 9, {1, 2, 4})), 1);
}

TEST_F(BridgeTest, MailTextsCarryNoLineBreaksFromThePrinter) {
    // CR and LF each become one space, hence the two spaces expected after "Cover" in both subject
    // and body.
    ASSERT_EQ(forward(printer_trap(3, 1, 2, {1, 2, 4}, "Cover\r\nBcc: x@y")), 1);
    param_block.nf[0].mail_list1 = "2";
    char subject[256], body[2048];
    status_mail_compose(0, 1, 2, subject, sizeof subject, body, sizeof body);
    EXPECT_EQ(strpbrk(subject, "\r\n"), nullptr) << subject;
    EXPECT_NE(std::string(subject).find("Cover  Bcc: x@y"), std::string::npos) << subject;
    EXPECT_NE(std::string(body).find("  (X) Cover  Bcc: x@y\r\n"), std::string::npos) << body;

    ASSERT_EQ(forward(printer_trap(4, 2, 0, {1, 2, 4})), 1);
    // A trap does not update the unit (column 5), which normally comes from the table sync, so the
    // test puts it into the row directly.
    qamp_counter_table[0][0].unit.assign("labels", 6);
    counter_mail_compose(0, 0, subject, sizeof subject, body, sizeof body);
    EXPECT_STREQ(subject, "Label error: 1 labels");
}

// A channel that hands out scripted reads, then reports the end.
class ReadPort final : public PeripheralIO {
public:
    ReadPort() : PeripheralIO(0, 0, "reads") {}
    std::vector<Bytes> reads;
    int read(int, uint8_t* destination, int capacity, int32_t) override {
        // Running out of script is a failed read (-1), while an empty string in the script returns
        // 0 and plays a wait in which nothing arrived.
        if (reads.empty()) return -1;
        Bytes next = reads.front();
        reads.erase(reads.begin());
        int count = std::min(int(next.size()), capacity);
        memcpy(destination, next.data(), size_t(count));
        return count;
    }
};

// Both messages are 44 bytes long. The reads deliver 49, 39, 7, 0 and 44 bytes: the first call
// leaves 5 bytes over, the second completes them with 39, and the 7 bytes of the third are dropped
// at the empty read.
TEST_F(BridgeTest, TheReaderKeepsWhatFollowsAMessageAndDropsWhatIsCutShort) {
    Bytes first = printer_trap(3, 1, 1, {1});
    Bytes second = printer_trap(3, 1, 2, {1});
    ReadPort port;
    BridgeReader reader;
    port.reads = {first + second.substr(0, 5), second.substr(5), second.substr(0, 7), "", first};
    auto next = [&] {
        int length = bridge_read_message(&port, 1, &reader);
        // The message is copied out at once, because the next call discards it from the reader's
        // buffer.
        return length > 0 ? Bytes(reinterpret_cast<char*>(reader.buffer), size_t(length))
                          : Bytes(length == 0 ? "(nothing)" : "(end)");
    };
    EXPECT_EQ(next(), first);
    EXPECT_EQ(next(), second);
    EXPECT_EQ(next(), "(nothing)") << "a message left unfinished for a wait";
    EXPECT_EQ(next(), first) << "the next one read from its beginning";
    EXPECT_EQ(next(), "(end)");

    // A message announced longer than the buffer ends the session.
    port.reads = {Bytes("\xA4\x82\x10\x00", 4)};
    // A new reader starts without leftovers. The header announces 0x1000 = 4,096 content bytes
    // against a buffer of 2,048, so its four bytes are enough to fail the read.
    reader = BridgeReader();
    EXPECT_LT(bridge_read_message(&port, 1, &reader), 0);
}

} // namespace

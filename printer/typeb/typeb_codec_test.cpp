// The pure parts of the Type-B port: the status-text reader with what its queries make of
// it, the operation-command reply reader, and the bare SNMP PDUs of the MIB and trap
// channels.
#include "printer/port/peripheral_io.h"
#include "printer/typeb/typeb_reply.h"
#include "printer/typeb/typeb_snmp.h"
#include "printer/typeb/typeb_status.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Each row pins the three readings of one status text. The summary packs fields into one word: the
// ST byte lowest, ER above it and WR in the upper half, with all bits set where a field is absent.
// So ST:04 with WR:00,01 gives 0x0001FF04, and a text without fields gives 0xFFFFFFFF. The name
// follows ST alone. The flags need not come from an error: ST:05 is offline by itself, while ER:01
// raises none.
TEST(TypeBStatusText, FieldsGiveFlagsSummaryAndName) {
    struct Case {
        const char* text;
        uint32_t flags;
        uint32_t summary;
        const char* name;
    } cases[] = {
        {"@BDC ST\r\nST:04;IG:0205;\f", 0, 0xFFFFFF04, "idle"},
        {"@BDC ST\r\nST:00;ER:06;\f", PRT_OFFLINE | PRT_PAPER_EMPTY, 0xFFFF0600, "error"},
        {"@BDC ST\r\nST:00;ER:02;\f", PRT_OFFLINE | PRT_COVER_OPEN, 0xFFFF0200, "error"},
        {"@BDC ST\r\nST:00;ER:04;\f", PRT_OFFLINE | PRT_PAPER_JAM, 0xFFFF0400, "error"},
        {"@BDC ST\r\nST:00;ER:01;\f", 0, 0xFFFF0100, "error"},
        {"@BDC ST\r\nST:05;\f", PRT_OFFLINE, 0xFFFFFF05, "pause"},
        {"@BDC ST\r\nST:04;WR:00,01;\f", PRT_PAPER_LOW, 0x0001FF04, "idle"},
        {"@BDC ST\r\nST:0A;\f", 0, 0xFFFFFF0A, "shutdown"},
        {"@BDC ST\r\nST:2F;\f", 0, 0xFFFFFF2F, "unexpected"},
        {"@BDC ST\r\n\f", 0, 0xFFFFFFFF, "unknown"},
        {"ST:", 0, 0xFFFFFFFF, "unknown"},
    };
    for (const Case& c : cases) {
        TypeBStatus status = typeb_status_parse(c.text, strlen(c.text));
        EXPECT_EQ(typeb_status_flags(status), c.flags) << c.text;
        EXPECT_EQ(typeb_status_summary(status), c.summary) << c.text;
        EXPECT_STREQ(typeb_status_name(status), c.name) << c.text;
    }
}

TEST(TypeBStatusText, InputSourcesAndCardNumber) {
    // IG lists the inputs, parted by commas, as two hex pairs each: 0205 is index 2 with capacity
    // 5000, and 0E03 is index 14, which shows that the pairs are not decimal. The lone 1 is there
    // to be refused.
    const char text[] = "@BDC ST\r\nST:04;IG:0205,0E03,1;CD:01000000000" "1A2B3C4D;\f";
    // The terminating NUL is left out, as the readers take a text with its length.
    size_t length = sizeof text - 1;
    EXPECT_EQ(typeb_input_index(text, length, 0), 2);
    EXPECT_STREQ(typeb_input_name(2), "Sheet feeder bin 1");
    EXPECT_EQ(typeb_input_capacity(text, length, 0), 5000);
    EXPECT_EQ(typeb_input_index(text, length, 1), 14);
    EXPECT_STREQ(typeb_input_name(14), "Roll");
    EXPECT_EQ(typeb_input_index(text, length, 2), -1) << "an entry too short";
    // Capacity has its own failure value, -2, where the index gives -1.
    EXPECT_EQ(typeb_input_capacity(text, length, 2), -2);
    EXPECT_EQ(typeb_input_index(text, length, 3), -1) << "no such entry";
    EXPECT_STREQ(typeb_input_name(99), "Unknown");
    uint32_t number = 0;
    ASSERT_TRUE(typeb_card_number(text, length, &number));
    EXPECT_EQ(number, 0x1A2B3C4Du);
    // Only the leading pair differs from the accepted number, 03 in place of 01, so it is this
    // prefix that makes the reader refuse. The number itself is the last eight hex digits.
    const char other[] = "CD:03000000000" "1A2B3C4D;";
    EXPECT_FALSE(typeb_card_number(other, sizeof other - 1, &number));
    EXPECT_EQ(typeb_error_state_flags(0x40), PRT_PAPER_EMPTY);
    // Four bits in one call show that the flags add up rather than the first match winning.
    EXPECT_EQ(typeb_error_state_flags(0x02 | 0x04 | 0x08 | 0x80),
              PRT_OFFLINE | PRT_PAPER_JAM | PRT_COVER_OPEN | PRT_PAPER_LOW);
}

// Feeds the bytes; the reply once complete, else nullptr.
const TypeBReply* feed(TypeBReply& reply, const std::string& bytes) {
    // Stops at the byte that completes the reply, so later bytes of the same string are never fed.
    // The state lives in the reply, which lets a caller go on with the next piece.
    for (char byte : bytes)
        if (reply.feed(uint8_t(byte))) return &reply;
    return nullptr;
}

TEST(TypeBReplyReader, BareStatusFramedRepliesAndOverflow) {
    TypeBReply reply;
    // The first two bytes lack bit 7 and are skipped. 0xA0 has it and is complete at once, unlike
    // 0x80 below, which opens a frame.
    ASSERT_TRUE(feed(reply, "\x01\x7F\xA0"));
    EXPECT_EQ(reply.status, 0xA0) << "bytes without bit 7 are passed by";

    reply.reset();
    // A frame is 0x80, the length low byte first, the payload and one trailer byte. Here the
    // length is 5 and the trailer 0x3F, of which 0x3F & 0xE0 = 0x20 remains. The explicit count 3
    // keeps the NUL in the header.
    std::string framed = std::string("\x80\x05\x00", 3) + "ESP P" + "\x3F";
    ASSERT_TRUE(feed(reply, framed));
    EXPECT_EQ(reply.status, 0x20) << "the trailer's top three bits";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply.payload), size_t(reply.kept())), "ESP P");
    EXPECT_FALSE(reply.overflow);

    reply.reset();
    // With length 0 the byte after the header is already the trailer.
    ASSERT_TRUE(feed(reply, std::string("\x80\x00\x00\x20", 4))) << "an empty payload";
    EXPECT_EQ(reply.kept(), 0);

    reply.reset();
    // The length bytes 10 02 mean 0x210, or 528, more than the payload buffer holds. The reader
    // must still count all of them, or it would take an x for the trailer.
    std::string big = std::string("\x80\x10\x02", 3) + std::string(0x210, 'x') + "\x20";
    ASSERT_TRUE(feed(reply, big));
    EXPECT_TRUE(reply.overflow) << "528 bytes: read and dropped";
    EXPECT_EQ(reply.kept(), TYPEB_REPLY_PAYLOAD);

    // Three bytes stand before the text, the same three that on_opcmd skips when it stores the
    // status. The whole is 18 bytes long; cut to 16 it no longer passes.
    std::string status = std::string(3, '\0') + "@BDC ST\r\nST:04;";
    EXPECT_TRUE(typeb_payload_is_status(reinterpret_cast<const uint8_t*>(status.data()),
                                        int(status.size())));
    EXPECT_FALSE(typeb_payload_is_status(reinterpret_cast<const uint8_t*>(status.data()), 16));
}

TEST(TypeBReplyReader, TakesRepliesInRandomPieces) {
    // The fixed seed gives the same pieces on every run, so a failure can be repeated.
    std::mt19937 random(143);
    // One byte to skip, a header with length 9, nine characters and the trailer.
    const std::string stream = std::string("\x02\x80\x09\x00", 4) + "@BDC ST\r\n" + "\x20";
    for (int round = 0; round < 50; ++round) {
        TypeBReply reply;
        size_t position = 0;
        const TypeBReply* done = nullptr;
        while (!done && position < stream.size()) {
            // Pieces of one to four bytes split the header, payload and trailer at changing
            // places. The last piece may reach past the end: substr cuts it short and the loop
            // condition copes with the larger position.
            size_t piece = 1 + random() % 4;
            done = feed(reply, stream.substr(position, piece));
            position += piece;
        }
        ASSERT_TRUE(done);
        EXPECT_EQ(reply.kept(), 9);
        EXPECT_EQ(reply.status, 0x20);
    }
}

// Built from pointer and length, so NUL bytes inside a PDU are compared too.
std::string bytes_of(const uint8_t* data, int length) {
    return std::string(reinterpret_cast<const char*>(data), size_t(length));
}

TEST(TypeBPdus, RequestsCarryTheirTypeAndValue) {
    uint8_t buffer[TYPEB_PDU_MAX];
    SnmpOid status = typeb_oid({1, 3, 6, 1, 4, 1, 1248, 1, 2, 2, 1, 1, 1, 4, 1});
    int length = typeb_pdu_encode(0xA0, status, nullptr, buffer);
    const std::string oid_bytes = bytes_of(status.content, status.length);
    // The lengths nest from the inside: the 15 name bytes with their header and the two-byte NULL
    // make 19 (0x13), with a header 21 (0x15), and with another header and three integers of three
    // bytes each 32 (0x20).
    EXPECT_EQ(bytes_of(buffer, length),
              std::string("\xA0\x20\x02\x01\x01\x02\x01\x00\x02\x01\x00\x30\x15\x30\x13\x06\x0F", 17) +
                  oid_bytes + std::string("\x05\x00", 2));

    SnmpOid name = typeb_oid({1, 3, 6, 1, 4, 1, 1248, 1, 3, 2, 1, 4, 1, 0});
    SnmpValue text;
    text.set_bytes(SNMP_OCTETS, "ORV-EPSON", 9);
    length = typeb_pdu_encode(0xA3, name, &text, buffer);
    // The set type 0xA3 goes out with bit 0x40 added for names in this subtree.
    EXPECT_EQ(buffer[0], 0xE3) << "under 1248.1.3";
    EXPECT_EQ(bytes_of(buffer + length - 11, 11), std::string("\x04\x09ORV-EPSON", 11));

    SnmpValue number;
    // Integers take no more content bytes than they need: one for 0 and 1, two for 0x1234. The
    // value stands last in the PDU, so comparing the tail is enough.
    for (auto [value, encoded] : {std::pair<int32_t, std::string>{0, std::string("\x02\x01\x00", 3)},
                                  {1, "\x02\x01\x01"},
                                  {0x1234, "\x02\x02\x12\x34"}}) {
        number.set_integer(SNMP_INTEGER, value);
        length = typeb_pdu_encode(0xA3, name, &number, buffer);
        EXPECT_EQ(bytes_of(buffer + length - int(encoded.size()), int(encoded.size())), encoded);
    }
    // The buffer still holds the previous PDU, so its first byte counts only if the encoder
    // reports a length.
    EXPECT_EQ(typeb_pdu_encode(0xA1, status, nullptr, buffer) > 0 ? buffer[0] : 0, 0xA1);
}

TEST(TypeBPdus, RepliesAndTraps) {
    SnmpOid oid;
    SnmpValue value;
    const std::string ok = std::string("\xA2\x15\x02\x01\x01\x02\x01\x00\x02\x01\x00\x30\x0A\x30\x08"
                                       "\x06\x03\x2B\x06\x01\x04\x01\x41",
                                       23);
    ASSERT_EQ(typeb_reply_decode(reinterpret_cast<const uint8_t*>(ok.data()), int(ok.size()), &oid,
                                 &value),
              0);
    EXPECT_EQ(oid.length, 3);
    EXPECT_EQ(value.type, SNMP_OCTETS);
    EXPECT_EQ(value.data[0], 'A');
    std::string missing = ok;
    // Byte 7 is the value of the error status. 2 is handed through as it is, while 3 comes back as
    // the general failure 5.
    missing[7] = 2;
    EXPECT_EQ(typeb_reply_decode(reinterpret_cast<const uint8_t*>(missing.data()),
                                 int(missing.size()), &oid, &value),
              2);
    missing[7] = 3;
    EXPECT_EQ(typeb_reply_decode(reinterpret_cast<const uint8_t*>(missing.data()),
                                 int(missing.size()), &oid, &value),
              5);
    // Every shorter length, zero included, must be refused, though the bytes behind the cut are
    // still in memory.
    for (size_t cut = 0; cut < ok.size(); ++cut)
        EXPECT_EQ(typeb_reply_decode(reinterpret_cast<const uint8_t*>(ok.data()), int(cut), &oid,
                                     &value),
                  5)
            << cut;

    // A grant trap: enterprise, agent, generic 6, specific 1, time, one varbind.
    const std::string trap = std::string(
        "\xA4\x21\x06\x03\x2B\x06\x01\x40\x04\x00\x00\x00\x00\x02\x01\x06\x02\x01\x01\x43\x01\x00"
        "\x30\x0B\x30\x09\x06\x04\x2B\x06\x01\x02\x02\x01\x01",
        35);
    static TypeBTrap decoded;
    ASSERT_TRUE(typeb_trap_decode(reinterpret_cast<const uint8_t*>(trap.data()), int(trap.size()),
                                  &decoded));
    EXPECT_EQ(decoded.generic, 6);
    EXPECT_EQ(decoded.specific, 1);
    ASSERT_EQ(decoded.count, 1);
    EXPECT_EQ(decoded.values[0].integer(), 1);
    // The outer length 0x21 promises 35 bytes in all, so 30 is a cut trap.
    EXPECT_FALSE(typeb_trap_decode(reinterpret_cast<const uint8_t*>(trap.data()), 30, &decoded));
}

} // namespace

/*
 * Checks the BER routines against byte sequences written out by hand, mostly as tables of input
 * and expected result. A used or written count of 0 stands for refusal, so a refused row checks
 * that count and skips the decoded value. Encoders are compared as hex text, which shows the
 * differing bytes when a check fails. Integers and sub-identifiers are also decoded again, to show
 * that both directions agree.
 */
#include "net/snmp/ber.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The separating space goes in front of each byte but the first; four characters hold the space,
// two digits and the terminator. A length of 0 gives an empty text, so a failed encoding never
// matches an expected sequence.
std::string hex(const uint8_t* data, int length) {
    std::string text;
    char two[4];
    for (int i = 0; i < length; ++i) {
        snprintf(two, sizeof two, i ? " %02X" : "%02X", data[i]);
        text += two;
    }
    return text;
}

// Covers the edges of each form: 0x7F is the last short length, 0x81 0x80 the first long one. The
// row with 0x84 has a leading zero byte and is still accepted, since the shortest form is not
// demanded.
TEST(Ber, LengthDecodingAcceptsOneToFourLengthBytes) {
    struct {
        Bytes input;
        int used;
        uint32_t length;
    } cases[] = {
        {{0x05}, 1, 5},
        {{0x7F}, 1, 127},
        {{0x81, 0x80}, 2, 128},
        {{0x82, 0x01, 0x2C}, 3, 300},
        {{0x84, 0x00, 0x01, 0x00, 0x00}, 5, 65536},
        {{0x80}, 0, 0},                // indefinite
        {{0x85, 0, 0, 0, 0, 1}, 0, 0}, // more than four length bytes
        {{0xFF}, 0, 0},
        {{0x82, 0x01}, 0, 0}, // cut off by the end
        {{}, 0, 0},
    };
    for (const auto& test : cases) {
        uint32_t length = 0;
        int used =
            ber_len_decode(test.input.data(), test.input.data() + test.input.size(), &length);
        EXPECT_EQ(used, test.used) << hex(test.input.data(), int(test.input.size()));
        // A refused header yields no length, so there is nothing to compare.
        if (used) {
            EXPECT_EQ(length, test.length);
        }
    }
}

TEST(Ber, LengthEncodingMovesTheContentBehindTheHeader) {
    // Leaves space behind the 300 content bytes for them to move by the three header bytes.
    uint8_t buffer[400] = {};
    for (int i = 0; i < 300; ++i)
        buffer[i] = uint8_t(i);
    ASSERT_EQ(ber_len_encode(buffer, buffer + sizeof buffer, 300, buffer), 303);
    // The three header bytes, 0x012C being 300, then content bytes 0 and 1, which lay at the start
    // of the buffer before the move.
    EXPECT_EQ(hex(buffer, 5), "82 01 2C 00 01");
    // The last content byte, index 299, now lies three places further on.
    EXPECT_EQ(buffer[302], uint8_t(299));
    EXPECT_EQ(ber_len_encode(buffer, buffer + sizeof buffer, 65536, buffer), 0);
    // No room for the content behind the header.
    EXPECT_EQ(ber_len_encode(buffer, buffer + 200, 300, buffer), 0);
}

// The rows sit where the byte count changes. 127 fits one byte, while 128 needs a 00 in front to
// stay positive; -129 needs FF 7F because 7F alone would read as 127.
TEST(Ber, IntegersInTheShortestForm) {
    struct {
        uint8_t tag;
        uint32_t value;
        std::string bytes;
    } cases[] = {
        {0x02, 0, "02 01 00"},
        {0x02, 127, "02 01 7F"},
        {0x02, 128, "02 02 00 80"},
        {0x02, 256, "02 02 01 00"},
        {0x02, uint32_t(-1), "02 01 FF"},
        {0x02, uint32_t(-129), "02 02 FF 7F"},
        {0x02, 0x80000000u, "02 04 80 00 00 00"},
        {0x42, 200, "42 02 00 C8"},
        // Unsigned types in X.690 form: a set top bit takes a leading zero byte.
        {0x41, 0xFFFFFFFFu, "41 05 00 FF FF FF FF"},
        {0x41, 0x80000000u, "41 05 00 80 00 00 00"},
        {0x43, 0x7FFFFFFFu, "43 04 7F FF FF FF"},
    };
    for (const auto& test : cases) {
        // The longest row takes seven bytes: tag, length and five bytes of content.
        uint8_t buffer[8];
        int written = ber_int_encode(buffer, buffer + sizeof buffer, test.tag, test.value);
        EXPECT_EQ(hex(buffer, written), test.bytes) << test.value;
        int32_t back = 0;
        EXPECT_EQ(ber_int_decode(buffer, buffer + written, &back), written);
        // Compared as unsigned because the decoder returns an int32_t, in which 0xFFFFFFFF under
        // tag 0x41 appears as -1.
        EXPECT_EQ(uint32_t(back), test.value) << test.bytes;
    }
    uint8_t small[3];
    // 128 as an INTEGER takes four bytes, 02 02 00 80, one more than there is room for.
    EXPECT_EQ(ber_int_encode(small, small + sizeof small, 0x02, 128), 0);
}

// The same content byte reads differently by tag: 80 under 0x02 is -128, FF under 0x41 is 255.
// Five bytes pass only for an unsigned tag with a leading 00; six are refused even when the extra
// ones are zero.
TEST(Ber, IntegerDecodingSignsOnlyIntegersAndRefusesWiderNumbers) {
    struct {
        Bytes input;
        int used; // 0: refused
        int32_t value;
    } cases[] = {
        {{0x02, 0x04, 0x7F, 0xFF, 0xFF, 0xFF}, 6, 0x7FFFFFFF},
        {{0x02, 0x04, 0x80, 0x00, 0x00, 0x00}, 6, int32_t(0x80000000)},
        {{0x02, 0x01, 0x80}, 3, -128},
        {{0x02, 0x00}, 2, 0},
        {{0x41, 0x01, 0xFF}, 3, 0xFF},
        // An unsigned type takes a fifth byte, the 00 in front of a set top bit.
        {{0x41, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 7, int32_t(0xFFFFFFFF)},
        {{0x43, 0x05, 0x00, 0x00, 0x00, 0x00, 0x01}, 7, 1},
        // Wider than 32 bits: refused, not cut to the last four bytes.
        {{0x02, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 0},
        {{0x02, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 0},
        {{0x41, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00}, 0, 0},
        {{0x42, 0x06, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 0},
        {{0x02, 0x04, 0x01, 0x02}, 0, 0}, // cut off by the end
    };
    for (const auto& test : cases) {
        int32_t value = 12345;
        int content = -1;
        int used = ber_int_decode(test.input.data(), test.input.data() + test.input.size(), &value,
                                  &content);
        EXPECT_EQ(used, test.used) << hex(test.input.data(), int(test.input.size()));
        if (!used) continue;
        EXPECT_EQ(value, test.value) << hex(test.input.data(), int(test.input.size()));
        // The accepted rows all have a one-byte length, so the content is the input less tag and
        // length.
        EXPECT_EQ(content, int(test.input.size()) - 2);
    }
}

TEST(Ber, OctetStringsKeepRoomForTheTerminator) {
    // 16 content bytes are the most that fit a capacity of 17 together with the terminator.
    Bytes sixteen = {0x04, 16};
    for (int i = 0; i < 16; ++i)
        sixteen.push_back(uint8_t('a' + i));
    char text[17];
    int capacity = 17;
    EXPECT_EQ(ber_octets_decode(sixteen.data(), sixteen.data() + sixteen.size(),
                                reinterpret_cast<uint8_t*>(text), &capacity),
              18);
    EXPECT_EQ(capacity, 16);
    EXPECT_STREQ(text, "abcdefghijklmnop");

    Bytes seventeen = sixteen;
    // The length byte must grow with the content; otherwise the decoder would read 16 bytes and
    // succeed.
    seventeen[1] = 17;
    seventeen.push_back('q');
    // The earlier call replaced the capacity with the content length, 16, so it is set again
    // before each decode.
    capacity = 17;
    EXPECT_EQ(ber_octets_decode(seventeen.data(), seventeen.data() + seventeen.size(),
                                reinterpret_cast<uint8_t*>(text), &capacity),
              0);
    // A byte string needs no terminator: the same 17 bytes fit a 17-byte capacity.
    seventeen[0] = 0x19;
    capacity = 17;
    EXPECT_EQ(ber_octets_decode(seventeen.data(), seventeen.data() + seventeen.size(),
                                reinterpret_cast<uint8_t*>(text), &capacity),
              19);

    Bytes empty = {0x04, 0x00};
    // Spoils the old text, so the empty result below shows that the terminator was written for
    // empty content too.
    text[0] = 'x';
    capacity = 17;
    EXPECT_EQ(ber_octets_decode(empty.data(), empty.data() + 2, reinterpret_cast<uint8_t*>(text),
                                &capacity),
              2);
    EXPECT_EQ(capacity, 0);
    EXPECT_STREQ(text, "");
    // Without a destination the TLV is skipped.
    EXPECT_EQ(ber_octets_decode(sixteen.data(), sixteen.data() + sixteen.size(), nullptr, nullptr),
              18);
}

// The failing rows cover a NULL with content, an empty OBJECT IDENTIFIER and tags that
// ber_value_decode does not handle.
TEST(Ber, ValuesDecodeIntoTheRecordOrFail) {
    struct {
        Bytes input;
        int used;
        uint8_t type;
    } cases[] = {
        {{0x05, 0x00}, 2, 0x05},
        {{0x05, 0x01, 0x00}, 0, 0},
        {{0x43, 0x02, 0x01, 0x00}, 4, 0x43},
        {{0x40, 0x04, 10, 0, 0, 1}, 6, 0x40},
        {{0x06, 0x03, 43, 6, 1}, 5, 0x06},
        {{0x06, 0x00}, 0, 0},
        {{0x30, 0x00}, 0, 0}, // not a value
        {{0x44, 0x01, 0x00}, 0, 0},
    };
    for (const auto& test : cases) {
        SnmpValue value;
        int used =
            ber_value_decode(test.input.data(), test.input.data() + test.input.size(), &value);
        EXPECT_EQ(used, test.used) << hex(test.input.data(), int(test.input.size()));
        if (used) {
            EXPECT_EQ(value.type, test.type);
        }
    }
    // A value longer than the record is refused, not cut.
    Bytes long_text = {0x04, 0x82, 0x02, 0x00};
    // Four header bytes and 512 of content, matching the length 0x0200. The input is complete, so
    // the refusal comes from the record's size: the terminator would need a 513th byte.
    long_text.resize(4 + 512, 'x');
    SnmpValue value;
    EXPECT_EQ(ber_value_decode(long_text.data(), long_text.data() + long_text.size(), &value), 0);
    long_text[2] = 0x01; // 511 bytes fit with the terminator
    long_text[3] = 0xFF;
    // Shortened to match the new length, 0x01FF.
    long_text.resize(4 + 511);
    EXPECT_EQ(ber_value_decode(long_text.data(), long_text.data() + long_text.size(), &value),
              4 + 511);
    EXPECT_EQ(value.length, 511);
}

TEST(Ber, NamesLongerThanTheOidRecordAreRefused) {
    Bytes name = {0x06, 126};
    name.resize(2 + 126, 1);
    // 43 stands for the arcs 1.3; the other bytes are one-byte sub-identifiers of value 1.
    name[2] = 43;
    SnmpOid oid;
    EXPECT_EQ(ber_name_decode(name.data(), name.data() + name.size(), &oid), 128);
    EXPECT_EQ(oid.length, 126);
    name[1] = 127;
    // Adds the byte the new length calls for. Without it the name would fail as cut off, and the
    // limit of the record would go untested.
    name.push_back(1);
    EXPECT_EQ(ber_name_decode(name.data(), name.data() + name.size(), &oid), 0);
}

// Type 0x19 must come out under tag 04, and type 24, which the encoder does not know, as NULL with
// its data dropped.
TEST(Ber, ValueEncodingByType) {
    struct {
        uint8_t type;
        Bytes data;
        std::string bytes;
    } cases[] = {
        {0x04, {'o', 'k'}, "04 02 6F 6B"},
        {0x19, {1, 2}, "04 02 01 02"},
        {0x40, {10, 0, 0, 1}, "40 04 0A 00 00 01"},
        {0x06, {43, 6, 1}, "06 03 2B 06 01"},
        {0x05, {}, "05 00"},
        {24, {'x'}, "05 00"},
    };
    for (const auto& test : cases) {
        SnmpValue value;
        value.set_bytes(test.type, test.data.data(), int(test.data.size()));
        uint8_t buffer[16];
        int written = ber_value_encode(buffer, buffer + sizeof buffer, &value);
        EXPECT_EQ(hex(buffer, written), test.bytes);
    }
    SnmpValue counter;
    // The record keeps 32 bits with a sign; the tag makes the encoder treat -1 as 0xFFFFFFFF and
    // put 00 in front.
    counter.set_integer(0x41, -1);
    uint8_t buffer[16];
    EXPECT_EQ(hex(buffer, ber_value_encode(buffer, buffer + sizeof buffer, &counter)),
              "41 05 00 FF FF FF FF");
}

// The rows run from one byte to four: 127 is the last value in one group, 128 the first in two,
// and 2^28 - 1 fills all four.
TEST(Ber, SubIdentifiers) {
    struct {
        uint32_t value;
        std::string bytes;
    } cases[] = {
        {0, "00"}, {127, "7F"}, {128, "81 00"}, {4417, "A2 41"}, {(1u << 28) - 1, "FF FF FF 7F"}};
    for (const auto& test : cases) {
        uint8_t buffer[4];
        int written = oid_subid_encode(test.value, buffer, buffer + sizeof buffer);
        EXPECT_EQ(hex(buffer, written), test.bytes);
        const uint8_t* cursor = buffer;
        EXPECT_EQ(oid_subid_read(&cursor, buffer + written), test.value);
        // The reader must stop right behind the last group, or the next sub-identifier would start
        // in the wrong place.
        EXPECT_EQ(cursor, buffer + written);
    }
    uint8_t buffer[4];
    EXPECT_EQ(oid_subid_encode(1u << 28, buffer, buffer + 4), 0);
    // A sub-identifier cut off by the end stops there.
    uint8_t cut[] = {0x81, 0x82};
    const uint8_t* cursor = cut;
    // Both bytes have the continuation bit set, so only the end stops the read. Just the cursor is
    // checked, not the value.
    oid_subid_read(&cursor, cut + 2);
    EXPECT_EQ(cursor, cut + 2);
}

TEST(Ber, OidsCompareNumerically) {
    // 2 < 128 < 16383 < 16384, whatever their byte lengths.
    uint8_t two[] = {2}, one_two_eight[] = {0x81, 0x00}, big[] = {0xFF, 0x7F},
            bigger[] = {0x81, 0x80, 0x00};
    EXPECT_LT(oid_compare(two, 1, one_two_eight, 2), 0);
    EXPECT_LT(oid_compare(one_two_eight, 2, big, 2), 0);
    // The row that needs a numeric comparison: byte by byte, FF would sort after 81.
    EXPECT_LT(oid_compare(big, 2, bigger, 3), 0);
    uint8_t prefix[] = {43, 6}, longer[] = {43, 6, 1};
    // Equal up to the end of the shorter one, so the length decides.
    EXPECT_LT(oid_compare(prefix, 2, longer, 3), 0);
    EXPECT_EQ(oid_compare(longer, 3, longer, 3), 0);
}

} // namespace

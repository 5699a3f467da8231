/*
 * Checks the compact format byte by byte in both directions: records are encoded and compared with
 * literal bytes, and literal elements are decoded and compared with record fields. Most cases sit
 * in tables, so a new one usually needs just a row. Refusals are recognised by a result of 0,
 * which the encoding helper turns into an empty vector.
 */
#include "net/snmp/compact.h"

#include "net/snmp/ber.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds the record from dotted text; the length is whatever oid_from_text returns for the content
// it wrote.
SnmpOid oid_of(const char* dotted) {
    SnmpOid oid;
    oid.length = uint8_t(oid_from_text(dotted, oid.content, SNMP_OID_MAX));
    return oid;
}

Bytes encode(const SnmpOid& oid, const SnmpValue* value, uint8_t type) {
    // Larger than the longest identifier and a full 512-byte value together, so an empty result
    // here comes from a refusal and not from lack of room.
    uint8_t out[1200];
    int length = compact_request_encode(out, out + sizeof out, &oid, value, type);
    return Bytes(out, out + length);
}

TEST(Compact, IdentifiersAreOneByteOrThreeBytesPerSubIdentifier) {
    // 4417 is 0x1141 and therefore takes three bytes, 82 11 41. The leading 1.3 is the single byte
    // 2B, which makes nine content bytes.
    EXPECT_EQ(encode(oid_of("1.3.6.1.4.1.4417.3"), nullptr, 0),
              (Bytes{0x00, 0x09, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x11, 0x41, 0x03}));
    // A sub-identifier of 65,536 or more is refused, not taken modulo.
    EXPECT_TRUE(encode(oid_of("1.3.6.1.4.1.65536"), nullptr, 0).empty());
    // 65535 is the largest sub-identifier that is accepted, one below the refused case above.
    EXPECT_EQ(encode(oid_of("1.3.65535"), nullptr, 0), (Bytes{0x00, 0x04, 0x2B, 0x82, 0xFF, 0xFF}));
}

TEST(Compact, ValuesByRequestedType) {
    SnmpOid oid = oid_of("1.3.1");
    SnmpValue value;
    // Each row gives a number, the element type requested and the bytes expected after the
    // identifier.
    struct {
        int32_t number;
        uint8_t type;
        Bytes value_bytes;
    } cases[] = {
        {7, 0x08, {0x08, 0x01, 0x07}},
        {200, 0x04, {0x04, 0x01, 0xC8}},          // 1-255 stay one byte
        {0x1234, 0x08, {0x08, 0x02, 0x12, 0x34}}, // big-endian, no longer swapped
        {0x010000, 0x04, {0x04, 0x03, 0x01, 0x00, 0x00}},
        {-2, 0x08, {0x08, 0x01, 0xFE}},
        {0, 0x08, {0x08, 0x00}},
        {5, 0x10, {0x10, 0x04, 0x05, 0x00, 0x00, 0x00}}, // the value's bytes unchanged
        {5, 0x0C, {}},                                   // a type that sends no value
    };
    for (const auto& c : cases) {
        value.set_integer(SNMP_INTEGER, c.number);
        // The identifier element for 1.3.1 comes first in every result, even where the type adds
        // no value.
        Bytes expected{0x00, 0x02, 0x2B, 0x01};
        expected.insert(expected.end(), c.value_bytes.begin(), c.value_bytes.end());
        EXPECT_EQ(encode(oid, &value, c.type), expected) << c.number << " as " << int(c.type);
    }
    // The zero byte in the middle is dropped, so three bytes of input give a length byte of 2.
    value.set_bytes(SNMP_OCTETS, "a\0b", 3);
    EXPECT_EQ(encode(oid, &value, 0x20), (Bytes{0x00, 0x02, 0x2B, 0x01, 0x20, 0x02, 'a', 'b'}));
}

TEST(Compact, ElementsDecodeIntoValues) {
    // The number is compared only for integer rows and the bytes only for octet and identifier
    // rows; elsewhere they are placeholders. FF FE appears under both integer types to show that
    // the type alone decides between -2 and 65534.
    struct {
        Bytes element;
        uint8_t type;
        int32_t number;
        std::string bytes;
    } cases[] = {
        {{0x08, 0x02, 0xFF, 0xFE}, SNMP_INTEGER, -2, ""},
        {{0x04, 0x02, 0xFF, 0xFE}, SNMP_INTEGER, 65534, ""},
        {{0x08, 0x00}, SNMP_INTEGER, 0, ""},
        {{0x20, 0x03, 'a', 'b', 'c'}, SNMP_OCTETS, 0, "abc"},
        {{0x18, 0x00}, SNMP_NULL, 0, ""},
        {{0x00, 0x01, 0x01}, SNMP_NULL, 0, ""},
        {{0x00, 0x0A, 0x01, 0x03, 0x06, 0x01, 0x04, 0x01, 0x82, 0x04, 0xE0, 0x01},
         SNMP_OID,
         0,
         std::string("\x2B\x06\x01\x04\x01\x89\x60\x01", 8)},
    };
    for (const auto& c : cases) {
        SnmpValue value;
        // The returned size has to cover the whole element, header included, since callers use it
        // to find the next one.
        ASSERT_EQ(
            compact_value_decode(c.element.data(), c.element.data() + c.element.size(), &value),
            int(c.element.size()));
        EXPECT_EQ(value.type, c.type);
        if (c.type == SNMP_INTEGER) {
            EXPECT_EQ(value.integer(), c.number);
        }
        if (c.type == SNMP_OCTETS || c.type == SNMP_OID) {
            // The string is built with the record's length, so bytes beyond the announced end do
            // not take part.
            EXPECT_EQ(std::string(reinterpret_cast<char*>(value.data), size_t(value.length)),
                      c.bytes);
        }
    }
}

// Each row breaks a different check: the header size, the content length, the integer width and
// the bytes of a sub-identifier. In the last row the element itself fits, but 0x82 asks for two
// bytes and one is left.
TEST(Compact, MalformedElementsAreRefused) {
    Bytes cases[] = {
        {0x08},                               // header cut off
        {0x20, 0x05, 'a'},                    // content shorter than announced
        {0x08, 0x05, 1, 2, 3, 4, 5},          // an integer wider than 32 bits
        {0x00, 0x04, 0x01, 0x03, 0x82, 0x01}, // a sub-identifier cut off
    };
    for (const Bytes& element : cases) {
        SnmpValue value;
        EXPECT_EQ(compact_value_decode(element.data(), element.data() + element.size(), &value), 0);
    }
    SnmpOid oid;
    // This element is well formed and is refused for its type alone.
    Bytes not_an_oid{0x08, 0x01, 0x01};
    EXPECT_EQ(compact_oid_decode(not_an_oid.data(), not_an_oid.data() + 3, &oid), 0);
}

TEST(Compact, IdentifierElementsBecomeBerContent) {
    Bytes element{0x00, 0x05, 0x2B, 0x82, 0x11, 0x41, 0x03};
    SnmpOid oid;
    // Seven is the two header bytes plus five of content. The record ends up with four bytes,
    // because 4417 is 34 * 128 + 65 and needs only A2 41 in BER.
    ASSERT_EQ(compact_oid_decode(element.data(), element.data() + element.size(), &oid), 7);
    EXPECT_EQ(Bytes(oid.content, oid.content + oid.length), (Bytes{0x2B, 0xA2, 0x41, 0x03}));
}

} // namespace

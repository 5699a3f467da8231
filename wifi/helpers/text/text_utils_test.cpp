// The text forms of hex, addresses, escaped text, configuration values, tokens and lists.
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/helpers/text/int_list.h"
#include "wifi/helpers/text/text_escape.h"
#include "wifi/helpers/text/text_value.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace text_utils_test {

namespace {

// Takes an explicit length so that NUL bytes inside the data take part in the comparison.
std::string as_string(const uint8_t* bytes, size_t n) {
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

// Covers single digits in both cases, a pair cut short, and how both directions behave when the
// input or the buffer ends the work early.
TEST(HexText, DigitsPairsAndBuffers) {
    EXPECT_EQ(hex_digit('7'), 7);
    EXPECT_EQ(hex_digit('f'), 15);
    EXPECT_EQ(hex_digit('F'), 15);
    EXPECT_EQ(hex_digit('g'), -1);
    EXPECT_EQ(hex_byte_parse("a5"), 0xa5);
    EXPECT_EQ(hex_byte_parse("5"), -1);

    uint8_t out[3] = {0, 0, 0};
    EXPECT_EQ(hex_parse_bytes("0102zz", out, 3), -1);
    EXPECT_EQ(out[0], 1); // the bytes before the bad pair are written
    EXPECT_EQ(out[1], 2);

    const uint8_t bytes[] = {0xde, 0xad, 0xbe, 0xef};
    // Seven bytes hold three pairs and the NUL, so the output ends on a whole pair. Nine bytes,
    // below, are the exact fit for four.
    char text[7];
    EXPECT_EQ(hex_to_text(text, sizeof text, bytes, 4), 6u); // the fourth pair does not fit
    EXPECT_STREQ(text, "deadbe");
    char exact[9];
    EXPECT_EQ(hex_to_text(exact, sizeof exact, bytes, 4), 8u);
    EXPECT_STREQ(exact, "deadbeef");
}

// Both parsers get the same text. The strict one takes just the colon form and answers 0 or -1;
// the relaxed one answers the characters consumed, so 17, 14 or 12 shows which notation was read.
// Trailing text is accepted by both and not counted.
TEST(HexText, MacAddresses) {
    struct {
        const char* text;
        int strict;  // mac_addr_parse
        int relaxed; // mac_addr_parse_relaxed
    } cases[] = {
        {"00:11:22:33:44:55", 0, 17},  {"00:11:22:33:44:55 trailing", 0, 17},
        {"00-11-22-33-44-55", -1, 17}, {"0011.2233.4455", -1, 14},
        {"001122334455", -1, 12},      {"00:11:22:33:44", -1, -1},
        {"00:11:22:33:44:5", -1, -1},  {"", -1, -1},
    };
    const uint8_t expected[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t address[6] = {};
        EXPECT_EQ(mac_addr_parse(c.text, address), c.strict);
        // The bytes are compared after a success alone; what a refused text leaves in the buffer
        // is not pinned down.
        if (c.strict == 0) {
            EXPECT_EQ(memcmp(address, expected, 6), 0);
        }
        uint8_t relaxed[6] = {};
        EXPECT_EQ(mac_addr_parse_relaxed(c.text, relaxed), c.relaxed);
        if (c.relaxed > 0) {
            EXPECT_EQ(memcmp(relaxed, expected, 6), 0);
        }
    }
}

// Parses and prints in turn, so the printed form is checked against the text that was read. An
// address given without a mask prints without one.
TEST(HexText, MaskedAddresses) {
    uint8_t address[6];
    uint8_t mask[6];
    ASSERT_EQ(mac_addr_mask_parse("02:00:00:00:00:01", address, mask, MaskAllowed::Yes), 0);
    char text[40];
    EXPECT_EQ(mac_mask_to_text(text, sizeof text, address, mask), 17);
    EXPECT_STREQ(text, "02:00:00:00:00:01");
    ASSERT_EQ(
        mac_addr_mask_parse("02:00:00:00:00:01/ff:ff:ff:00:00:00", address, mask, MaskAllowed::Yes),
        0);
    // 17 characters of address, the slash and 17 of mask make 35.
    EXPECT_EQ(mac_mask_to_text(text, sizeof text, address, mask), 35);
    EXPECT_STREQ(text, "02:00:00:00:00:01/ff:ff:ff:00:00:00");
    // 20 bytes would hold the bare address but not the masked form: the result is -1, not a
    // shortened text.
    EXPECT_EQ(mac_mask_to_text(text, 20, address, mask), -1);
    EXPECT_EQ(
        mac_addr_mask_parse("02:00:00:00:00:01/ff:ff:ff:00:00:00", address, mask, MaskAllowed::No),
        -1);
    // Text after a blank is tolerated, while a character glued to the address, as in the next
    // check, is refused.
    EXPECT_EQ(mac_addr_mask_parse("02:00:00:00:00:01 x", address, mask, MaskAllowed::No), 0);
    EXPECT_EQ(mac_addr_mask_parse("02:00:00:00:00:01x", address, mask, MaskAllowed::Yes), -1);
}

TEST(HexText, RandomAddressesAreLocalUnicast) {
    uint8_t address[6];
    ASSERT_EQ(mac_addr_random(address), 0);
    // In the first byte of a MAC address bit 0 marks a group address and bit 1 a locally
    // administered one; the mask 0x03 picks out both, and 0x02 means local and unicast.
    EXPECT_EQ(address[0] & 0x03, 0x02);
    // Starts from a group address: 0x01 must become 0x02, with the group bit cleared and the local
    // bit set, while the other two vendor bytes stay.
    uint8_t kept[6] = {0x01, 0x22, 0x33, 0, 0, 0};
    ASSERT_EQ(mac_addr_random_keep_oui(kept), 0);
    EXPECT_EQ(kept[0], 0x02);
    EXPECT_EQ(kept[1], 0x22);
    EXPECT_EQ(kept[2], 0x33);
}

TEST(HexText, CountersAndNtpTime) {
    // Big-endian, so the carry runs from the last byte to the first: 0x00ffff becomes 0x010000.
    // The two-byte counter below has nowhere to carry and wraps to zero.
    uint8_t counter[3] = {0x00, 0xff, 0xff};
    bytes_increment_be(counter, 3);
    EXPECT_EQ(counter[0], 1);
    EXPECT_EQ(counter[1], 0);
    EXPECT_EQ(counter[2], 0);
    uint8_t wrap[2] = {0xff, 0xff};
    bytes_increment_be(wrap, 2);
    EXPECT_EQ(wrap[0], 0);
    EXPECT_EQ(wrap[1], 0);

    OsTime before;
    os_wallclock_now(&before);
    uint8_t stamp[8];
    ntp_timestamp_now(stamp);
    uint32_t seconds = uint32_t(stamp[0]) << 24 | stamp[1] << 16 | stamp[2] << 8 | stamp[3];
    // 2208988800 seconds lie between the NTP epoch of 1900 and the Unix epoch of 1970. Adding 1 to
    // the unsigned difference lets one comparison accept -1, 0 and 1, so a second that ticks over
    // between the two clock reads does not fail the test.
    EXPECT_LE(uint32_t(before.sec + 2208988800u) - seconds + 1, 2u);
}

// Checks the escaped form byte by byte, then the decoder's handling of short, long and unknown
// escapes, then both at the edge of their buffers.
TEST(TextEscape, EscapeAndUnescape) {
    const uint8_t bytes[] = {0x41, 0x22, 0x0a, 0xff, 0x5c, 0x1b, 0x09, 0x0d, 0x00};
    char text[64];
    // One character for 'A', two each for the quote and the line feed, four for 0xff: 9.
    EXPECT_EQ(text_escape_printf(text, sizeof text, bytes, 4), 9u);
    EXPECT_STREQ(text, "A\\\"\\n\\xff");
    text_escape_printf(text, sizeof text, bytes, sizeof bytes);
    EXPECT_STREQ(text, "A\\\"\\n\\xff\\\\\\e\\t\\r\\x00");
    // Fewer than five bytes left: the output stops before the byte.
    char small[6];
    // 0xff takes 4 of the 6 bytes; the 2 left stop the loop before the backslash.
    EXPECT_EQ(text_escape_printf(small, sizeof small, bytes + 3, 2), 4u);
    EXPECT_STREQ(small, "\\xff");
    // After 'A' exactly 5 bytes remain, so the quote is still written; then 3 remain and the line
    // feed is dropped although its two characters would fit.
    EXPECT_EQ(text_escape_printf(small, sizeof small, bytes, 3), 3u);
    EXPECT_STREQ(small, "A\\\"");

    struct {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"\\x4", std::string("\x04", 1)},
        {"\\101", "A"},
        {"\\q", "q"},
        {"\\x", ""},
        {"\\xq", "q"},
        {"\\1018", "A8"},
        {"\\18", std::string("\x01", 1) + "8"},
        {"a\\", "a"},
        {"\\\\\\\"\\n\\r\\t\\e", "\\\"\n\r\t\x1b"},
    };
    // The octal rows fix where a number ends: "\1018" stops after three digits and keeps the '8',
    // while "\18" stops after one because 8 is no octal digit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t out[32];
        size_t length = text_unescape_printf(out, sizeof out, c.text);
        EXPECT_EQ(as_string(out, length), c.bytes);
        EXPECT_EQ(out[length], 0);
    }
    uint8_t tight[3];
    // Three bytes hold two characters and the terminator.
    EXPECT_EQ(text_unescape_printf(tight, sizeof tight, "abcdef"), 2u);
    EXPECT_EQ(tight[2], 0);
}

// The first part reads the shared static buffer at once, before another call can overwrite it; the
// second covers the quote escapes and their 0 results.
TEST(TextEscape, SsidTextAndQuotes) {
    EXPECT_STREQ(ssid_to_text(nullptr, 0), "");
    uint8_t ssid[32];
    memset(ssid, 0xff, sizeof ssid);
    EXPECT_EQ(strlen(ssid_to_text(ssid, 32)), 128u); // the longest form fits

    char out[16];
    // Eight characters, of which the quote and the backslash each gain one: 10.
    EXPECT_EQ(text_escape_quotes("it's a\\b", 0, out, sizeof out), 10u);
    EXPECT_STREQ(out, "it\\'s a\\\\b");
    // "it\'" fills the 4 bytes exactly, then the 's' has no room, and the whole call gives 0
    // instead of a partial length.
    EXPECT_EQ(text_escape_quotes("it's", 0, out, 4), 0u);
    EXPECT_EQ(text_escape_quotes(nullptr, 0, out, sizeof out), 0u);

    // The escaped quote stays in the value; the next bare one ends it, so " rest" is not read.
    EXPECT_EQ(text_unescape_quotes("'it\\'s' rest", out, sizeof out), 4u);
    EXPECT_STREQ(out, "it's");
    EXPECT_EQ(text_unescape_quotes("abc\\", out, sizeof out), 0u);
    // Three characters fit beside the terminator; the fourth makes the call fail.
    EXPECT_EQ(text_unescape_quotes("abcdef", out, 4), 0u);
}

// One table for the plain quoted, the P-quoted and the hex form. The first rows show that inner
// quotes are kept as long as the text itself ends in a quote.
TEST(TextValue, ThreeForms) {
    struct {
        const char* text;
        const char* value; // nullptr: refused
        size_t length;
    } cases[] = {
        {"\"ab\"cd\"", "ab\"cd", 5},
        {"\"ab\"cd", nullptr, 0},
        {"\"ab", nullptr, 0},
        {"\"", nullptr, 0},
        {"\"\"", "", 0},
        {"P\"a\\tb\"", "a\tb", 3},
        {"P\"\\x00z\"", "\0z", 2},
        {"616263", "abc", 3},
        {"61626", nullptr, 0},
        {"6g", nullptr, 0},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // 99 is a length no row expects, so an accepted value whose length was not stored would
        // show.
        size_t length = 99;
        char* value = text_value_parse(c.text, &length);
        if (!c.value) {
            EXPECT_EQ(value, nullptr);
            continue;
        }
        ASSERT_NE(value, nullptr);
        // Compared by length since one row decodes to a value that starts with a NUL byte.
        EXPECT_EQ(std::string(value, length), std::string(c.value, c.length));
        EXPECT_EQ(value[length], '\0');
        free(value);
    }
}

// Covers where the argument is cut and the length limits: 32 characters pass, 33 and an empty text
// do not.
TEST(TextValue, Ssids) {
    struct {
        const char* text;
        int result;
        const char* ssid;
    } cases[] = {
        {"\"home net\" rest", 0, "home net"},
        {"686f6d65 rest", 0, "home"},
        {"\"\"", -1, ""},
        {"\"123456789012345678901234567890123\"", -1, ""},
        {"\"12345678901234567890123456789012\"", 0, "12345678901234567890123456789012"},
        {"zz", -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t ssid[32];
        // Starts at 7 so that the comparison below, which expects no bytes for a refused text,
        // proves the length was reset to 0.
        size_t length = 7;
        EXPECT_EQ(ssid_parse_text(c.text, ssid, &length), c.result);
        EXPECT_EQ(as_string(ssid, length), c.ssid);
    }
}

TEST(TextValue, ByteClasses) {
    EXPECT_TRUE(text_has_line_break("a\rb"));
    EXPECT_FALSE(text_has_line_break("ab"));
    const uint8_t del[] = {'a', 127};
    const uint8_t nul[] = {'a', 0};
    const uint8_t high[] = {'a', 200};
    EXPECT_TRUE(bytes_have_nonprintable(del, 2));
    EXPECT_TRUE(bytes_have_nonprintable(high, 2));
    // The length is 1, so the 127 behind the 'a' must not be looked at.
    EXPECT_FALSE(bytes_have_nonprintable(del, 1));
    EXPECT_TRUE(bytes_have_control_char(del, 2));
    EXPECT_TRUE(bytes_have_control_char(nul, 2));
    EXPECT_FALSE(bytes_have_control_char(high, 2));
    EXPECT_TRUE(char_is_control(31));
    // 0 is no control character here, though bytes_have_control_char counts it as one.
    EXPECT_FALSE(char_is_control(0));
    EXPECT_FALSE(char_is_control(32));

    char* copy = bytes_to_cstring(reinterpret_cast<const uint8_t*>("abc"), 2);
    EXPECT_STREQ(copy, "ab");
    free(copy);
    EXPECT_EQ(bytes_to_cstring(nullptr, 2), nullptr);

    uint8_t out[5];
    const uint8_t a[] = {1, 2, 3};
    const uint8_t b[] = {4, 5, 6};
    // Three bytes of a leave room for two of b, so out ends in 5 and the 6 is cut.
    EXPECT_EQ(bytes_concat_bounded(out, sizeof out, a, 3, b, 3), 5u);
    EXPECT_EQ(out[4], 5);
    // The second call writes two bytes, yet out[2] must be 0: leftovers of the first call are
    // cleared.
    EXPECT_EQ(bytes_concat_bounded(out, sizeof out, a, 1, b, 1), 2u);
    EXPECT_EQ(out[2], 0);
}

TEST(TextValue, Tokens) {
    EXPECT_TRUE(str_has_prefix("SET_NETWORK 0", "SET_"));
    EXPECT_FALSE(str_has_prefix("SE", "SET"));
    const char* text = "  one,two  three";
    const char* position = nullptr;
    std::vector<std::string> tokens;
    // The token is not terminated in place; its end is where position stands after the call.
    while (const char* token = str_next_token(text, " ,", &position))
        tokens.emplace_back(token, size_t(position - token));
    EXPECT_EQ(tokens, (std::vector<std::string>{"one", "two", "three"}));

    // A writable array is needed because text_split_token puts NULs into it. The double blank must
    // not produce an empty token.
    char buffer[] = "a b  c";
    char* split_position = nullptr;
    std::vector<std::string> split;
    while (char* token = text_split_token(buffer, " ", &split_position))
        split.emplace_back(token);
    EXPECT_EQ(split, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(IntList, SortAddConcat) {
    // The list has to come from malloc, since the add and concat calls below reallocate it.
    int* list = static_cast<int*>(malloc(5 * sizeof(int)));
    int values[] = {5, 1, 5, 3, 0};
    memcpy(list, values, sizeof values);
    int_list_sort_unique(list);
    EXPECT_EQ(int_list_len(list), 3u);
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(list[1], 3);
    EXPECT_EQ(list[2], 5);
    EXPECT_EQ(list[3], 0);
    // 3 is present, so the length stays; 7 is new and is appended.
    int_list_add_unique(&list, 3);
    EXPECT_EQ(int_list_len(list), 3u);
    int_list_add_unique(&list, 7);
    EXPECT_EQ(int_list_len(list), 4u);
    const int more[] = {9, 10, 0};
    int_list_concat(&list, more);
    // 1, 3, 5, 7 and then 9, 10: six entries with the terminator at index 6. The assertion stops
    // the test before the indexing if the length is wrong.
    ASSERT_EQ(int_list_len(list), 6u);
    EXPECT_EQ(list[5], 10);
    EXPECT_EQ(list[6], 0);
    free(list);
    EXPECT_EQ(int_list_len(nullptr), 0u);
    // Adding to a nullptr list creates one.
    int* fresh = nullptr;
    int_list_add_unique(&fresh, 4);
    EXPECT_EQ(int_list_len(fresh), 1u);
    free(fresh);
}

// Parses, compares and prints back. Order is kept, not sorted, and a lone number becomes a range
// with equal ends that prints as one number.
TEST(FreqRanges, ParseTestAndText) {
    struct {
        const char* text;
        std::vector<std::pair<unsigned, unsigned>> ranges;
        const char* back; // nullptr: no text
    } cases[] = {
        {"2412-2462,5180", {{2412, 2462}, {5180, 5180}}, "2412-2462,5180"},
        {"5180,2412-2462", {{5180, 5180}, {2412, 2462}}, "5180,2412-2462"},
        {"", {}, nullptr},
        {nullptr, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        FreqRangeList list;
        ASSERT_EQ(freq_ranges_parse(&list, "1-2"), 0); // replaced below
        ASSERT_EQ(freq_ranges_parse(&list, c.text), 0);
        ASSERT_EQ(list.count, c.ranges.size());
        for (size_t i = 0; i < c.ranges.size(); ++i) {
            EXPECT_EQ(list.range[i].min, c.ranges[i].first);
            EXPECT_EQ(list.range[i].max, c.ranges[i].second);
        }
        char* text = freq_ranges_to_text(&list);
        if (c.back)
            EXPECT_STREQ(text, c.back);
        else
            EXPECT_EQ(text, nullptr);
        // The rows without text pass nullptr here, which free ignores.
        free(text);
        freq_ranges_free(&list);
    }
    FreqRangeList list;
    freq_ranges_parse(&list, "2412-2462,5180");
    // Both ends of a range belong to it.
    EXPECT_TRUE(freq_ranges_contain(&list, 2412));
    EXPECT_TRUE(freq_ranges_contain(&list, 2462));
    EXPECT_TRUE(freq_ranges_contain(&list, 5180));
    EXPECT_FALSE(freq_ranges_contain(&list, 5185));
    EXPECT_FALSE(freq_ranges_contain(nullptr, 2412));
    freq_ranges_free(&list);
}

} // namespace

} // namespace text_utils_test

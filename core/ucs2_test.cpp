/*
 * Checks both conversion directions against literal expected texts and against their buffer
 * bounds. The two helpers convert into vectors with guard elements behind the permitted size,
 * verify terminator and guards, and hand back a string for comparison. The cases then cover
 * malformed input, capacity limits and the cutting of texts that do not fit.
 */
#include "core/ucs2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Needs a capacity of at least 1, since with 0 no terminator is written and the check would meet
// the guard value.
std::u16string units_of(const char* utf8, size_t capacity = 300) {
    std::vector<uint16_t> units(capacity + 1, 0xAAAA);
    size_t count = utf8_to_ucs2(utf8, units.data(), capacity);
    EXPECT_EQ(units[count], 0) << "terminated";
    EXPECT_EQ(units[capacity], 0xAAAA) << "nothing written past the capacity";
    return std::u16string(units.begin(), units.begin() + long(count));
}

// Converts with a guard behind the buffer; the text written, after checking the result.
std::string utf8_of(const std::u16string& text, size_t size) {
    std::vector<char> buffer(size + 8, '#');
    size_t result = ucs2_to_utf8(reinterpret_cast<const uint16_t*>(text.c_str()), buffer.data(),
                                 size);
    for (size_t i = size; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], '#') << "byte " << i << " past the buffer of " << size;
    // An empty text gives 1, for its terminator, so 0 can only mean a refused buffer and gets its
    // own marker.
    if (result == 0) return "<none>";
    EXPECT_EQ(result, strlen(buffer.data()) + 1);
    EXPECT_LE(result, size);
    return buffer.data();
}

TEST(Utf8ToUcs2, SequencesOfOneToThreeBytesAndEverythingElseAsReplacement) {
    const struct {
        const char* name;
        const char* input;
        std::u16string expected;
    } cases[] = {
        {"ascii", "Lp1 Office", u"Lp1 Office"},
        {"two bytes", "K\xC3\xBC" "che", u"K\u00FCche"},
        {"three bytes", "\xE5\x8D\xB0\xE5\x88\xB7", u"\u5370\u5237"},
        {"highest unit", "\xEF\xBF\xBF", u"\uFFFF"},
        {"four bytes", "a\xF0\x9F\x96\xA8" "b", u"a\uFFFDb"},
        {"lone continuation", "a\x80" "b", u"a\uFFFDb"},
        {"overlong two", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"cut sequence", "\xE5\x8D" "A", u"\uFFFDA"},
        {"cut at the end", "x\xE5\x8D", u"x\uFFFD"},
        {"cut four", "\xF0\x9F\x96" "z", u"\uFFFDz"},
        {"beyond the range", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid lead", "\xFF\xF8", u"\uFFFD\uFFFD"},
        {"empty", "", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The number of replacements shows how far the decoder advances. C0 is rejected alone and
        // AF then counts as a stray continuation, giving two, while E5 8D before "A" is
        // well-formed as far as it goes and gives one.
        EXPECT_EQ(units_of(c.input), c.expected);
    }
}

TEST(Utf8ToUcs2, StopsAtTheCapacity) {
    // Capacity 3 leaves room for two units and the terminator, so "bc" is dropped.
    EXPECT_EQ(units_of("\xE5\x8D\xB0" "abc", 3), u"\u5370a");
    EXPECT_EQ(units_of("abc", 1), u"");
    uint16_t untouched = 7;
    EXPECT_EQ(utf8_to_ucs2("abc", &untouched, 0), 0u);
    EXPECT_EQ(untouched, 7);
}

TEST(Ucs2ToUtf8, WholeTexts) {
    EXPECT_EQ(utf8_of(u"Drucker", 8), "Drucker");
    // The text takes 10 bytes and its terminator one more, so 12 is enough.
    EXPECT_EQ(utf8_of(u"K\u00FCche \u5370", 12), "K\xC3\xBC" "che \xE5\x8D\xB0");
    EXPECT_EQ(utf8_of(u"", 6), "");
    EXPECT_EQ(utf8_of(u"abc", 5), "<none>") << "buffers below 6 bytes take nothing";
}

TEST(Ucs2ToUtf8, TheMiddleOfALongTextIsLeftOut) {
    // One byte per unit: exactly the cut of h = L / 2 and d = (L - size + 4) / 2.
    const struct {
        std::u16string text;
        size_t size;
        std::string expected;
    } cases[] = {
        {u"abcdefghij", 11, "abcdefghij"},
        {u"abcdefghij", 10, "abc+++hij"}, // L 11: h 5, d 2
        {u"abcdefghij", 8, "ab+++ij"},    // L 11: h 5, d 3
        {u"abcdefghij", 6, "a+++j"},      // L 11: h 5, d 4
        {u"abcdefghijk", 7, "ab+++k"},    // L 12: h 6, d 4
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // For the last row the head keeps 6 - 4 = 2 units and the tail 11 - (6 + 4) = 1.
        EXPECT_EQ(utf8_of(c.text, c.size), c.expected);
    }
    // The same for a text longer than the 256 units looked at.
    std::u16string long_text(300, u'x');
    // With 256 units L is 257, h 128 and d 98, so 30 units remain on either side of the mark.
    std::string converted = utf8_of(long_text, 64);
    EXPECT_EQ(converted.size(), 63u);
    EXPECT_EQ(converted.substr(30, 3), "+++");
}

TEST(Ucs2ToUtf8, UnitsOfSeveralBytesNeverRunPastTheBuffer) {
    // Ten units of 3 bytes fit no buffer below 31 bytes, though there are fewer units than
    // bytes.
    std::u16string wide(10, u'\u5370');
    for (size_t size = 6; size <= 40; ++size) {
        SCOPED_TRACE(size);
        std::string converted = utf8_of(wide, size);
        if (size >= 31) {
            EXPECT_EQ(converted.size(), 30u);
        } else {
            ASSERT_NE(converted.find("+++"), std::string::npos);
            // Mark and terminator take 4 bytes, and whole units of 3 may leave up to 2 unused:
            // size 12 holds two units and fills 10 bytes.
            EXPECT_GE(converted.size() + 1, size - 3) << "no more is left out than needed";
        }
    }
    std::u16string mixed = u"\u00E4\u00F6\u00FC" + std::u16string(40, u'a') + u"\u5370\u5237";
    // The cut by unit count leaves 4 head and 3 tail units, 7 bytes each, but only 8 bytes are
    // free. Dropping in turn from head, tail, head and tail leaves 4 and 3 bytes.
    EXPECT_EQ(utf8_of(mixed, 12), "\xC3\xA4\xC3\xB6+++\xE5\x88\xB7");
}

} // namespace

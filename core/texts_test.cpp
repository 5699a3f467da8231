/*
 * Checks the text lookup, the single-byte conversion, language selection and two string helpers,
 * and holds the translated columns to the rules they share. Tests that pick a language go through
 * start_with_language and sit on the Texts fixture, whose teardown returns to English because the
 * selection outlives a test. The conversion and table tests need no selection: they pass their
 * input in directly or read the columns by index. Expected bytes are written as escapes, so a
 * change to a conversion rule shows up here as a changed byte.
 */
#include "core/texts.h"

#include "core/param_block.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <iconv.h>
#include <regex>
#include <string>
#include <vector>

namespace {

// Position is the column number: the tests expect 6 for "jp" and 9 for "kr", and
// TranslationsKeepFormatsAndCoverEveryId treats 1 to 5 as the Latin ones. Reordering breaks both.
const TextColumn* const COLUMNS[LANGUAGE_COUNT] = {
    &TEXTS_EN, &TEXTS_DE, &TEXTS_FR, &TEXTS_ES, &TEXTS_IT,
    &TEXTS_PT, &TEXTS_JP, &TEXTS_CN, &TEXTS_ZH, &TEXTS_KR,
};

// Texts the translations leave to English: product names and the contact blocks, which are
// a product setting.
constexpr int ENGLISH_ONLY[] = {148, 321, 335};
// In each column but English these ids must be null, as must those in ENGLISH_ONLY; translating
// one fails the table test until its id is removed here.
constexpr int CONTACT_BLOCKS[] = {19, 27, 28, 29, 78, 450, 451, 452, 455, 456};

bool contains(const int* begin, const int* end, int id) {
    return std::find(begin, end, id) != end;
}

// Selects a language the way start-up does.
void start_with_language(const char* code) {
    // The setting must be in place before language_init runs, since that call chooses the column
    // from it.
    param_block.language = code;
    language_init();
}

class Texts : public ::testing::Test {
protected:
    void TearDown() override { start_with_language("en"); }
};

TEST_F(Texts, EdgeCasesOfTheTable) {
    start_with_language("de");
    EXPECT_STREQ(text_by_id(463, 0, -1), "Bidirektional");
    EXPECT_STREQ(text_bidirectional(), "Bidirektional");
    EXPECT_STREQ(text_unidirectional(), "Unidirektional");
    EXPECT_STREQ(text_by_id(148, 0, -1), "Zebra&#174; port"); // no German entry
    EXPECT_STREQ(text_by_id(28, 0, -1), TEXTS_EN[28]);        // contact blocks: English
    EXPECT_STREQ(text_by_id(463, TEXT_ROMAN8, -1), "Bidirektional");

    start_with_language("fr");
    EXPECT_STREQ(text_by_id(463, 0, -1), "Bidirectionnel");

    // An id outside the table gives the marker text in whatever mode is asked for; 467 is one past
    // the last id, 466.
    for (int mode : {0, 1, 2, 7}) {
        SCOPED_TRACE(mode);
        EXPECT_STREQ(text_by_id(467, mode, -1), "idOverrun");
        EXPECT_STREQ(text_by_id(-1, mode, -1), "idOverrun");
    }
}

TEST_F(Texts, SingleByteForms) {
    start_with_language("fr");
    // 367 "Echec de l'impression." starts with E-acute; 11 "Emis le" too.
    EXPECT_EQ(std::string(text_by_id(367, TEXT_LATIN1, -1)), "\xC9"
                                                             "chec de l'impression.");
    // The literal is split after the escape because c is a hex digit and would otherwise be read
    // as part of it.
    EXPECT_EQ(std::string(text_by_id(367, TEXT_ROMAN8, -1)), "\xDC"
                                                             "chec de l'impression.");
    EXPECT_EQ(std::string(text_convert("caf\xC3\xA9", TEXT_ROMAN8, -1)), "caf\xC5");
    // The maximum counts output characters: one byte for the accented E plus "chec" makes 5. In
    // UTF-8 mode, checked next, the maximum has no effect and the whole text comes back.
    EXPECT_EQ(std::string(text_by_id(367, TEXT_LATIN1, 5)), "\xC9"
                                                            "chec");
    EXPECT_EQ(std::string(text_by_id(367, TEXT_UTF8, 5)), "\xC3\x89"
                                                          "chec de l'impression.");

    start_with_language("jp");
    // One question mark stands for the whole remaining text, because conversion ends at the first
    // character that needs three or more UTF-8 bytes.
    EXPECT_STREQ(text_by_id(17, TEXT_LATIN1, -1), "?");
    EXPECT_STREQ(text_by_id(17, TEXT_ROMAN8, -1), "?");
    // ASCII before the first Japanese character survives.
    EXPECT_STREQ(text_by_id(14, TEXT_LATIN1, -1), "SHA1 ?");
}

// Mode 1 is Latin-1 and 2 is Roman-8. Malformed input ends the output silently, keeping what came
// before, while a valid three- or four-byte character adds a question mark and then ends it.
TEST(TextConvert, MalformedAndLongInput) {
    struct {
        const char* input;
        int mode;
        // Zero and negative values set no limit beyond the buffer. A limit of 1 on "a", euro sign,
        // "b" yields just "a", as the question mark would be the second character.
        int max;
        std::string expected;
    } cases[] = {
        {"ab\xC3", 1, -1, "ab"}, // lead byte at the end
        {"ab\xC3"
         "Acd",
         1, -1, "ab"}, // lead byte without a continuation
        {"ab\x80"
         "cd",
         1, -1, "ab"}, // stray continuation byte
        {"ab\xF8"
         "cd",
         1, -1, "ab"}, // no UTF-8 lead byte
        {"a\xE2\x82\xAC"
         "b",
         1, -1, "a?"}, // euro sign: three bytes
        {"a\xF0\x9F\x98\x80"
         "b",
         2, -1, "a?"}, // four bytes
        {"\xC4\x80"
         "x",
         1, -1, std::string("\0x", 2)}, // U+0100 keeps its low 8 bits (0)
        {"\xC3\x97\xC2\xA3\xC2\xA0\xC2\xAD", 2, -1, "x\xAF\xFF\xF6"},
        {"\xC2\xA0\xC2\xA6\xC2\xA9\xC2\xAC\xC2\xAE", 2, -1, "\xFF\xFF\xFF\xFF\xFF"},
        {"\xC2\xB2\xC2\xB3\xC2\xB8\xC2\xB9\xC3\xB7", 2, -1, "\xFF\xFF\xFF\xFF\xFF"},
        {"\xC2\x85", 2, -1, "\x85"}, // below 0xA0 Roman-8 keeps the byte
        {"abcdef", 1, 0, "abcdef"},
        {"abcdef", 1, 3, "abc"},
        {"a\xE2\x82\xAC"
         "b",
         1, 1, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const char* out = text_convert(c.input, c.mode, c.max);
        // Embedded zero bytes: compare the bytes up to the expected length.
        EXPECT_EQ(std::string(out, c.expected.size()), c.expected);
        // The comparison above looks only at the expected length, so this is what catches surplus
        // output.
        EXPECT_EQ(out[c.expected.size()], '\0');
    }

    // The buffer holds 1023 characters and the terminator, whatever the maximum.
    std::string long_text(3000, 'a');
    for (int max : {-1, 0, 2000}) {
        EXPECT_EQ(strlen(text_convert(long_text.c_str(), TEXT_LATIN1, max)),
                  TEXT_CONVERSION_SIZE - 1);
    }
    // 1500 accents take 3000 input bytes but 1500 output bytes, which shows that the cap applies
    // to the output.
    std::string long_accents;
    for (int i = 0; i < 1500; ++i)
        long_accents += "\xC3\xA9";
    EXPECT_EQ(strlen(text_convert(long_accents.c_str(), TEXT_ROMAN8, -1)),
              TEXT_CONVERSION_SIZE - 1);
}

// glibc's converter is an independent check of the Roman-8 table; the characters the
// printers expect otherwise are the exceptions above.
TEST(TextConvert, Roman8AgreesWithGlibcOutsideTheExceptions) {
    iconv_t converter = iconv_open("HP-ROMAN8", "UTF-8");
    ASSERT_NE(converter, iconv_t(-1));
    // The case table above pins these 13: 0xA3 becomes 0xAF, 0xAD becomes 0xF6, 0xD7 becomes the
    // letter x, and the other ten become 0xFF.
    const unsigned exceptions[] = {0xA0, 0xA3, 0xA6, 0xA9, 0xAC, 0xAD, 0xAE,
                                   0xB2, 0xB3, 0xB8, 0xB9, 0xD7, 0xF7};
    int compared = 0;
    for (unsigned code = 0xA0; code <= 0xFF; ++code) {
        if (std::find(std::begin(exceptions), std::end(exceptions), code) != std::end(exceptions))
            continue;
        // Two-byte UTF-8 by hand: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
        char utf8[3] = {char(0xC0 | (code >> 6)), char(0x80 | (code & 0x3F)), 0};
        // iconv advances the pointers it is given, so it gets copies and utf8 still marks the
        // start for text_convert.
        char* in = utf8;
        size_t in_left = 2;
        char out[4] = {};
        char* out_pointer = out;
        size_t out_left = sizeof out;
        // Null buffers reset the converter to its initial state before each character.
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(iconv(converter, &in, &in_left, &out_pointer, &out_left), size_t(-1))
            << std::hex << code;
        EXPECT_EQ(uint8_t(text_convert(utf8, TEXT_ROMAN8, -1)[0]), uint8_t(out[0]))
            << "U+" << std::hex << code;
        EXPECT_EQ(uint8_t(text_convert(utf8, TEXT_LATIN1, -1)[0]), code);
        ++compared;
    }
    iconv_close(converter);
    // Guards against a loop that skips too much: 0xA0 to 0xFF is 96 codes, less the 13 exceptions.
    EXPECT_EQ(compared, 96 - 13);
}

TEST_F(Texts, LanguageCodes) {
    start_with_language("xx"); // no column: English
    EXPECT_EQ(language_current(), 0);
    EXPECT_STREQ(language_code(), "en");

    start_with_language("kr");
    EXPECT_EQ(language_current(), 9);
    EXPECT_STREQ(language_code(), "kr");

    // language_select returns the code in force before the call, whether or not it succeeds, so
    // only language_code shows if the switch happened. Each step here builds on the one before.
    EXPECT_STREQ(language_select("sv"), "kr"); // a code row without a column
    EXPECT_STREQ(language_code(), "kr");
    EXPECT_STREQ(language_select("ja"), "kr"); // Japanese goes by "jp"
    EXPECT_STREQ(language_code(), "kr");
    EXPECT_STREQ(language_select("zz"), "kr");
    EXPECT_STREQ(language_select(nullptr), "kr");
    EXPECT_STREQ(language_code(), "kr");

    EXPECT_STREQ(language_select("jp"), "kr");
    EXPECT_EQ(language_current(), 6);
    EXPECT_STREQ(language_select("de-DE"), "jp"); // two characters decide
    EXPECT_STREQ(language_code(), "de");
    EXPECT_STREQ(text_by_id(463), "Bidirektional");
    EXPECT_STREQ(language_select("cn"), "de");
    EXPECT_STREQ(text_by_id(463), "双向");
    EXPECT_STREQ(language_select("zh"), "cn");
    EXPECT_STREQ(text_by_id(463), "雙向");
    EXPECT_STREQ(language_select("en"), "zh");
    EXPECT_STREQ(text_by_id(463), "Bidirectional");

    for (const char* valid : {"en", "de", "fr", "es", "it", "pt", "jp", "cn", "zh", "kr", "deu"})
        EXPECT_EQ(language_code_valid(valid), 1) << valid;
    for (const char* invalid : {"", "d", "sv", "ja", "EN", "??"})
        EXPECT_EQ(language_code_valid(invalid), 0) << invalid;
    EXPECT_EQ(language_code_valid(nullptr), 0);
    EXPECT_STREQ(language_column_code(7), "cn");
    // 10 is one past the last column and gives an empty string, not null.
    EXPECT_STREQ(language_column_code(10), "");
}

// What a translator must keep: the printf conversions in order, Latin-1 only where printers
// get the text as Latin-1 or Roman-8, a text for every id that is not English only.
TEST(TextTable, TranslationsKeepFormatsAndCoverEveryId) {
    const std::regex conversion("%[-+ #0]*[0-9]*(\\.[0-9]+)?(l|ll|h)?[diouxXsc%]");
    // Lists the conversions in order, so comparing two lists catches a changed type, a missing one
    // or a swap. For id 97 both the English and the Traditional Chinese text give "%d", "%d"; the
    // s after the second in English is plain text.
    auto conversions = [&](const char* text) {
        std::vector<std::string> found;
        std::string s(text);
        for (auto it = std::sregex_iterator(s.begin(), s.end(), conversion);
             it != std::sregex_iterator(); ++it)
            found.push_back(it->str());
        return found;
    };
    // English comes first, since each translation is compared with it and a null would crash the
    // comparison.
    for (int id = 0; id < TEXT_COUNT; ++id)
        ASSERT_NE(TEXTS_EN[size_t(id)], nullptr) << id;

    for (int column = 1; column < LANGUAGE_COUNT; ++column) {
        const char* code = language_column_code(column);
        bool latin = column <= 5;
        for (int id = 0; id < TEXT_COUNT; ++id) {
            SCOPED_TRACE(std::string(code) + " id " + std::to_string(id));
            // Read straight from the column: text_by_id would fill a gap with English and hide it.
            const char* text = (*COLUMNS[column])[size_t(id)];
            bool english_only = contains(std::begin(ENGLISH_ONLY), std::end(ENGLISH_ONLY), id) ||
                                contains(std::begin(CONTACT_BLOCKS), std::end(CONTACT_BLOCKS), id);
            if (english_only) {
                EXPECT_EQ(text, nullptr);
                continue;
            }
            ASSERT_NE(text, nullptr);
            ASSERT_NE(text[0], '\0');
            EXPECT_EQ(conversions(text), conversions(TEXTS_EN[size_t(id)]));
            if (latin) {
                // Every character converts: the Latin-1 form is as long as the characters.
                size_t characters = 0;
                // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so 0xC3 0x89
                // adds one.
                for (const char* p = text; *p; ++p)
                    characters += (uint8_t(*p) & 0xC0) != 0x80;
                const char* single = text_convert(text, TEXT_LATIN1, -1);
                EXPECT_EQ(strlen(single), characters) << text;
                // The length alone misses an unconvertible last character, since its question mark
                // also counts as one; a question mark absent from the source reveals it.
                EXPECT_EQ(strchr(single, '?') != nullptr, strchr(text, '?') != nullptr) << text;
            }
        }
    }
}

TEST(TextHelpers, FindNocaseAndUcs2) {
    struct {
        const char* text;
        // The pairs "@" and "`", and 0xC9 and 0xE9, differ only in bit 0x20, just like upper and
        // lower case letters, so folding by that bit alone would wrongly match them. "aaab" with
        // "aab" needs the search to resume one character after a partial match.
        const char* pattern;
        int position; // -1: not found
    } cases[] = {
        {"Hello World", "world", 6},
        {"Hello World", "WORLD", 6},
        {"abc", "", 0},
        {"", "", 0},
        {"", "a", -1},
        {"abc", "abcd", -1},
        {"aaab", "aab", 1},
        {"x\xC9y", "\xE9", -1}, // only A-Z fold
        {"x\xC9y", "\xC9Y", 1},
        {"[a]", "[A]", 0},
        {"@", "`", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
        const char* found = find_nocase(c.text, c.pattern);
        if (c.position < 0)
            EXPECT_EQ(found, nullptr);
        else
            EXPECT_EQ(found, c.text + c.position);
    }
    const uint16_t empty[] = {0};
    // Three 16-bit units make 6 bytes; the zero terminator is not counted and 0xFFFF does not end
    // the string.
    const uint16_t three[] = {'a', 0x263A, 0xFFFF, 0};
    EXPECT_EQ(ucs2_bytes(empty), 0u);
    EXPECT_EQ(ucs2_bytes(three), 6u);
}

} // namespace

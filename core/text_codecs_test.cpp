/*
 * Checks the text codecs against fixed results, mostly through tables of input and expected
 * output. The base64 cases concentrate on padding, line ends and exact buffer limits. The URL and
 * list cases cover malformed escapes, empty input and numbers that merely contain the wanted
 * digit.
 */
#include "core/text_codecs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(TextCodecsBase64, EncodeLinesPaddingAndRoom) {
    char buffer[200];
    struct {
        std::string text;
        std::string encoded;
    } cases[] = {
        {"", ""},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {"user:s3cret", "dXNlcjpzM2NyZXQ="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(c.text.c_str(), buffer, sizeof buffer), int(c.encoded.size()));
        EXPECT_EQ(std::string(buffer), c.encoded);
    }
    // 45 bytes make exactly one line of 60 characters and its line end.
    std::string line;
    for (int i = 0; i < 15; ++i)
        line += "eHh4";
    EXPECT_EQ(base64_encode(std::string(45, 'x').c_str(), buffer, sizeof buffer), 62);
    EXPECT_EQ(std::string(buffer), line + "\r\n");
    // The 48 bytes make 16 groups: 60 characters, the line end, then 4 more, 66 in all.
    EXPECT_EQ(base64_encode(std::string(48, 'x').c_str(), buffer, sizeof buffer), 66);
    EXPECT_EQ(std::string(buffer), line + "\r\neHh4");
    // Fewer than four characters of room end the encoding; the output stays terminated.
    EXPECT_EQ(base64_encode("abcdef", buffer, 8), 4);
    EXPECT_STREQ(buffer, "YWJj");
    // A size of 4 leaves three characters beside the terminator, too few for even one group.
    EXPECT_EQ(base64_encode("abc", buffer, 4), 0);
    EXPECT_STREQ(buffer, "");
}

TEST(TextCodecsBase64, DecodeStopsOutsideTheAlphabetAndAtTheBuffer) {
    char buffer[16];
    EXPECT_EQ(base64_decode("YWJj", buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "abc");
    // Two digits carry 12 bits; the 4 left over after the first byte are dropped.
    EXPECT_EQ(base64_decode("YQ==", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "a");
    // The blank stops decoding after "YW", so just the first byte comes out.
    EXPECT_EQ(base64_decode("YW Jj", buffer, sizeof buffer), 1);
    EXPECT_EQ(base64_decode("", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    // The text holds 18 bytes, but a size of 8 leaves room for 7 and the terminator.
    EXPECT_EQ(base64_decode("YWJjZGVmZ2hpamtsbW5vcHFy", buffer, 8), 7);
    EXPECT_STREQ(buffer, "abcdefg");
}

TEST(UrlDecode, PlusPercentAndATrailingPercent) {
    struct {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"a+b%41%3d%7E", "a bA=~"}, {"%zz", "\0"}, {"x%4", "x"}, {"x%", "x"}, {"%", ""},
        {"100%25", "100%"},         {"%4g", "@"},
    };
    for (const auto& c : cases) {
        // Decoding works in place, so each literal is first copied into a writable array.
        char text[32];
        snprintf(text, sizeof text, "%s", c.text);
        url_decode(text);
        EXPECT_STREQ(text, c.decoded) << c.text;
    }
}

TEST(NumInList, WholeNumbersOnly) {
    EXPECT_EQ(num_in_list("1,13,31", 3), 0);
    EXPECT_EQ(num_in_list("1,3", 3), 1);
    // An empty list has no items, so even 0 is not found in it.
    EXPECT_EQ(num_in_list("", 0), 0);
    EXPECT_EQ(num_in_list("7", 7), 1);
    EXPECT_EQ(num_in_list(nullptr, 7), 0);
}

} // namespace

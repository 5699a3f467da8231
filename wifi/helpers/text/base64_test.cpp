/*
 * Checks the encoder and decoder through std::string wrappers that free the heap results. Fixed
 * texts come first, then random data compared with the base64 program and decoded again, then a
 * table of decoding rules. The comparison needs a shell, the base64 command and a writable /tmp.
 */
#include "wifi/helpers/text/base64.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>

namespace base64_test {

namespace {

std::string encode(const std::string& bytes) {
    size_t length = 0;
    char* text = b64_encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &length);
    EXPECT_NE(text, nullptr);
    if (!text) return "";
    EXPECT_EQ(text[length], '\0');
    std::string result(text, length);
    free(text);
    return result;
}

// The bytes, or "(null)" when refused.
std::string decode(const std::string& text) {
    size_t length = 0;
    uint8_t* bytes = b64_decode(text.data(), text.size(), &length);
    if (!bytes) return "(null)";
    std::string result(reinterpret_cast<char*>(bytes), length);
    free(bytes);
    return result;
}

// coreutils' base64 with 72-character lines, an encoder nobody here wrote.
std::string coreutils_base64(const std::string& bytes) {
    char path[] = "/tmp/pswb64XXXXXX";
    int fd = mkstemp(path);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and works only
    // in functions returning void.
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
    std::string command = std::string("base64 -w 72 ") + path;
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char chunk[4096];
    size_t got;
    // If popen fails the output stays empty, and the caller's comparison reports the failure.
    while (pipe && (got = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output.append(chunk, got);
    if (pipe) pclose(pipe);
    unlink(path);
    return output;
}

TEST(Base64, KnownTexts) {
    EXPECT_EQ(encode(""), "");
    EXPECT_EQ(encode("abc"), "YWJj\n");
    EXPECT_EQ(encode("ab"), "YWI=\n");
    EXPECT_EQ(encode("a"), "YQ==\n");
    // 54 bytes are 18 groups of three, hence 72 characters: exactly one full line, where a second
    // line feed could slip in.
    std::string line54(54, 'x');
    std::string text = encode(line54);
    EXPECT_EQ(text.size(), 73u); // one full line of 72 and its line feed
    EXPECT_EQ(text.find('\n'), 72u);
    EXPECT_EQ(decode(text), line54);
}

TEST(Base64, EqualsCoreutilsOnRandomDataAndReadsBack) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 generator(20240611);
    // 54 and 108 bytes fill one and two lines exactly. Their neighbours leave one or two bytes
    // over, which puts the '=' fill right before and after a line break.
    for (size_t size : {1, 2, 3, 53, 54, 55, 107, 108, 109, 1000, 4099}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (char& c : bytes)
            c = char(generator());
        std::string text = encode(bytes);
        EXPECT_EQ(text, coreutils_base64(bytes));
        EXPECT_EQ(decode(text), bytes);
    }
}

TEST(Base64, DecodeRules) {
    // "Y===" passes the count of four and is refused only for its fills, while "YWJ" fails the
    // count itself. "!!!!" holds no usable character, so it is refused like the empty text.
    struct {
        const char* text;
        const char* bytes;
    } cases[] = {
        {"YWJj", "abc"},    {" Y W\nJ j ", "abc"}, // characters outside the alphabet are skipped
        {"YWI=", "ab"},     {"YQ==", "a"},
        {"YQ==YWJj", "a"},  // decoding stops after the group with '='
        {"Y===", "(null)"}, // three fills
        {"YWJ", "(null)"},  // not a multiple of four
        {"", "(null)"},     {"!!!!", "(null)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decode(c.text), c.bytes);
    }
}

} // namespace

} // namespace base64_test

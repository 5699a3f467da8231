/*
 * Tests the two helpers that work on raw bytes: the case-blind compare, and the search for
 * credentials in a request that may be cut off anywhere. The search cases check both the result
 * and the output buffer, which must be an empty string whenever nothing is found.
 */
#include "net/http/basic_auth.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(MemCasecmp, FoldsOnlyAsciiLetters) {
    EXPECT_EQ(mem_casecmp("Authorization:", "aUTHORIZATION:", 14), 0);
    EXPECT_LT(mem_casecmp("abc", "abd", 3), 0);
    EXPECT_GT(mem_casecmp("B", "a", 1), 0);
    // The third letters differ, but n is 2, so they are not compared.
    EXPECT_EQ(mem_casecmp("abX", "abY", 2), 0);
    // '[' and '{' lie next to the letters: they are not folded into each other.
    EXPECT_NE(mem_casecmp("[", "{", 1), 0);
    // These two bytes differ by 0x20, just as ASCII letter pairs do, yet lie outside A to Z and
    // must stay distinct.
    EXPECT_NE(mem_casecmp("\xc4", "\xe4", 1), 0);
}

// Each case is one request as received so far. Those with nullptr fail for one reason each: the
// name not behind a line feed, another scheme, a missing blank or word, or bytes that end too
// early.
TEST(BasicCredentialsFind, FindsTheLastHeaderLineOnly) {
    struct {
        const char* name;
        std::string bytes;
        const char* found; // nullptr: none
    } cases[] = {
        {"plain", "GET /peripheral/ HTTP/1.1\r\nHost: a\r\nAuthorization: Basic dXM6cHc=\r\n\r\n",
         "dXM6cHc="},
        {"case-blind, tabs", "GET / HTTP/1.1\r\naUtHoRiZaTiOn:\t bAsIc\tQUJD\r\n", "QUJD"},
        {"no blank after the colon", "GET / HTTP/1.1\r\nAuthorization:Basic QUJD\r\n", "QUJD"},
        {"at the very end", "GET / HTTP/1.1\r\nAuthorization: Basic QUJD", "QUJD"},
        {"the last of two", "GET / HTTP/1.1\nAuthorization: Basic b2xk\nAuthorization: Basic bmV3\n",
         "bmV3"},
        {"not at a line start", "GET / HTTP/1.1\r\nX-Authorization: Basic QUJD\r\n", nullptr},
        {"in the request line", "Authorization: Basic QUJD\r\n", nullptr},
        {"another scheme", "GET / HTTP/1.1\r\nAuthorization: Bearer QUJD\r\n", nullptr},
        {"Basic glued to the word", "GET / HTTP/1.1\r\nAuthorization: BasicQUJD\r\n", nullptr},
        {"no credentials", "GET / HTTP/1.1\r\nAuthorization: Basic \r\n", nullptr},
        {"cut inside the name", "GET / HTTP/1.1\r\nAuthoriz", nullptr},
        {"cut after Basic", "GET / HTTP/1.1\r\nAuthorization: Basic", nullptr},
        {"empty", "", nullptr},
    };
    for (const auto& c : cases) {
        char out[64];
        // Filling the buffer first makes a missing terminator or an untouched buffer show up in
        // the string comparison.
        memset(out, 'x', sizeof out);
        int found = basic_credentials_find(c.bytes.data(), c.bytes.size(), out, sizeof out);
        EXPECT_EQ(found, c.found ? 1 : 0) << c.name;
        EXPECT_STREQ(out, c.found ? c.found : "") << c.name;
    }
}

// Tests the boundary of the size check: 20 characters need 21 bytes with the NUL, so a buffer of
// 20 gets an empty string and one of 21 the whole word.
TEST(BasicCredentialsFind, CredentialsThatDoNotFitAreNotCut) {
    std::string bytes = "GET / HTTP/1.1\r\nAuthorization: Basic " + std::string(20, 'Q') + "\r\n";
    char out[20];
    EXPECT_EQ(basic_credentials_find(bytes.data(), bytes.size(), out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    char wide[21];
    EXPECT_EQ(basic_credentials_find(bytes.data(), bytes.size(), wide, sizeof wide), 1);
    EXPECT_EQ(strlen(wide), 20u);
}

} // namespace

/*
 * Checks the reply readers against fixed lines, both well-formed ones with their expected values
 * and malformed ones that must be refused. The digest is compared with a published example, which
 * covers the order of timestamp and secret as well as the lower-case digits.
 */
#include "services/pop3/pop3_replies.h"

#include <gtest/gtest.h>

namespace {

TEST(Pop3Replies, ApopTimestampAndDigest) {
    // The example of RFC 1939.
    std::string timestamp;
    // ASSERT stops the test here, as the digest below would mean nothing without the timestamp.
    ASSERT_TRUE(pop3_apop_timestamp("+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>",
                                    &timestamp));
    EXPECT_EQ(timestamp, "<1896.697170952@dbc.mtview.ca.us>");
    char digest[33];
    ASSERT_TRUE(pop3_apop_digest(timestamp, "tanstaaf", digest));
    EXPECT_STREQ(digest, "c4c9334bac560ecc979e58001b3e22fb");

    struct {
        const char* greeting;
        bool found;
    } cases[] = {
        {"+OK ready", false},
        {"+OK ready <1234>", false},     // 6 characters: too short
        {"+OK ready <123456>", true},    // 8 characters
        {"+OK > then <a.b.c.d@e>", true}, // the last "<" to the last ">"
        {"+OK <a.b.c.d@e> then <", false}, // "<" after the last ">"
        {"+OK ready > <", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.greeting);
        EXPECT_EQ(pop3_apop_timestamp(c.greeting, &timestamp), c.found);
    }
}

TEST(Pop3Replies, StatListAndUidlLines) {
    // Starts at -1, which the readers cannot produce, so a value that was not stored shows up.
    int a = -1;
    int b = -1;
    EXPECT_TRUE(pop3_stat_parse("+OK 2 320", &a, &b));
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 320);
    for (const char* bad : {"+OK", "+OK 2", "-ERR 2 3", "+OK x 3", "+OK 99999999999 1"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(pop3_stat_parse(bad, &a, &b));
    }
    EXPECT_TRUE(pop3_list_line("3 1200", &a, &b));
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 1200);
    for (const char* bad : {".", "3", "3 12 7", "a 1", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(pop3_list_line(bad, &a, &b));
    }
    // 72 bytes hold 70 characters and the NUL with one to spare, so the id of 71 characters below
    // fits the buffer and is refused by the length limit alone.
    char uid[72];
    EXPECT_TRUE(pop3_uidl_line("1 whqtswO00WBw418f9t5JxYwZ", &a, uid, sizeof uid));
    EXPECT_EQ(a, 1);
    EXPECT_STREQ(uid, "whqtswO00WBw418f9t5JxYwZ");
    std::string long_uid = "1 " + std::string(71, 'x');
    for (const char* bad : {"1", "1 ", "x abc", "1 a b", long_uid.c_str()}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(pop3_uidl_line(bad, &a, uid, sizeof uid));
    }
}

} // namespace

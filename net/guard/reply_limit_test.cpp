/*
 * Checks the limiter against a clock the test moves by hand. The first test runs a table of steps
 * in order, each building on the credit the earlier ones left; the second sends through socket
 * addresses of several families.
 */
#include "net/guard/reply_limit.h"

#include "core/testing/kernel_test_support.h"
#include "net/testing/net_test_support.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

using net_test::inet_address;

class ReplyLimit : public ::testing::Test {
protected:
    // The buckets and the count are static and outlive a test, so they are cleared on both sides
    // of it.
    void SetUp() override { reply_limit_reset(); }
    void TearDown() override { reply_limit_reset(); }

    // Datagrams to the address that may leave when the sender tries the given number at once.
    static int sent_of(const char* to, int tries) {
        int sent = 0;
        for (int n = 0; n < tries; ++n)
            sent += reply_allowed_ipv4(inet_address(to)) ? 1 : 0;
        return sent;
    }

    kernel_test::ManualClock m_clock;
};

// The order of the steps matters. The burst empties the victim's bucket, a tenth of a second then
// refills REPLY_RATE / 10 = 2 tokens, and a minute would give 1200 but is capped at 64.
TEST_F(ReplyLimit, EachAddressHasItsOwnBucket) {
    struct Step {
        const char* what;
        int32_t advance; // ticks before the step
        const char* to;
        int tries;
        int sent;
    } steps[] = {
        {"a burst to the victim", 0, "198.51.100.7", 100, REPLY_BURST},
        {"another address is not held back", 0, "192.0.2.1", 5, 5},
        {"the victim at once again", 0, "198.51.100.7", 10, 0},
        {"a tenth of a second later", TICKS_PER_SECOND / 10, "198.51.100.7", 10, REPLY_RATE / 10},
        {"one second later", TICKS_PER_SECOND, "198.51.100.7", 100, REPLY_RATE},
        {"a quiet minute refills only the burst", 60 * TICKS_PER_SECOND, "198.51.100.7", 100,
         REPLY_BURST},
    };
    uint32_t withheld = 0;
    for (const Step& step : steps) {
        m_clock.advance(step.advance);
        EXPECT_EQ(sent_of(step.to, step.tries), step.sent) << step.what;
        // The count is never reset between steps, so the expected value adds up: 36 after the
        // first burst, still 36 after the other address, then 46, 54, 134 and 170.
        withheld += uint32_t(step.tries - step.sent);
        EXPECT_EQ(replies_withheld(), withheld) << step.what;
    }
}

TEST_F(ReplyLimit, SocketAddressesOfBothFamilies) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "2001:db8::7", &v6.sin6_addr);
    sockaddr_in6 mapped{};
    mapped.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "::ffff:198.51.100.7", &mapped.sin6_addr);
    int v6_sent = 0;
    for (int n = 0; n < REPLY_BURST + 10; ++n)
        v6_sent += reply_allowed(reinterpret_cast<sockaddr*>(&v6)) ? 1 : 0;
    EXPECT_EQ(v6_sent, REPLY_BURST);
    // The IPv4 address behind a mapped IPv6 one shares the IPv4 address's bucket.
    for (int n = 0; n < REPLY_BURST; ++n)
        EXPECT_TRUE(reply_allowed(reinterpret_cast<sockaddr*>(&mapped))) << n;
    // The mapped address has just used up the burst, so this refusal shows that both forms reach
    // one bucket.
    EXPECT_FALSE(reply_allowed_ipv4(inet_address("198.51.100.7")));
    sockaddr other{};
    other.sa_family = AF_UNIX;
    EXPECT_TRUE(reply_allowed(&other));
}

} // namespace

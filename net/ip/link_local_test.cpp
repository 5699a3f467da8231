// Link-local candidates derived from the MAC address.
#include "net/ip/link_local.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// Returning a std::string copies inet_ntoa's static buffer before the next call overwrites it.
std::string text(uint32_t address) {
    in_addr in{address};
    return inet_ntoa(in);
}

TEST(LinkLocal, CandidatesFollowFromTheMacAndThePreviousCandidate) {
    const uint8_t zero[6] = {};
    const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    uint32_t address = 0;
    link_local_reset();
    link_local_from_mac(zero, &address);
    // After the reset both previous bytes are 0. With a zero MAC each step only doubles: a goes
    // from -1 to -32, and -32 % 253 + 1 = -31, which is 225 as a byte; b stays 0 and gives 1.
    EXPECT_EQ(text(address), "169.254.225.1");
    link_local_from_mac(zero, &address);
    EXPECT_EQ(text(address), "169.254.141.117");
    link_local_reset();
    link_local_from_mac(mac, &address);
    EXPECT_EQ(text(address), "169.254.246.36");
}

TEST(LinkLocal, CandidatesNeverFallIntoTheReservedRanges) {
    const uint8_t mac[6] = {0xFE, 0x80, 0x7F, 0xFF, 0x01, 0x9C};
    // One reset, then 5000 chained candidates, as each call starts from the last.
    link_local_reset();
    for (int n = 0; n < 5000; ++n) {
        uint32_t address = 0;
        link_local_from_mac(mac, &address);
        uint32_t third = (ntohl(address) >> 8) & 0xFF;
        ASSERT_TRUE(ip_is_link_local(address));
        ASSERT_NE(third, 0u) << text(address);
        ASSERT_NE(third, 255u) << text(address);
    }
    EXPECT_FALSE(ip_is_link_local(inet_addr("169.253.1.1")));
    EXPECT_FALSE(ip_is_link_local(0));
}

} // namespace

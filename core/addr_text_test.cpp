/*
 * Checks both IPv4 paddings with their returned lengths, the reuse of the static buffers and the
 * MAC form.
 */
#include "core/addr_text.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

TEST(AddressText, Ipv4PlainAndZeroPadded) {
    const uint8_t address[4] = {10, 0, 0, 1};
    char buffer[16];
    EXPECT_EQ(ip4_format(address, buffer), 8);
    EXPECT_STREQ(buffer, "10.0.0.1");
    // Four groups of three digits and three dots make 15, the most a 16-byte buffer holds.
    EXPECT_EQ(ip4_format(address, buffer, Ip4Padding::ZeroPadded), 15);
    EXPECT_STREQ(buffer, "010.000.000.001");
}

TEST(AddressText, FourRotatingBuffers) {
    const uint8_t address[4] = {192, 0, 2, 10};
    std::set<const char*> seen;
    const char* first = ipv4_text(address);
    seen.insert(first);
    for (int i = 0; i < 3; ++i)
        seen.insert(ipv4_text(address));
    EXPECT_EQ(seen.size(), 4u);
    // The fifth call comes round to the first buffer again.
    EXPECT_EQ(ipv4_text(address), first);
    const uint8_t mac[6] = {0x00, 0x11, 0x22, 0xaa, 0xbb, 0xcc};
    EXPECT_STREQ(mac_text(mac), "00:11:22:aa:bb:cc");
}

} // namespace

// DHCP messages: the option walk with its bounds and limits, reply matching, the option
// writer, and the broadcast frame with its two checksums.
#include "net/clients/dhcp_message.h"

#include "net/link/inet_sum.h"
#include "net/testing/net_test_support.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

using net_test::DEVICE_MAC;

// A reply: the fixed part with cookie, then the option bytes as given.
Bytes reply_with(const Bytes& options, uint32_t xid = 0x11223344) {
    // The buffer ends exactly behind the last option byte, so a test sets the datagram's end
    // through the options it passes.
    Bytes reply(DHCP_OPTIONS_OFFSET + options.size(), 0);
    reply[DHCP_OP] = BOOTREPLY;
    // Stored in the host's byte order, just as dhcp_reply_matches compares it, so the tests hold
    // on either endianness.
    memcpy(reply.data() + DHCP_XID, &xid, 4);
    memcpy(reply.data() + DHCP_CHADDR, DEVICE_MAC, 6);
    const uint8_t cookie[4] = {0x63, 0x82, 0x53, 0x63};
    memcpy(reply.data() + DHCP_COOKIE_OFFSET, cookie, 4);
    std::copy(options.begin(), options.end(), reply.begin() + DHCP_OPTIONS_OFFSET);
    return reply;
}

// Returns the options even when the walk fails; result is filled only for callers that ask for it.
DhcpOptions walk(const Bytes& reply, int* result = nullptr) {
    DhcpOptions options;
    int walked = dhcp_options_walk(reply.data(), int(reply.size()), &options);
    if (result) *result = walked;
    return options;
}

TEST(DhcpOptions, ValuesOfAReply) {
    Bytes reply = reply_with({53, 1, 5,                       // ACK
                              0,  0,                          // pads
                              1,  4, 255, 255, 255, 0,        // mask
                              3,  8, 10, 0, 0, 1, 10, 0, 0, 2, // routers: the first counts
                              6,  8, 10, 0, 0, 53, 10, 0, 0, 54,
                              2,  4, 0xFF, 0xFF, 0xB9, 0xB0,  // -18000 s
                              12, 6, 'p', 'r', '\n', 'n', 't', 0,
                              15, 7, 'e', 'x', 'a', 'm', 'p', 'l', 'e',
                              42, 4, 10, 0, 0, 123,
                              69, 4, 10, 0, 0, 25,
                              54, 4, 10, 0, 0, 9,
                              51, 4, 0, 0, 0x0E, 0x10,        // 3600 s
                              255, 99, 99});                  // behind the end: ignored
    int result = 0;
    DhcpOptions options = walk(reply, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(options.message_type, DHCPACK);
    // inet_addr gives network order, which is how the address fields are kept, so neither side
    // needs swapping.
    EXPECT_EQ(options.mask, inet_addr("255.255.255.0"));
    EXPECT_EQ(options.router, inet_addr("10.0.0.1"));
    ASSERT_EQ(options.dns_count, 2);
    EXPECT_EQ(options.dns[1], inet_addr("10.0.0.54"));
    // The bytes form 0xFFFFB9B0, which as a signed number is -0x4650, or -18000.
    EXPECT_EQ(options.time_offset, -18000);
    EXPECT_STREQ(options.host_name, "pr_nt"); // control characters do not get through
    EXPECT_STREQ(options.domain, "example");
    EXPECT_EQ(options.ntp, inet_addr("10.0.0.123"));
    EXPECT_EQ(options.smtp, inet_addr("10.0.0.25"));
    EXPECT_EQ(options.server, inet_addr("10.0.0.9"));
    EXPECT_EQ(options.lease, 3600u);
    EXPECT_FALSE(options.has_t1);
}

// Each case carries a single option, so the other field is expected to keep its default of 0.
TEST(DhcpOptions, LeaseAndTimerLimits) {
    struct Case {
        Bytes option;
        uint32_t lease, t1;
    } cases[] = {
        {{51, 4, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 0},           // infinite counts as 0
        {{51, 4, 0x02, 0x00, 0x00, 0x00}, 0x2000000, 0},   // cut to 0x2000000
        {{51, 4, 0x7F, 0x00, 0x00, 0x00}, 0x2000000, 0},
        {{58, 4, 0x01, 0x00, 0x00, 0x01}, 0, 0x1000000},   // cut to 0x1000000
        {{58, 4, 0x00, 0x00, 0x00, 0x3C}, 0, 60},
    };
    for (const Case& c : cases) {
        DhcpOptions options = walk(reply_with(c.option));
        EXPECT_EQ(options.lease, c.lease);
        EXPECT_EQ(options.t1, c.t1);
    }
}

// The rows differ in where the datagram ends. In the second, option 1 starts at byte 243 and needs
// bytes up to 248, but the reply is only 247 bytes long.
TEST(DhcpOptions, AnOptionRunningPastTheDatagramIsReported) {
    struct Case {
        Bytes options;
        int result;
    } cases[] = {
        {{53, 1, 2}, 0},
        {{53, 1, 2, 1, 4, 255, 255}, -1},  // value cut short
        {{53, 1, 2, 54}, -1},              // length byte missing
        {{53, 1, 2, 12, 200, 'a'}, -1},
        {{}, 0},                           // nothing behind the cookie
        {{0, 0, 0}, 0},                    // pads up to the end
    };
    for (const Case& c : cases) {
        // Starts at a value the walk does not return, so a result that was never written fails the
        // comparison.
        int result = 1;
        walk(reply_with(c.options), &result);
        EXPECT_EQ(result, c.result);
    }
}

// Every refusal changes one thing against the accepted call, so it can have only one cause: xid,
// MAC address, length, op or cookie.
TEST(DhcpOptions, ReplyMatchesOnlyItsRequest) {
    Bytes good = reply_with({53, 1, 2, 255});
    EXPECT_TRUE(dhcp_reply_matches(good.data(), int(good.size()), DEVICE_MAC, 0x11223344));
    EXPECT_FALSE(dhcp_reply_matches(good.data(), int(good.size()), DEVICE_MAC, 0x11223345));
    uint8_t other_mac[6] = {0x02, 0, 0, 0, 0, 2};
    EXPECT_FALSE(dhcp_reply_matches(good.data(), int(good.size()), other_mac, 0x11223344));
    // Only the stated length shrinks, to 239; the buffer still holds a full matching reply.
    EXPECT_FALSE(dhcp_reply_matches(good.data(), DHCP_OPTIONS_OFFSET - 1, DEVICE_MAC, 0x11223344));
    Bytes request = good;
    request[DHCP_OP] = BOOTREQUEST;
    EXPECT_FALSE(dhcp_reply_matches(request.data(), int(request.size()), DEVICE_MAC, 0x11223344));
    Bytes no_cookie = good;
    no_cookie[DHCP_COOKIE_OFFSET] = 0;
    EXPECT_FALSE(dhcp_reply_matches(no_cookie.data(), int(no_cookie.size()), DEVICE_MAC, 0x11223344));
}

TEST(DhcpOptions, ServerIsOption54ElseSiaddr) {
    Bytes reply = reply_with({53, 1, 2, 255});
    uint32_t siaddr = inet_addr("10.0.0.7");
    // reply_with leaves siaddr zero, so it has to be set for the fallback to show.
    memcpy(reply.data() + DHCP_SIADDR, &siaddr, 4);
    EXPECT_EQ(dhcp_reply_server(reply.data(), walk(reply)), siaddr);
    Bytes with_id = reply_with({53, 1, 2, 54, 4, 10, 0, 0, 9, 255});
    // The same siaddr is present here too, which proves that option 54 wins over it and not merely
    // that it is read.
    memcpy(with_id.data() + DHCP_SIADDR, &siaddr, 4);
    EXPECT_EQ(dhcp_reply_server(with_id.data(), walk(with_id)), inet_addr("10.0.0.9"));
}

TEST(DhcpOptionWriter, FillsTheAreaAndRefusesWhatDoesNotFit) {
    uint8_t message[DHCP_MESSAGE];
    // Fills the message with a nonzero pattern, so the zeros checked at the end can only come from
    // end().
    memset(message, 0xAA, sizeof message);
    DhcpOptionWriter writer(message);
    EXPECT_TRUE(writer.add_byte(53, 1));
    uint8_t big[255] = {};
    // The longest value one length byte can describe takes 257 bytes with its header, which brings
    // the area to 260 used.
    EXPECT_TRUE(writer.add(12, big, 255));
    EXPECT_FALSE(writer.add(15, big, 60)); // 3 + 257 + 62 > 307
    // Also shows that the refused add did not move the position: 260 + 42 = 302 still fits in 307.
    EXPECT_TRUE(writer.add(15, big, 40));
    writer.end();
    EXPECT_EQ(message[DHCP_COOKIE_OFFSET], 0x63);
    EXPECT_EQ(message[DHCP_OPTIONS_OFFSET], 53);
    // 240 + 302 = 542, which leaves bytes 543 to 547 to be zeroed.
    int end = DHCP_OPTIONS_OFFSET + 3 + 257 + 42;
    EXPECT_EQ(message[end], 255);
    for (int n = end + 1; n < DHCP_MESSAGE; ++n)
        ASSERT_EQ(message[n], 0) << n;
}

// Checks the built frame field by field, then alters it step by step into input for
// dhcp_frame_payload.
TEST(DhcpFrame, HeadersAndChecksumsOfTheBroadcast) {
    uint8_t message[DHCP_MESSAGE];
    for (int n = 0; n < DHCP_MESSAGE; ++n)
        message[n] = uint8_t(n * 7);
    uint8_t frame[DHCP_FRAME];
    dhcp_frame_build(message, frame);
    EXPECT_EQ(frame[0], 0x45);
    EXPECT_EQ(frame[2] << 8 | frame[3], 576);
    EXPECT_EQ(frame[8], 64);
    EXPECT_EQ(frame[9], 17);
    // Summing a header together with its own correct checksum folds to 0xFFFF, so the expected
    // checksum need not be spelled out.
    EXPECT_EQ(inet_fold(inet_sum(frame, 20)), 0xFFFF);
    EXPECT_EQ(frame[20] << 8 | frame[21], 68);
    EXPECT_EQ(frame[22] << 8 | frame[23], 67);
    EXPECT_EQ(frame[24] << 8 | frame[25], 556);
    // The UDP checksum holds over the pseudo header, the UDP header and the data.
    uint32_t sum = inet_sum(frame + 12, 8) + 17 + 556;
    // 17 is the protocol and 556 the UDP length, 576 - 20; the sum over the addresses is carried
    // on into the UDP part.
    EXPECT_EQ(inet_fold(inet_sum(frame + 20, 556, sum)), 0xFFFF);
    EXPECT_EQ(memcmp(frame + 28, message, DHCP_MESSAGE), 0);

    int offset = 0;
    int length = 0;
    EXPECT_FALSE(dhcp_frame_payload(frame, DHCP_FRAME, &offset, &length)); // to port 67
    // Addressed to port 68 (as a server's reply is), the payload is found.
    frame[22] = 0;
    // The UDP checksum no longer fits after this change, which does not matter here:
    // dhcp_frame_payload goes by ports and lengths.
    frame[23] = 68;
    ASSERT_TRUE(dhcp_frame_payload(frame, DHCP_FRAME, &offset, &length));
    EXPECT_EQ(offset, 28);
    EXPECT_EQ(length, DHCP_MESSAGE);
    // The header still states a total of 576 bytes, more than the 300 passed in.
    EXPECT_FALSE(dhcp_frame_payload(frame, 300, &offset, &length)); // shorter than it says
    // Sets the more-fragments bit with offset 0, as in a first fragment; ports and lengths still
    // hold, so only the fragment test can refuse it.
    frame[6] = 0x20;                                                 // a fragment
    EXPECT_FALSE(dhcp_frame_payload(frame, DHCP_FRAME, &offset, &length));
}

TEST(InetChecksum, OddLengthAndOddAddress) {
    // RFC 1071's example words 0001 f203 f4f5 f6f7 sum to ddf2; checksum 220d.
    uint8_t buffer[9] = {0xEE, 0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
    uint8_t out[2];
    // Starting at buffer + 1 skips the 0xEE filler and puts the data one byte off the start of the
    // array.
    inet_checksum(out, buffer + 1, 8);
    EXPECT_EQ(out[0], 0x22);
    EXPECT_EQ(out[1], 0x0D);
    uint8_t odd[3] = {0x01, 0x02, 0x03};
    inet_checksum(out, odd, 3); // 0102 + 0300 = 0402
    // The last odd byte counts as the high half of a word, and the complement of 0402 is fbfd.
    EXPECT_EQ(out[0], 0xFB);
    EXPECT_EQ(out[1], 0xFD);
}

} // namespace

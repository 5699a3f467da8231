/*
 * Checks the text form, embedded IPv4 detection, port access and copying of socket addresses. Two
 * helpers build addresses from literals, and the cases pass them on through the generic sockaddr
 * member of the union, as callers with mixed families do.
 */
#include "net/socket/sock_addr.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// The text must be a valid IPv6 literal, because the result of inet_pton is not looked at; the
// port is given in host order.
SockAddr ipv6(const char* text, int port) {
    SockAddr address{};
    address.in6.sin6_family = AF_INET6;
    inet_pton(AF_INET6, text, &address.in6.sin6_addr);
    address.in6.sin6_port = htons(uint16_t(port));
    return address;
}

SockAddr ipv4(const char* text, int port) {
    SockAddr address{};
    address.in.sin_family = AF_INET;
    inet_pton(AF_INET, text, &address.in.sin_addr);
    address.in.sin_port = htons(uint16_t(port));
    return address;
}

TEST(SockNtop, TextOfEachFamily) {
    struct {
        SockAddr address;
        WithPort with_port;
        const char* expected;
    } cases[] = {
        {ipv4("192.0.2.10", 515), WithPort::No, "192.0.2.10"},
        {ipv4("192.0.2.10", 515), WithPort::Yes, "192.0.2.10:515"},
        {ipv6("::ffff:192.168.1.5", 515), WithPort::Yes, "192.168.1.5:515"},
        {ipv6("::192.168.1.5", 80), WithPort::Yes, "192.168.1.5:80"},
        {ipv6("fe80::1", 80), WithPort::Yes, "fe80::1.80"},
        {ipv6("::1", 80), WithPort::Yes, "::1.80"},
        {ipv6("2001:db8::5", 631), WithPort::No, "2001:db8::5"},
    };
    // Each text is compared before the next call, which overwrites the shared buffer.
    for (const auto& test : cases)
        EXPECT_STREQ(sock_ntop(&test.address.sa, test.with_port), test.expected);
    SockAddr unix_address{};
    unix_address.un.sun_family = AF_UNIX;
    // A passing run still prints one "no family" line on standard error here.
    EXPECT_STREQ(sock_ntop(&unix_address.sa, WithPort::Yes), "");
}

TEST(SockAddr, EmbeddedIpv4AndPorts) {
    uint32_t address = 0;
    EXPECT_TRUE(ipv6_embedded_ipv4(ipv6("::ffff:10.1.2.3", 0).in6.sin6_addr, &address));
    // inet_addr also returns network order, so the two values compare without conversion.
    EXPECT_EQ(address, inet_addr("10.1.2.3"));
    // The null pointer is allowed for callers that need just the yes or no.
    EXPECT_FALSE(ipv6_embedded_ipv4(ipv6("::", 0).in6.sin6_addr, nullptr));
    EXPECT_FALSE(ipv6_embedded_ipv4(ipv6("::1", 0).in6.sin6_addr, nullptr));
    EXPECT_FALSE(ipv6_embedded_ipv4(ipv6("2001:db8::1", 0).in6.sin6_addr, nullptr));

    SockAddr v4 = ipv4("192.0.2.1", 631);
    SockAddr v6 = ipv6("fe80::1", 631);
    EXPECT_EQ(sockaddr_port(&v4.sa), htons(631));
    EXPECT_EQ(sockaddr_port(&v6.sa), htons(631));
    SockAddr other{};
    other.sa.sa_family = AF_UNIX;
    EXPECT_EQ(sockaddr_port(&other.sa), -1);

    SockAddr copy;
    // The fill pattern makes stray writes visible: sockaddr_copy should write bytes 0 to 27 for
    // IPv6, so byte 28, checked last, must still be 0xAA.
    memset(&copy, 0xAA, sizeof copy);
    sockaddr_copy(&copy.sa, &v6.sa);
    EXPECT_EQ(memcmp(&copy.in6, &v6.in6, sizeof(sockaddr_in6)), 0);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&copy)[sizeof(sockaddr_in6)], 0xAA);
}

} // namespace

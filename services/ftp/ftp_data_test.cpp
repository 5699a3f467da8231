/*
 * Tests the host comparison and the PORT and EPRT parsers without opening a socket. The helpers
 * build peer addresses, each table row gives an argument, the peer and the expected outcome, and
 * parsed() turns result and target into one string, so that accepted and refused arguments are
 * compared alike. The addresses come from ranges reserved for documentation, apart from the
 * link-local ones.
 */
#include "services/ftp/ftp_data.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// The port defaults to that of a control connection, which differs from the ports in the
// arguments; the parsers must not take it over.
SockAddr ipv4(const char* text, int port = 21) {
    SockAddr address{};
    address.in.sin_family = AF_INET;
    address.in.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, text, &address.in.sin_addr);
    return address;
}

SockAddr ipv6(const char* text, int port = 21, uint32_t scope = 0) {
    SockAddr address{};
    address.in6.sin6_family = AF_INET6;
    address.in6.sin6_port = htons(uint16_t(port));
    address.in6.sin6_scope_id = scope;
    inet_pton(AF_INET6, text, &address.in6.sin6_addr);
    return address;
}

// The target as "address port", or the parse result's name.
std::string parsed(DataAddress result, const SockAddr& target) {
    // The target is not looked at after a refusal, since a parser may have filled part of it by
    // then.
    if (result == DataAddress::Invalid) return "invalid";
    if (result == DataAddress::BadProtocol) return "bad protocol";
    char text[INET6_ADDRSTRLEN] = {};
    if (target.sa.sa_family == AF_INET) {
        inet_ntop(AF_INET, &target.in.sin_addr, text, sizeof text);
        return std::string(text) + " " + std::to_string(ntohs(target.in.sin_port));
    }
    inet_ntop(AF_INET6, &target.in6.sin6_addr, text, sizeof text);
    // The scope is always printed for IPv6, so a global address must show %0 and a wrongly copied
    // scope would fail the comparison.
    return std::string(text) + "%" + std::to_string(target.in6.sin6_scope_id) + " " +
           std::to_string(ntohs(target.in6.sin6_port));
}

// Mapped and plain forms are compared in both orders, because ftp_same_host() takes the length
// from its first argument. The differing ports, 5000 and 21, show that ports do not count.
TEST(FtpDataAddress, SameHostSeesThroughIpv4MappedAddresses) {
    SockAddr plain = ipv4("192.0.2.1", 5000);
    SockAddr mapped = ipv6("::ffff:192.0.2.1", 21);
    SockAddr other = ipv6("::ffff:192.0.2.3");
    SockAddr native = ipv6("2001:db8::1");
    EXPECT_TRUE(ftp_same_host(&plain.sa, &mapped.sa));
    EXPECT_TRUE(ftp_same_host(&mapped.sa, &plain.sa));
    EXPECT_FALSE(ftp_same_host(&plain.sa, &other.sa));
    EXPECT_FALSE(ftp_same_host(&native.sa, &plain.sa));
    EXPECT_TRUE(ftp_same_host(&native.sa, &native.sa));
    EXPECT_FALSE(ftp_native_ipv6(&mapped.sa));
    EXPECT_TRUE(ftp_native_ipv6(&native.sa));
}

// The accepted rows cover both peer forms, blanks with and without commas, and the port
// arithmetic: 4,1 is 1025, 0,20 is 20 and 255,255 is the largest, 65535. Each refused row breaks
// one rule.
TEST(FtpDataAddress, PortArguments) {
    SockAddr peer = ipv4("192.0.2.1");
    SockAddr mapped_peer = ipv6("::ffff:192.0.2.1");
    struct {
        const char* text;
        const SockAddr* peer;
        std::string expected;
    } cases[] = {
        {"192,0,2,1,4,1", &peer, "192.0.2.1 1025"},
        {"192,0,2,1,4,1", &mapped_peer, "192.0.2.1 1025"},
        {"192 0 2 1 0 20", &peer, "192.0.2.1 20"},
        {"192, 0, 2, 1, 255, 255", &peer, "192.0.2.1 65535"},
        {"192,0,2,3,4,1", &peer, "invalid"},  // another host
        {"192,0,2,1,256,1", &peer, "invalid"}, // a number above 255
        {"192,0,2,1,4,999999999999", &peer, "invalid"},
        {"192,0,2,1,0,0", &peer, "invalid"},   // port 0
        {"192,0,2,1,4", &peer, "invalid"},     // five numbers
        {"192,0,2,1,4,1,7", &peer, "invalid"}, // seven
        {"192,0,2,1,4,x", &peer, "invalid"},
        {"-192,0,2,1,4,1", &peer, "invalid"},
        {"", &peer, "invalid"},
    };
    for (const auto& test : cases) {
        SockAddr target{};
        // parsed() takes target by reference and reads it in its body, after the parser has run,
        // so the order in which the two arguments are evaluated does not matter.
        EXPECT_EQ(parsed(ftp_parse_port(test.text, &test.peer->sa, &target), target),
                  test.expected)
            << test.text;
    }
}

// Besides the field rules, the rows fix which refusal applies: an unknown protocol in an otherwise
// complete argument is "bad protocol", while a missing delimiter, a bad port or a foreign host is
// "invalid".
TEST(FtpDataAddress, EprtArguments) {
    SockAddr peer = ipv4("192.0.2.1");
    SockAddr mapped_peer = ipv6("::ffff:192.0.2.1");
    // Scope 7 must appear in the target whether the client names the zone lan0 or none, which
    // shows that it comes from the peer.
    SockAddr link_peer = ipv6("fe80::1", 21, 7);
    SockAddr global_peer = ipv6("2001:db8::1");
    struct {
        const char* text;
        const SockAddr* peer;
        std::string expected;
    } cases[] = {
        {"|1|192.0.2.1|6446|", &peer, "192.0.2.1 6446"},
        {"|1|192.0.2.1|6446|", &mapped_peer, "192.0.2.1 6446"},
        {"!1!192.0.2.1!80!", &peer, "192.0.2.1 80"},
        {"|2|2001:db8::1|6446|", &global_peer, "2001:db8::1%0 6446"},
        // The zone a client names is its own; the device's is the control connection's.
        {"|2|fe80::1%lan0|6446|", &link_peer, "fe80::1%7 6446"},
        {"|2|fe80::1|6446|", &link_peer, "fe80::1%7 6446"},
        {"|3|192.0.2.1|6446|", &peer, "bad protocol"},
        {"|12|192.0.2.1|6446|", &peer, "bad protocol"},
        {"|1", &peer, "invalid"},                     // no second delimiter
        {"|1|192.0.2.1", &peer, "invalid"},           // no third
        {"|1|192.0.2.1|6446", &peer, "invalid"},      // no fourth
        {"|1|192.0.2.3|6446|", &peer, "invalid"},     // another host
        {"|2|2001:db8::2|6446|", &global_peer, "invalid"},
        {"|1|192.0.2.1|0|", &peer, "invalid"},        // port 0
        {"|1|192.0.2.1|65536|", &peer, "invalid"},    // above 65535
        {"|1|192.0.2.1|64a|", &peer, "invalid"},
        {"|1|2001:db8::1|6446|", &global_peer, "invalid"}, // an IPv6 address as protocol 1
        {"|1|192.0.2.999|6446|", &peer, "invalid"},
        {"", &peer, "invalid"},
    };
    for (const auto& test : cases) {
        SockAddr target{};
        EXPECT_EQ(parsed(ftp_parse_eprt(test.text, &test.peer->sa, &target), target),
                  test.expected)
            << test.text;
    }
}

} // namespace

/*
 * Formats, copies and inspects socket addresses by branching on sa_family, so the memory behind
 * each pointer must be as large as that family's structure. Formatting first asks whether an IPv6
 * address carries an IPv4 one, and that answer picks both the notation and the separator before
 * the port.
 */
#include "net/socket/sock_addr.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

namespace {
// Two calls in one expression yield the same pointer, so both would show the later text. The
// longest result, 45 characters of IPv6 text, a separator and five port digits, fits easily.
char ntop_text[128];
} // namespace

bool ipv6_embedded_ipv4(const in6_addr& address, uint32_t* ipv4) {
    const uint8_t* bytes = address.s6_addr;
    for (int i = 0; i < 10; ++i)
        if (bytes[i] != 0) return false;
    bool mapped = bytes[10] == 0xFF && bytes[11] == 0xFF;
    bool compatible = bytes[10] == 0 && bytes[11] == 0;
    if (!mapped && !compatible) return false;
    // :: and ::1 are the unspecified and the loopback address, not IPv4 ones.
    if (compatible && bytes[12] == 0 && bytes[13] == 0 && bytes[14] == 0 && bytes[15] <= 1)
        return false;
    if (ipv4) memcpy(ipv4, bytes + 12, 4);
    return true;
}

const char* sock_ntop(const sockaddr* address, WithPort with_port) {
    ntop_text[0] = '\0';
    char host[INET6_ADDRSTRLEN] = "";
    int port = -1;
    char separator = ':';
    if (address->sa_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(address);
        inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        port = ntohs(in->sin_port);
    } else if (address->sa_family == AF_INET6) {
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        uint32_t ipv4;
        if (ipv6_embedded_ipv4(in6->sin6_addr, &ipv4)) {
            inet_ntop(AF_INET, &ipv4, host, sizeof host);
        } else {
            inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
            // A colon would blur into the address: fe80::1 with port 80 gives "fe80::1.80",
            // whereas "fe80::1:80" is itself a valid address.
            separator = '.';
        }
        port = ntohs(in6->sin6_port);
    } else {
        fprintf(stderr, "%s error: no family:%d (known:%d,%d)\n", "sock_ntop", address->sa_family,
                AF_INET, AF_INET6);
        return ntop_text;
    }
    if (with_port == WithPort::Yes)
        snprintf(ntop_text, sizeof ntop_text, "%s%c%d", host, separator, port);
    else
        snprintf(ntop_text, sizeof ntop_text, "%s", host);
    return ntop_text;
}

void sockaddr_copy(sockaddr* target, const sockaddr* source) {
    if (source->sa_family == AF_INET)
        memcpy(target, source, sizeof(sockaddr_in));
    else if (source->sa_family == AF_INET6)
        memcpy(target, source, sizeof(sockaddr_in6));
}

// The port is not converted: 631 (0x0277) reads as 30466 on a little-endian machine until ntohs is
// applied. -1 cannot clash with a port, as those span 0 to 65535.
int sockaddr_port(const sockaddr* address) {
    if (address->sa_family == AF_INET)
        return reinterpret_cast<const sockaddr_in*>(address)->sin_port;
    if (address->sa_family == AF_INET6)
        return reinterpret_cast<const sockaddr_in6*>(address)->sin6_port;
    return -1;
}

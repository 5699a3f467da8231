// Socket addresses of every family the print server uses, and their text forms.
#pragma once

#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>

// One address area large enough for any family in use, up to a UNIX path.
union SockAddr {
    sockaddr sa;
    sockaddr_in in;
    sockaddr_in6 in6;
    sockaddr_un un;
    sockaddr_nl nl;
    sockaddr_ll ll;
    sockaddr_storage storage;
};

// The text of a socket address in one static 128-byte buffer shared by all callers (valid
// until the next call). AF_INET gives a dotted quad (":port" with the port flag); AF_INET6
// gives the standard form, or the dotted quad of an embedded IPv4 address (then ":port",
// else ".port"). Any other family gives "" and a message on standard error.
enum class WithPort { No, Yes };
const char* sock_ntop(const sockaddr* address, WithPort with_port);

// Copies 16 bytes for AF_INET, 28 for AF_INET6, nothing for other families.
void sockaddr_copy(sockaddr* target, const sockaddr* source);

// The port field (network order) for AF_INET and AF_INET6, -1 for other families.
int sockaddr_port(const sockaddr* address);

// True when the IPv6 address embeds an IPv4 address: IPv4-mapped (::ffff:a.b.c.d) or
// IPv4-compatible (::a.b.c.d other than :: and ::1). The IPv4 address (network order) goes
// to *ipv4 when given.
bool ipv6_embedded_ipv4(const in6_addr& address, uint32_t* ipv4);

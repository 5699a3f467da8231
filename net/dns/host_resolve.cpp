/*
 * Turns a host record's name into an IPv6 or IPv4 address and carries the result into a socket's
 * remote address. The record's ipv6 flag steers all three functions: while it is set, a non-empty
 * name is neither parsed nor looked up again. Without it, sock_set_remote resolves the name on
 * each call, so it can take as long as a lookup.
 */
#include "net/dns/host_resolve.h"

#include "core/addr_text.h"
#include "net/dns/dns.h"
#include "net/socket/net_socket.h"

#include <arpa/inet.h>

#include <cstring>

void host_resolve(HostAddr* record) {
    if (!record->name || record->name[0] == '\0') {
        record->ipv4 = 0;
        return;
    }
    if (record->ipv6) return;
    in6_addr address6;
    if (inet_pton(AF_INET6, record->name, &address6) == 1) {
        record->address6 = sockaddr_in6{};
        record->address6.sin6_family = AF_INET6;
        record->address6.sin6_addr = address6;
        record->ipv6 = 1;
        record->ipv4 = 0;
        return;
    }
    uint32_t address = 0;
    record->ipv4 = dns_resolve(record->name, &address) ? address : 0;
}

void host_name_text(HostAddr* record) {
    if (record->ipv6) return;
    if (dns_cache_reverse(record->ipv4, record)) return;
    uint8_t bytes[4];
    memcpy(bytes, &record->ipv4, 4);
    ip4_format(bytes, record->text, Ip4Padding::ZeroPadded);
    // The name now points into the record itself, so it is valid only as long as this record is.
    record->name = record->text;
}

void sock_set_remote(NetSocket* socket, HostAddr* host, int port) {
    if (host->ipv6) {
        memset(&socket->remote, 0, sizeof socket->remote);
        socket->remote.in6.sin6_family = AF_INET6;
        socket->remote.in6.sin6_flowinfo = host->address6.sin6_flowinfo;
        socket->remote.in6.sin6_addr = host->address6.sin6_addr;
        socket->remote.in6.sin6_scope_id = host->address6.sin6_scope_id;
        socket->remote.in6.sin6_port = htons(uint16_t(port));
        socket->remote_length = sizeof(sockaddr_in6);
        return;
    }
    host_resolve(host);
    sock_set_remote_ipv4(socket, host->ipv4, port);
}

/*
 * Keeps the parsed access list in one static table and answers whether a peer may talk to the
 * device. ipno_parse fills the table from the parameter block, starts a resolver task for each
 * host name, decides whether the list is in force and registers ipno_check_peer with the socket
 * layer. A host entry matches nobody until ipno_resolve_entry has stored its address. The
 * packet-filter set-up reads the same table, so it has to run after parsing.
 */
#include "net/ip/ipno.h"

#include "core/task.h"
#include "net/dns/host_resolve.h"
#include "net/ip/ipv4_settings.h"
#include "net/socket/net_socket.h"
#include "net/socket/peer_check.h"
#include "net/socket/sock_addr.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

IpnoEntry entries[IPNO_ENTRIES];
bool in_force = false;

bool byte_values(const int* numbers, int count) {
    for (int n = 0; n < count; ++n)
        if (numbers[n] < 0 || numbers[n] > 255) return false;
    return true;
}

uint32_t make_address(int a, int b, int c, int d) {
    return htonl(uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | uint32_t(d));
}

// The numeric forms: a.b.c.d, a.b.c.*, a.b.*, a.* (nothing may follow).
bool parse_numeric(const char* text, IpnoEntry* entry) {
    int n[4] = {};
    int end = -1;
    // %n stores where scanning stopped, and the text must end there. "1.2.3.4.5" yields four
    // numbers but stops at the last dot, so it is no match here, nor in the prefix forms below.
    if (sscanf(text, "%d.%d.%d.%d%n", &n[0], &n[1], &n[2], &n[3], &end) == 4 && end >= 0 &&
        text[end] == '\0') {
        if (!byte_values(n, 4)) return false;
        entry->address = make_address(n[0], n[1], n[2], n[3]);
        entry->mask = INADDR_BROADCAST;
        return true;
    }
    // a.b.c.*, a.b.*, a.*: the numbers, then "*" and nothing more.
    static const uint32_t prefix_masks[] = {0xFFFFFF00u, 0xFFFF0000u, 0xFF000000u};
    for (int form = 0; form < 3; ++form) {
        int count = 3 - form;
        int read = 0;
        end = -1;
        if (count == 3)
            read = sscanf(text, "%d.%d.%d.%n", &n[0], &n[1], &n[2], &end);
        else if (count == 2)
            read = sscanf(text, "%d.%d.%n", &n[0], &n[1], &end);
        else
            read = sscanf(text, "%d.%n", &n[0], &end);
        if (read != count || end < 0 || strcmp(text + end, "*") != 0) continue;
        if (!byte_values(n, count)) return false;
        // The bytes outside the mask must be zero, because matching compares the masked peer with
        // the whole stored address.
        for (int k = count; k < 4; ++k)
            n[k] = 0;
        entry->address = make_address(n[0], n[1], n[2], n[3]);
        entry->mask = htonl(prefix_masks[form]);
        return true;
    }
    return false;
}

bool peer_ipv4(const sockaddr* peer, uint32_t* address) {
    if (!peer) return false;
    if (peer->sa_family == AF_INET) {
        *address = reinterpret_cast<const sockaddr_in*>(peer)->sin_addr.s_addr;
        return true;
    }
    if (peer->sa_family == AF_INET6)
        return ipv6_embedded_ipv4(reinterpret_cast<const sockaddr_in6*>(peer)->sin6_addr, address);
    return false;
}

bool used_non_star(const IpnoEntry& entry) {
    return entry.text[0] != '\0' && entry.text[0] != '*';
}

} // namespace

void ipno_parse_entry(const char* text, IpnoEntry* entry) {
    *entry = IpnoEntry{};
    // Text beyond IPNO_TEXT_SIZE - 1 characters is cut, and a null text counts as an unused entry.
    snprintf(entry->text, sizeof entry->text, "%s", text ? text : "");
    if (entry->text[0] == '\0') return;
    if (strcmp(entry->text, "*") == 0) {
        entry->valid = true; // anyone: address and mask 0
        return;
    }
    if (isdigit(static_cast<unsigned char>(entry->text[0]))) {
        entry->valid = parse_numeric(entry->text, entry);
        if (!entry->valid) entry->address = entry->mask = 0;
        return;
    }
    entry->mask = INADDR_BROADCAST; // a host name: nobody until it resolves
}

void ipno_parse() {
    for (int n = 0; n < IPNO_ENTRIES; ++n) {
        ipno_parse_entry(param_block.ip[n].sender, &entries[n]);
        const IpnoEntry& entry = entries[n];
        if (entry.text[0] != '\0' && entry.text[0] != '*' &&
            !isdigit(static_cast<unsigned char>(entry.text[0])))
            task_create(ip_settings_store_task, 2048, IPNO_RESOLVE_KIND, n, "ipno");
    }
    // Decided from the texts, not from validity: a list holding only "1.2.3" is in force and
    // admits nobody, so a mistyped entry does not open the device to everyone.
    in_force = false;
    if (entries[0].text[0] != '*')
        for (const IpnoEntry& entry : entries)
            if (used_non_star(entry)) in_force = true;
    peer_check_set(ipno_check_peer);
}

const IpnoEntry& ipno_entry(int index) {
    return entries[index];
}

void ipno_resolve_entry(int index) {
    if (index < 0 || index >= IPNO_ENTRIES) return;
    IpnoEntry& entry = entries[index];
    HostAddr host;
    host.name = entry.text;
    host_resolve(&host);
    entry.address = host.ipv4;
    // An address of 0 means the name did not resolve, and the entry goes on matching nobody. The
    // full mask was set when the entry was parsed.
    entry.valid = host.ipv4 != 0;
}

int ipno_peer_allowed(const sockaddr* peer) {
    uint32_t address = 0;
    bool has_ipv4 = peer_ipv4(peer, &address);
    for (const IpnoEntry& entry : entries) {
        if (entry.text[0] == '\0' || !entry.valid) continue;
        // Comes before the IPv4 test, so "*" also admits peers without an IPv4 address.
        if (strcmp(entry.text, "*") == 0) return 1;
        if (has_ipv4 && (address & entry.mask) == entry.address) return 1;
    }
    return 0;
}

int ipno_allowed(const NetSocket* socket) {
    return ipno_peer_allowed(&socket->remote.sa);
}

bool ipno_in_force() {
    return in_force;
}

// An empty list passes everyone here, while ipno_peer_allowed on its own would refuse them.
bool ipno_check_peer(const sockaddr* peer) {
    return !in_force || ipno_peer_allowed(peer) != 0;
}

void ipno_filter_setup() {
    // Flushes even when no list is in force, so that rules from an earlier set-up do not outlive a
    // list that was since removed.
    if (!ipno_rules_flush() && in_force)
        fprintf(stderr, "ipno: packet filter not available; every sender is checked by the "
                        "services themselves\n");
    if (entries[0].text[0] == '*' || !in_force) return;
    if (!ipno_rules_install())
        fprintf(stderr, "ipno: packet filter rules not installed; every sender is checked by "
                        "the services themselves\n");
}

void ipno_filter_delete() {
    ipno_rules_flush();
}

// The registered peer check stays in place but passes everyone once in_force is false.
void ipno_reset() {
    for (IpnoEntry& entry : entries)
        entry = IpnoEntry{};
    in_force = false;
}

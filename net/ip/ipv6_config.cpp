/*
 * Applies the configured IPv6 settings to the kernel through /proc switches and ioctls, and reads
 * addresses and routes back from /proc tables. ipv6_setup copies the static address, prefix length
 * and gateway into file-level variables before adding them. Later deletions work from those
 * copies, so they remove what was set up even if the parameter block has changed since. The
 * listing functions share none of this state: one builds a list of heap nodes for the caller, the
 * other writes HTML rows into the caller's buffer.
 */
#include "net/ip/ipv6_config.h"

#include "core/param_block.h"
#include "core/text_writer.h"
#include "core/texts.h"
#include "core/unique_fd.h"
#include "net/socket/if_ioctl.h"
#include "net/socket/net_state.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr int TEXT_SIZE = 40;
constexpr const char* AUTOCONF_PATH = "/proc/sys/net/ipv6/conf/eth0/autoconf";
constexpr const char* ACCEPT_RA_PATH = "/proc/sys/net/ipv6/conf/eth0/accept_ra";
constexpr const char* ROUTE_TABLE_PATH = "/proc/net/ipv6_route";
constexpr const char* ADDRESS_TABLE_PATH = "/proc/net/if_inet6";

// The kernel's record for SIOCSIFADDR/SIOCDIFADDR on AF_INET6 (linux/ipv6.h).
struct In6Ifreq {
    // The ioctl receives a raw pointer to this record, so the order and types of the fields must
    // stay exactly as the kernel lays them out.
    in6_addr address;
    uint32_t prefix_length;
    int ifindex;
};

// What ipv6_setup last applied, used for deletion. "::" stands for nothing applied and makes a
// deletion return early.
char applied_address[TEXT_SIZE + 1] = "::";
int applied_prefix = 0;
char applied_gateway[TEXT_SIZE + 1] = "::";

bool configured(const char* text) {
    return text && text[0] != '\0' && strcmp(text, "::") != 0;
}

// The target must hold TEXT_SIZE + 1 bytes. Longer texts are cut to 40 characters, and a null text
// becomes "", which counts as not configured.
void copy_text(char* target, const char* text) {
    snprintf(target, TEXT_SIZE + 1, "%s", text ? text : "");
}

int write_switch(const char* path, int on) {
    FILE* file = fopen(path, "w");
    if (!file) return 0;
    fputs(on ? "1" : "0", file);
    fclose(file);
    return 1;
}

int active_index(int fd) {
    ifreq request{};
    snprintf(request.ifr_name, IFNAMSIZ, "%s", net_active_interface());
    if (ioctl(fd, SIOCGIFINDEX, &request) < 0) return -1;
    return request.ifr_ifindex;
}

// 32 hexadecimal digits into 16 bytes.
bool parse_hex16(const char* digits, uint8_t out[16]) {
    // Guarantees that the offsets used below, up to digits + 30, lie inside the text.
    if (strlen(digits) != 32) return false;
    for (int n = 0; n < 16; ++n) {
        unsigned value;
        if (sscanf(digits + 2 * n, "%2x", &value) != 1) return false;
        out[n] = uint8_t(value);
    }
    return true;
}

// Builds a node that is not yet in a list; length may be at most 16. For an IPv4 address the 12
// bytes behind it stay zero. Returns null when memory runs out, and if_address_list then leaves
// that address out.
IfAddress* new_node(int family, const void* address, size_t length) {
    auto* node = new (std::nothrow) IfAddress;
    if (!node) return nullptr;
    node->family = family;
    memset(node->address, 0, sizeof node->address);
    memcpy(node->address, address, length);
    return node;
}

} // namespace

void ipv6_setup() {
    ipv6_autoconf(param_block.ipv6_auto);
    copy_text(applied_address, param_block.ipv6_addr);
    // Set before the route as well as the address is handled: both deletions use this one prefix
    // length.
    applied_prefix = param_block.ipv6_plen;
    ipv6_address(1);
    copy_text(applied_gateway, param_block.ipv6_gate);
    ipv6_route(1);
}

int ipv6_autoconf(int on) {
    // Both switches are written even when the first fails.
    int autoconf = write_switch(AUTOCONF_PATH, on);
    int accept_ra = write_switch(ACCEPT_RA_PATH, on);
    return autoconf && accept_ra ? 1 : 0;
}

// Adding takes its values from the parameter block, deleting from the applied copies. It does not
// update the copies itself, so an address added without ipv6_setup is not remembered for deletion.
void ipv6_address(int add) {
    const char* text = add ? param_block.ipv6_addr : applied_address;
    int prefix = add ? param_block.ipv6_plen : applied_prefix;
    if (!configured(text)) return;
    In6Ifreq request{};
    if (inet_pton(AF_INET6, text, &request.address) != 1) return;
    UniqueFd fd(socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return;
    request.ifindex = active_index(fd.get());
    if (request.ifindex < 0) return;
    request.prefix_length = uint32_t(prefix);
    ioctl(fd.get(), add ? SIOCSIFADDR : SIOCDIFADDR, &request);
}

void ipv6_route(int add) {
    const char* text = add ? param_block.ipv6_gate : applied_gateway;
    if (!configured(text)) return;
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    addrinfo* found = nullptr;
    if (getaddrinfo(text, nullptr, &hints, &found) != 0 || !found) return;
    in6_rtmsg route{};
    // The gateway's address serves as the destination, and no next hop is set. With 2001:db8:7::1
    // and length 64 the result is an on-link route to 2001:db8:7::/64. The address is copied out
    // because freeaddrinfo releases the memory it lies in.
    route.rtmsg_dst = reinterpret_cast<sockaddr_in6*>(found->ai_addr)->sin6_addr;
    freeaddrinfo(found);
    route.rtmsg_dst_len = uint16_t(add ? param_block.ipv6_plen : applied_prefix);
    // The same metric goes into the deletion, so that it matches this route and not the kernel's
    // own route for the prefix, which has another metric.
    route.rtmsg_metric = 1;
    route.rtmsg_flags = RTF_UP;
    UniqueFd fd(socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return;
    route.rtmsg_ifindex = active_index(fd.get());
    if (route.rtmsg_ifindex < 0) return;
    ioctl(fd.get(), add ? SIOCADDRT : SIOCDELRT, &route);
}

// The list must be an initialised circular head; new nodes go to its end, which is what puts the
// IPv4 address first. IPv4 yields at most one entry. If the IPv6 table cannot be opened, the list
// simply holds no IPv6 entries.
void if_address_list(Node* list, const char* interface) {
    {
        UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        if (fd && if_get_addr(fd.get(), interface, reinterpret_cast<sockaddr*>(&address)) == 0)
            if (IfAddress* node = new_node(AF_INET, &address.sin_addr, 4))
                list_append(list, &node->link);
    }
    FILE* file = fopen(ADDRESS_TABLE_PATH, "r");
    if (!file) return;
    char line[64 + 2];
    while (fgets(line, sizeof line, file)) {
        size_t length = strlen(line);
        if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
        // A line starts with 32 address digits and four two-digit fields, each after a space: 32 +
        // 4 * 3 = 44. Anything shorter has no device name.
        if (length <= 44) continue;
        // Column 44 on: the device name (left-padded on some kernels).
        const char* name = line + 44;
        while (*name == ' ')
            ++name;
        if (strcmp(name, interface) != 0) continue;
        char digits[33];
        memcpy(digits, line, 32);
        digits[32] = '\0';
        uint8_t address[16];
        if (!parse_hex16(digits, address)) continue;
        if (IfAddress* node = new_node(AF_INET6, address, 16)) list_append(list, &node->link);
    }
    fclose(file);
}

void if_address_list_free(Node* list) {
    // The head is read again each round, because the node it pointed to has just been deleted. The
    // cast back to IfAddress relies on link being its first member. The head itself is not freed
    // and ends up pointing to itself, as an empty list.
    while (list->next != list) {
        Node* node = list->next;
        node->unlink();
        delete reinterpret_cast<IfAddress*>(node);
    }
}

int ipv6_route_rows(char* buffer, size_t size, int mode) {
    return ipv6_route_rows_from(ROUTE_TABLE_PATH, buffer, size, mode);
}

int ipv6_route_rows_from(const char* path, char* buffer, size_t size, int mode) {
    if (mode != 2 || size == 0) return 0;
    TextWriter out(buffer, size);
    // The heading goes out before the table is opened, so a table that cannot be opened still
    // yields the heading alone.
    out.format("\n<TR><TD>%s<TD>", text_by_id(390));
    FILE* file = fopen(path, "r");
    if (!file) return int(out.length());
    for (;;) {
        char destination[33], next_hop[33], device[32];
        unsigned destination_length = 0, source_length = 0, metric = 0, references = 0, use = 0,
                 flags = 0;
        // The skipped source address (%*s) does not count, so a full row yields 9. The widths 32
        // and 31 leave room for the terminator in the buffers.
        int fields = fscanf(file, "%32s%x%*s%x%32s%x%x%x%x%31s\n", destination,
                            &destination_length, &source_length, next_hop, &metric, &references,
                            &use, &flags, device);
        if (fields != 9) {
            // Running out of input is the normal end; a row that does not fit the format makes the
            // whole result 0, even though text is already in the buffer.
            bool at_end = feof(file);
            fclose(file);
            return at_end ? int(out.length()) : 0;
        }
        uint8_t destination_bytes[16], next_hop_bytes[16];
        if (!parse_hex16(destination, destination_bytes) || !parse_hex16(next_hop, next_hop_bytes)) {
            fclose(file);
            return 0;
        }
        // Bit 0 of the flags marks a route that is up: 00200200 lacks it and is dropped, while
        // 80200001 has it but is dropped when its device is "lo".
        if (!(flags & 1) || strcmp(device, "lo") == 0) continue;
        char destination_text[INET6_ADDRSTRLEN], next_hop_text[INET6_ADDRSTRLEN];
        inet_ntop(AF_INET6, destination_bytes, destination_text, sizeof destination_text);
        inet_ntop(AF_INET6, next_hop_bytes, next_hop_text, sizeof next_hop_text);
        char joined[INET6_ADDRSTRLEN + 8];
        snprintf(joined, sizeof joined, "%s/%u", destination_text, destination_length);
        out.format("%-43s %-39s<br>\n", joined, next_hop_text);
    }
}

void ipv6_applied_reset() {
    copy_text(applied_address, "::");
    applied_prefix = 0;
    copy_text(applied_gateway, "::");
}

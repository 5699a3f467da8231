// IPv6 configuration: the kernel does IPv6 itself; the print server switches stateless
// autoconfiguration on or off, adds one static address and one route for the configured
// gateway, lists the interface's addresses, and shows the kernel's IPv6 routing table.
#pragma once

#include "core/node.h"

#include <cstddef>
#include <cstdint>

// One address of an interface (if_address_list).
struct IfAddress {
    Node link;
    int family;          // AF_INET or AF_INET6
    uint8_t address[16]; // 4 or 16 bytes, network order
};

// The configuration step of interface bring-up: autoconfiguration as ipv6_auto says, then
// the static address and the gateway route (remembering what was applied).
void ipv6_setup();

// Writes "1" or "0" into the autoconf and accept_ra switches of eth0: 1, or 0 when a file
// cannot be opened.
int ipv6_autoconf(int on);

// Adds the static address of ipv6_addr/ipv6_plen, or deletes the one applied. Nothing for
// "::", "" or a text that is no IPv6 address.
void ipv6_address(int add);

// Adds a route to the prefix of the gateway in ipv6_gate (prefix length of the static
// address) on the active interface, or deletes the one applied. Nothing for "::" or "".
void ipv6_route(int add);

// Appends the interface's IPv4 address (first) and its IPv6 addresses to the list, as
// nodes the caller frees with if_address_list_free.
void if_address_list(Node* list, const char* interface);
void if_address_list_free(Node* list);

// The HTML rows of the IPv6 routing table for mode 2 (other modes write nothing), bounded by
// size: routes that are up and not on "lo". Returns the length written.
int ipv6_route_rows(char* buffer, size_t size, int mode);
// The same from a file in the format of /proc/net/ipv6_route (tests).
int ipv6_route_rows_from(const char* path, char* buffer, size_t size, int mode);

// Forgets what was applied (tests).
void ipv6_applied_reset();

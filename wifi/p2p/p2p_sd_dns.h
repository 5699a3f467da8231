// DNS names of Bonjour service discovery queries: uncompressing a name that may point into
// the well-known _tcp.local and _udp.local names, and deciding whether two queries ask for
// the same service.
#pragma once

#include <cstddef>
#include <cstdint>

// The largest text form of a query's name that matching compares.
constexpr size_t P2P_SD_DNS_NAME_MAX = 256;

// The dotted text of the DNS name starting at `start` in `message`: labels joined by '.',
// compression pointers followed (each must point below its own position), the trailing dot
// removed, and "." for the root name. 0; -1 for an invalid name (a length byte of 64..191, a
// forward pointer, or a name running past the end); -2 when the text and its terminator do
// not fit in `size` bytes.
int p2psup_dns_name_walk(const uint8_t* message, size_t message_length, size_t start,
                         char* out, size_t size);

// The text form of a name as it stands in a query, where pointers may refer to the names a
// DNS message would carry before it: _tcp.local at offset 12, local at 17 and _udp.local at
// 28. Results as p2psup_dns_name_walk, and -1 when memory runs out.
int p2psup_dns_name_uncompress(char* out, size_t size, const uint8_t* name, size_t length);

// Whether two Bonjour queries (name, 2-byte DNS type, 1-byte version) ask for the same
// service: both longer than 2 bytes with equal type and version, and either the same bytes
// or names of equal text (case-sensitive) once uncompressed.
bool p2psup_bonjour_query_match(const uint8_t* a, size_t a_length, const uint8_t* b,
                                size_t b_length);

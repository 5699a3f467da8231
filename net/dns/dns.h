// The stub resolver: dotted-quad text is taken as it stands, host names go through an
// 8-entry cache and, on a miss, one A query over UDP to each configured name server in
// turn (dns_primary, dns_secondary, else the gateway). Only IPv4 addresses come from DNS.
#pragma once

#include "core/ticks.h"

#include <cstddef>
#include <cstdint>

struct HostAddr;

constexpr int DNS_CACHE_ENTRIES = 8;
constexpr int DNS_CACHE_NAME = 256;
constexpr int DNS_PORT = 53;
constexpr int32_t DNS_ANSWER_TICKS = 100;

struct DnsCacheEntry {
    char name[DNS_CACHE_NAME]; // as queried (case-sensitive); empty when never used
    uint32_t address;          // network order
    Tick expiry;               // valid while not before now; 0 = never used
};

// Resolves a name: 1 with the address (network order) in *out, 0 otherwise. A dotted quad
// of four decimal numbers up to 255 (zero-padded or not) needs no query, even with dns off;
// other text of digits and points is no name. With dns on, names come from the cache or a
// query, which waits for the answer and so only runs inside a task.
int dns_resolve(const char* name, uint32_t* out);

// Sends the query to the configured servers in turn and caches the first answer: 1 or 0.
// Only called by dns_resolve.
int dns_query(const char* name, uint32_t* out);

// When a live cache entry holds the address (dns on, address not 0), points the record's
// name at that entry's name and returns 1; else 0.
int dns_cache_reverse(uint32_t address, HostAddr* record);

// Writes the "DNS Cache" table of all 8 entries, HTML for format 2, else plain text,
// bounded by size. Returns the characters written.
int dns_cache_page(char* buffer, size_t size, int format);

// The cache entries, for the tests and the information page.
const DnsCacheEntry* dns_cache_entries();
// Empties the cache (tests).
void dns_cache_clear();

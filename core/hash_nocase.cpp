/*
 * Sums the lower-cased bytes into a 31-bit hash; their order does not count, so "ab" and "BA" both
 * give 195.
 */
#include "core/hash_nocase.h"

int32_t hash_nocase(const char* text, int* length) {
    uint32_t sum = 0;
    int count = 0;
    for (const char* at = text ? text : ""; *at; ++at, ++count) {
        auto byte = uint8_t(*at);
        sum += byte >= 'A' && byte <= 'Z' ? uint32_t(byte - 'A' + 'a') : byte;
    }
    if (length) *length = count;
    return int32_t(sum & 0x7FFFFFFF);
}

#include "core/str_to_u64.h"

uint64_t str_to_u64(const char* text) {
    constexpr uint64_t ALL_BITS = ~uint64_t(0);
    uint64_t value = 0;
    if (!text) return 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9') return ALL_BITS;
        uint64_t digit = uint64_t(*text - '0');
        // A value past 64 bits is no count at all: it must not wrap to a small one.
        if (value > (ALL_BITS - digit) / 10) return ALL_BITS;
        value = value * 10 + digit;
    }
    return value;
}

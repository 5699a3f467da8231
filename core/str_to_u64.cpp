#include "core/str_to_u64.h"

uint64_t str_to_u64(const char* text) {
    uint64_t value = 0;
    if (!text) return 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9') return STR_TO_U64_INVALID;
        uint64_t digit = uint64_t(*text - '0');
        // A value past 64 bits is no count at all: it must not wrap to a small one.
        if (value > (STR_TO_U64_INVALID - digit) / 10) return STR_TO_U64_INVALID;
        value = value * 10 + digit;
    }
    return value;
}

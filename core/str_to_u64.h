// Decimal text to an unsigned 64-bit number, for counts that protocols send as text (the
// byte counts of LPD control and data files).
#pragma once

#include <cstdint>

// The decimal value of a NUL-terminated text. An empty text (or nullptr) gives 0; a text
// with any character that is not a digit, or whose value does not fit 64 bits, gives all
// bits set.
uint64_t str_to_u64(const char* text);

// What str_to_u64 gives for a text that is no decimal number.
constexpr uint64_t STR_TO_U64_INVALID = ~uint64_t(0);

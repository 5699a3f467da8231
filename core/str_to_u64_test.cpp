/*
 * Checks the decimal parser against a table of empty text, leading zeros, the 64-bit limit and
 * stray characters, then a null pointer.
 */
#include "core/str_to_u64.h"

#include <gtest/gtest.h>

namespace {

TEST(StrToU64, DecimalDigitsOnly) {
    // Also the mark for invalid text, so 18446744073709551615 cannot be told from a rejected one.
    constexpr uint64_t ALL = ~uint64_t(0);
    struct {
        const char* text;
        uint64_t value;
    } cases[] = {
        {"", 0},
        {"0", 0},
        {"007", 7},
        {"1234", 1234},
        {"18446744073709551614", ALL - 1},
        {"18446744073709551615", ALL},
        {"18446744073709551616", ALL}, // does not fit: never wraps to 0
        {"99999999999999999999999", ALL},
        {"-1", ALL},
        {"+1", ALL},
        {" 12", ALL},
        {"12 ", ALL},
        {"12a", ALL},
        {"0x10", ALL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(str_to_u64(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(str_to_u64(nullptr), 0u);
}

} // namespace

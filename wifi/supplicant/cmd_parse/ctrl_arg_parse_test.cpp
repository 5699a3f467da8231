/*
 * Checks the decimal, hex and option readers of the control commands. The first two tests feed a
 * table of texts to one reader each and look at both the verdict and the output, which has to keep
 * its old value when a text is refused. The last one reads several options from a single text and
 * shows how a stop pointer hides the keys behind it.
 */
#include "wifi/supplicant/cmd_parse/ctrl_arg_parse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace ctrl_arg_parse_test {

namespace {

TEST(CtrlArgParse, DecimalValuesAndTheirBounds) {
    struct {
        const char* text;
        bool taken;
        int value;
    } cases[] = {
        {"0", true, 0},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"12 more", true, 12}, // a value ends at a blank
        {"12x", false, 0},
        {"-", false, 0},
        {"+5", false, 0},
        {" 5", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        // No row expects -7, so a reader that writes to the output and then refuses the text is
        // caught.
        int value = -7;
        EXPECT_EQ(ctrl_decimal_value(c.text, &value), c.taken) << c.text;
        EXPECT_EQ(value, c.taken ? c.value : -7) << c.text;
    }
}

TEST(CtrlArgParse, HexValuesWithinTheirLimit) {
    struct {
        const char* text;
        uint64_t limit;
        bool taken;
        uint64_t value;
    } cases[] = {
        {"ff", 0xff, true, 0xff},
        {"00ff", 0xff, true, 0xff},
        {"100", 0xff, false, 0},
        {"ffffffff", UINT32_MAX, true, UINT32_MAX},
        {"100000000", UINT32_MAX, false, 0},
        {"FFFFFFFFFFFFFFFF", UINT64_MAX, true, UINT64_MAX},
        {"10000000000000000", UINT64_MAX, false, 0},
        {"9", 5, false, 0}, // a digit above a small limit
        {"5", 5, true, 5},
        {"0x10", UINT64_MAX, false, 0},
        {"1g", UINT64_MAX, false, 0},
        {"", UINT64_MAX, false, 0},
    };
    for (const auto& c : cases) {
        uint64_t value = 7;
        EXPECT_EQ(ctrl_hex_value(c.text, c.limit, &value), c.taken) << c.text;
        EXPECT_EQ(value, c.taken ? c.value : 7) << c.text;
    }
}

TEST(CtrlArgParse, OptionsBeforeAStop) {
    const std::string text = "a=1 b=x c=02:00:00:00:00:0a info=a=2 d=3";
    // The stop points at "info=", so the "a=2" inside its value and the "d=3" after it both lie
    // outside the searched part.
    const char* stop = text.c_str() + text.find("info=");
    int value = 0;
    EXPECT_EQ(ctrl_option_decimal(text.c_str(), "a=", &value, stop), OptionRead::Taken);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(ctrl_option_decimal(text.c_str(), "b=", &value, stop), OptionRead::Bad);
    EXPECT_EQ(ctrl_option_decimal(text.c_str(), "d=", &value, stop), OptionRead::Absent);
    EXPECT_EQ(ctrl_option_decimal(text.c_str(), "d=", &value), OptionRead::Taken);
    EXPECT_EQ(value, 3);
    uint8_t address[6];
    EXPECT_EQ(ctrl_option_addr(text.c_str(), "c=", address, stop), OptionRead::Taken);
    // A key must lie wholly before the stop.
    EXPECT_EQ(ctrl_option_after(text.c_str(), "info=", stop + 4), nullptr);
    // "info=" has five characters: with stop + 4 its last one falls outside, with stop + 5 the key
    // just fits.
    EXPECT_NE(ctrl_option_after(text.c_str(), "info=", stop + 5), nullptr);
}

} // namespace

} // namespace ctrl_arg_parse_test

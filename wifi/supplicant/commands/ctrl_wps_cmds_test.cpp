// The WPS commands through the per-interface dispatcher, on a station and on an interface that
// runs an access point: the replies the commands shape themselves, the station starts, and the
// access point's own PIN.
#include "wifi/supplicant/commands/ctrl_commands.h"

#include "wifi/supplicant/ap_mode/ap_mode.h"
#include "wifi/supplicant/ap_mode/testing/ap_mode_harness.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ctrl_wps_cmds_test {

namespace {

using wifi_test::SuppRun;

// The WPS checksum digit of seven digits, as the WPS specification computes it: weights 3 and
// 1 from the left, and the digit that makes the weighted sum a multiple of ten.
int checksum_digit(const std::string& seven) {
    int sum = 0;
    for (size_t i = 0; i < 7; i++)
        sum += (seven[i] - '0') * (i % 2 == 0 ? 3 : 1);
    return (10 - sum % 10) % 10;
}

TEST(CtrlWpsCmds, StationReplies) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    ASSERT_NE(iface, nullptr);
    const struct {
        const char* request;
        const char* reply;
    } cases[] = {
        // The PIN check answers from the text alone: digits in order, anything else skipped.
        {"WPS_CHECK_PIN 11111115", "11111115"},
        {"WPS_CHECK_PIN 1111-1115", "11111115"},
        {"WPS_CHECK_PIN  3141 5927 ", "31415927"},
        {"WPS_CHECK_PIN 1111-1116", "FAIL-CHECKSUM\n"},
        {"WPS_CHECK_PIN 1234", "1234"},
        {"WPS_CHECK_PIN 12-34", "1234"},
        {"WPS_CHECK_PIN 123", "FAIL\n"},
        {"WPS_CHECK_PIN 123456789", "FAIL\n"},
        {"WPS_CHECK_PIN 5550123-1", "55501231"},
        {"WPS_CHECK_PIN ", "FAIL\n"},
        {"WPS_CHECK_PIN", "UNKNOWN COMMAND\n"},
        // Push button and PIN start WPS on the station; malformed ones never reach it.
        {"WPS_PBC", "OK\n"},
        {"WPS_PBC any", "OK\n"},
        {"WPS_PBC 02:00:00:00:01:00", "OK\n"},
        {"WPS_PBC 02:00:00", "FAIL\n"},
        {"WPS_PIN 02:00:00:00:01:00 11111115", "11111115"},
        {"WPS_PIN somewhere", "FAIL\n"},
        {"WPS_REG 02:00:00:00:01:00 11111115", "OK\n"},
        {"WPS_REG 02:00:00:00:01:00 11111115 5072696e74", "FAIL\n"},
        {"WPS_REG 02:00:00:00:01:00 11111115 5072696e74 WPA2PSK CCMP 6b65796b6579", "OK\n"},
        {"WPS_CANCEL", "OK\n"},
        // The access point's own PIN needs an access point.
        {"WPS_AP_PIN get", "FAIL\n"},
        {"WPS_AP_PIN disable", "FAIL\n"},
        {"WPS_AP_PIN random 60", "FAIL\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(SuppRun::command(iface, c.request), c.reply);
    }
    // A PIN run without a PIN answers the one it made.
    const std::string pin = SuppRun::command(iface, "WPS_PIN any");
    ASSERT_EQ(pin.size(), 8u) << pin;
    EXPECT_EQ(pin[7] - '0', checksum_digit(pin)) << pin;
}

TEST(CtrlWpsCmds, PinGetAnswersEightDigitsWithTheirChecksum) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    ASSERT_NE(iface, nullptr);
    std::set<std::string> pins;
    for (int i = 0; i < 20; i++) {
        std::string pin = SuppRun::command(iface, "WPS_PIN get");
        ASSERT_EQ(pin.size(), 8u) << pin;
        ASSERT_EQ(pin.find_first_not_of("0123456789"), std::string::npos) << pin;
        EXPECT_EQ(pin[7] - '0', checksum_digit(pin)) << pin;
        // What it answered passes its own check.
        EXPECT_EQ(SuppRun::command(iface, "WPS_CHECK_PIN " + pin), pin);
        pins.insert(pin);
    }
    // Fresh random PINs, not one fixed value.
    EXPECT_GT(pins.size(), 1u);
}

// A PIN given to a command takes a form WPS defines, 4 or 8 digits (a label's 8 digits keep
// whatever last digit they have): a one-digit access-point PIN, one of 100 digits or one with
// a letter is refused on every road, and a refused PIN starts nothing.
TEST(CtrlWpsCmds, PinsTakeTheFormsWpsDefines) {
    const std::string hundred(100, '7');
    const struct {
        std::string pin;
        bool taken;
    } forms[] = {
        {"1", false},        {"123", false},     {"1234", true},     {"12345", false},
        {"1234567", false},  {"12345670", true}, {"12345678", true}, {"123456701", false},
        {"1234a670", false}, {"-1234", false},   {hundred, false},
    };
    ap_test::ApModeRun ap;
    ASSERT_NE(ap.iface, nullptr);
    ASSERT_NE(ap.start_open(), nullptr);
    SuppIface* station = ap.run.add("wlan1");
    ASSERT_NE(station, nullptr);
    for (const auto& form : forms) {
        SCOPED_TRACE(form.pin.substr(0, 12));
        const std::string pin = form.pin;
        EXPECT_EQ(SuppRun::command(station, "WPS_PIN any " + pin), form.taken ? pin : "FAIL\n");
        EXPECT_EQ(SuppRun::command(station, "WPS_REG 02:00:00:00:01:00 " + pin),
                  form.taken ? "OK\n" : "FAIL\n");
        SuppRun::command(station, "WPS_CANCEL");
        EXPECT_EQ(SuppRun::command(ap.iface, "WPS_PIN any " + pin + " 60"),
                  form.taken ? pin : "FAIL\n");
        SuppRun::command(ap.iface, "WPS_CANCEL");
        EXPECT_EQ(SuppRun::command(ap.iface, "WPS_AP_PIN set " + pin), form.taken ? pin : "FAIL\n");
        EXPECT_EQ(SuppRun::command(ap.iface, "WPS_AP_PIN get"), form.taken ? pin : "FAIL\n");
        SuppRun::command(ap.iface, "WPS_AP_PIN disable");
    }
}

TEST(CtrlWpsCmds, AnAccessPointTakesTheAccessPointsPath) {
    ap_test::ApModeRun ap;
    ASSERT_NE(ap.iface, nullptr);
    ASSERT_NE(ap.start_open(), nullptr);
    SuppIface* iface = ap.iface;
    const struct {
        const char* request;
        const char* reply;
    } cases[] = {
        {"WPS_AP_PIN disable", "OK\n"},
        {"WPS_AP_PIN get", "FAIL\n"},
        {"WPS_AP_PIN set 12345670", "12345670"},
        {"WPS_AP_PIN get", "12345670"},
        {"WPS_AP_PIN random soon", "FAIL\n"},
        {"WPS_AP_PIN set", "FAIL\n"},
        {"WPS_AP_PIN reset", "FAIL\n"},
        // Push button and PINs reach the access point's registrar; a cancel ends them.
        {"WPS_PIN any 12345670 60", "12345670"},
        {"WPS_CANCEL", "OK\n"},
        {"WPS_PBC p2p_dev_addr=02:00:00:00:02:00", "OK\n"},
        {"WPS_CANCEL", "OK\n"},
        {"WPS_CANCEL", "FAIL\n"},
        // The PIN check and a fresh PIN do not depend on the role.
        {"WPS_CHECK_PIN 1111-1115", "11111115"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(SuppRun::command(iface, c.request), c.reply);
    }
    EXPECT_EQ(SuppRun::command(iface, "WPS_PIN get").size(), 8u);
    EXPECT_EQ(SuppRun::command(iface, "WPS_AP_PIN random").size(), 8u);
}

} // namespace

} // namespace ctrl_wps_cmds_test

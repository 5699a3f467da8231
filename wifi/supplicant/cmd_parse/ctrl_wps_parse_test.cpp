/*
 * Runs the WPS argument parsers over tables of request texts, one table per command. A row holds
 * the text, the expected result and the expected fields; for a refused row only the result is
 * checked, and its other columns mean nothing. Parsers that cut their argument get a fresh
 * writable copy for each row, which stays alive while the pointers in the request are compared.
 * The longest and the first too long access-point PIN are built at run time and tested after their
 * table.
 */
#include "wifi/supplicant/cmd_parse/ctrl_wps_parse.h"

#include "wifi/testing/test_request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace ctrl_wps_parse_test {

namespace {

using wifi_test::bytes_at;
using wifi_test::mac;
using wifi_test::text_or_none;

// "anything" is refused because "any" has to match as a whole word. The empty argument differs
// from the bare word: it is tried as a BSSID and fails.
TEST(CtrlWpsParse, PushButtonTargets) {
    struct {
        const char* argument; // nullptr: the bare word
        int result;
        const char* bssid;
        const char* p2p_dev_addr;
    } cases[] = {
        {nullptr, 0, nullptr, nullptr},
        {"any", 0, nullptr, nullptr},
        {"02:00:00:00:01:0a", 0, "02:00:00:00:01:0a", nullptr},
        {"p2p_dev_addr=02:00:00:00:02:0b", 0, nullptr, "02:00:00:00:02:0b"},
        {"p2p_dev_addr=02:00:00", -1, nullptr, nullptr},
        {"p2p_dev_addr=", -1, nullptr, nullptr},
        {"02:00:00:00:01", -1, nullptr, nullptr}, // a malformed BSSID
        {"anything", -1, nullptr, nullptr},
        {"", -1, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(text_or_none(c.argument));
        WpsPbcRequest request;
        // A wrong result ends the test here, since the request's fields would then say nothing
        // useful.
        ASSERT_EQ(ctrl_wps_pbc_parse(c.argument, &request), c.result);
        if (c.result != 0) continue;
        // Both flags are checked in each accepted row, so an address stored under the wrong kind
        // is noticed.
        EXPECT_EQ(request.has_bssid, c.bssid != nullptr);
        // In rows without a BSSID this compares against the zero bytes left by the parser's reset.
        EXPECT_EQ(bytes_at(request.bssid), mac(c.bssid));
        EXPECT_EQ(request.has_p2p_dev_addr, c.p2p_dev_addr != nullptr);
        EXPECT_EQ(bytes_at(request.p2p_dev_addr), mac(c.p2p_dev_addr));
    }
}

// The role decides how the text after the target is read. "any 12345670 soon" fails for an access
// point because "soon" is no decimal timeout, whereas a station would take "12345670 soon" as the
// PIN. With "get" the extra words are ignored for both roles.
TEST(CtrlWpsParse, PinTargetsPinsAndTimeouts) {
    struct {
        WpsIfaceRole role;
        const char* argument;
        int result;
        WpsPinTarget target;
        const char* bssid;
        const char* pin; // nullptr: a fresh PIN
        int timeout;
    } cases[] = {
        {WpsIfaceRole::Station, "any", 0, WpsPinTarget::Any, nullptr, nullptr, 0},
        {WpsIfaceRole::Station, "any 12345670", 0, WpsPinTarget::Any, nullptr, "12345670", 0},
        // A station takes the whole rest as the PIN; the WPS code judges it.
        {WpsIfaceRole::Station, "any 1234 5670", 0, WpsPinTarget::Any, nullptr, "1234 5670", 0},
        {WpsIfaceRole::Station, "get", 0, WpsPinTarget::Get, nullptr, nullptr, 0},
        {WpsIfaceRole::Station, "get 1234", 0, WpsPinTarget::Get, nullptr, nullptr, 0},
        {WpsIfaceRole::Station, "02:00:00:00:01:0a 1234", 0, WpsPinTarget::Bssid,
         "02:00:00:00:01:0a", "1234", 0},
        {WpsIfaceRole::Station, "02:00:00:00:01:0a", 0, WpsPinTarget::Bssid, "02:00:00:00:01:0a",
         nullptr, 0},
        {WpsIfaceRole::Station, "any ", 0, WpsPinTarget::Any, nullptr, nullptr, 0},
        {WpsIfaceRole::Station, "anything 1234", -1, WpsPinTarget::Any, nullptr, nullptr, 0},
        {WpsIfaceRole::Station, "", -1, WpsPinTarget::Any, nullptr, nullptr, 0},
        {WpsIfaceRole::AccessPoint, "any 12345670 120", 0, WpsPinTarget::Any, nullptr, "12345670",
         120},
        {WpsIfaceRole::AccessPoint, "any 12345670", 0, WpsPinTarget::Any, nullptr, "12345670", 0},
        {WpsIfaceRole::AccessPoint, "any", 0, WpsPinTarget::Any, nullptr, nullptr, 0},
        {WpsIfaceRole::AccessPoint, "02:00:00:00:01:0a 1234 30", 0, WpsPinTarget::Bssid,
         "02:00:00:00:01:0a", "1234", 30},
        {WpsIfaceRole::AccessPoint, "any 12345670 soon", -1, WpsPinTarget::Any, nullptr, nullptr,
         0},
        {WpsIfaceRole::AccessPoint, "get 1 2", 0, WpsPinTarget::Get, nullptr, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        // The parser writes terminators into its argument and a string literal must not be
        // changed, so it works on a copy. request.pin points into that copy, which therefore has
        // to live until the checks below are done.
        std::string argument = c.argument;
        WpsPinRequest request;
        ASSERT_EQ(ctrl_wps_pin_parse(argument.data(), c.role, &request), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(bytes_at(request.bssid), mac(c.bssid));
        // Either side may be null when no PIN was given, so both go through the helper.
        EXPECT_EQ(text_or_none(request.pin), text_or_none(c.pin));
        EXPECT_EQ(request.timeout, c.timeout);
    }
}

// The eighth digit must bring the weighted sum of the first seven to a multiple of ten, with
// weights 3 and 1 in turn. For 1234567 that is 3 * (1 + 3 + 5 + 7) + 2 + 4 + 6 = 60, so 0 fits and
// 1 does not. For 2468135 it is 3 * (2 + 6 + 1 + 5) + 4 + 8 + 3 = 57, so the digit is 3.
TEST(CtrlWpsParse, CheckPinReplies) {
    struct {
        const char* argument;
        const char* reply;
    } cases[] = {
        {"12345670", "12345670"},
        {"1234-5670", "12345670"}, // dashes and blanks are skipped
        {" 1234 5670 ", "12345670"},
        {"24681353", "24681353"},
        {"12345671", "FAIL-CHECKSUM\n"},
        {"1234-5671", "FAIL-CHECKSUM\n"},
        {"1234", "1234"}, // four digits carry no checksum
        {"1-2-3-4", "1234"},
        {"123", "FAIL\n"},
        {"123456789", "FAIL\n"}, // a ninth digit
        {"12345", "FAIL\n"},
        {"", "FAIL\n"},
        {"pin", "FAIL\n"},
    };
    for (const auto& c : cases) {
        char reply[WPS_CHECK_PIN_REPLY_SIZE];
        size_t length = ctrl_wps_check_pin(c.argument, reply, sizeof reply);
        // Building the string from the returned length checks the length and the bytes together.
        EXPECT_EQ(std::string(reply, length), c.reply) << c.argument;
    }
}

// A trailing blank matters here. After "NONE " it starts an empty key, which completes the four
// settings and is accepted. After the PIN it starts an empty SSID with nothing behind it, a
// partial set, and after the BSSID it gives an empty PIN; both are refused.
TEST(CtrlWpsParse, RegistrarTakesNoOrAllFourSettings) {
    struct {
        const char* argument;
        int result;
        // The defaults let a refused row give just its text and its result.
        const char* pin = nullptr;
        const char* ssid_hex = nullptr; // nullptr: no settings
        const char* auth = nullptr;
        const char* encr = nullptr;
        const char* key = nullptr;
    } cases[] = {
        {"02:00:00:00:01:0a 12345670", 0, "12345670", nullptr, nullptr, nullptr, nullptr},
        {"02:00:00:00:01:0a 12345670 7072696e74 WPA2PSK CCMP a secret key", 0, "12345670",
         "7072696e74", "WPA2PSK", "CCMP", "a secret key"},
        {"02:00:00:00:01:0a 12345670 7072696e74 OPEN NONE ", 0, "12345670", "7072696e74", "OPEN",
         "NONE", ""},
        // A partial set of new settings.
        {"02:00:00:00:01:0a 12345670 7072696e74", -1},
        {"02:00:00:00:01:0a 12345670 7072696e74 WPA2PSK", -1},
        {"02:00:00:00:01:0a 12345670 7072696e74 WPA2PSK CCMP", -1},
        {"02:00:00:00:01:0a 12345670 ", -1},
        // The PIN must be there, the BSSID must parse.
        {"02:00:00:00:01:0a", -1},
        {"02:00:00:00:01:0a ", -1},
        {"02:00:00:00:01 12345670", -1},
        {"any 12345670", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        std::string argument = c.argument;
        WpsRegRequest request;
        ASSERT_EQ(ctrl_wps_reg_parse(argument.data(), &request), c.result);
        if (c.result != 0) continue;
        // The accepted rows all use this address, so the table has no column for it.
        EXPECT_EQ(bytes_at(request.bssid), mac("02:00:00:00:01:0a"));
        EXPECT_EQ(text_or_none(request.pin), c.pin);
        EXPECT_EQ(request.has_settings, c.ssid_hex != nullptr);
        // The four settings are compared only where the row names them; otherwise the flag above
        // is the whole check.
        if (!c.ssid_hex) continue;
        EXPECT_EQ(text_or_none(request.settings.ssid_hex), c.ssid_hex);
        EXPECT_EQ(text_or_none(request.settings.auth), c.auth);
        EXPECT_EQ(text_or_none(request.settings.encr), c.encr);
        EXPECT_EQ(text_or_none(request.settings.key), c.key);
    }
}

TEST(CtrlWpsParse, AccessPointPinSubCommands) {
    // Only the PIN counts towards the limit, not the "set " before it: 4096 characters pass and
    // 4097 are refused.
    std::string longest = "set " + std::string(WPS_AP_PIN_TEXT_MAX, '1');
    std::string too_long = "set " + std::string(WPS_AP_PIN_TEXT_MAX + 1, '1');
    struct {
        std::string argument;
        int result;
        WpsApPinAction action = WpsApPinAction::Get;
        const char* pin = nullptr;
        // Used by refused rows only. Accepted rows spell the timeout out: 300 where the request
        // names none, even for "disable" and "get", because the parser starts from the default.
        // "random 0" shows that an explicit 0 is kept and not replaced by 300.
        int timeout = 0;
    } cases[] = {
        {"disable", 0, WpsApPinAction::Disable, nullptr, 300},
        {"get", 0, WpsApPinAction::Get, nullptr, 300},
        {"random", 0, WpsApPinAction::Random, nullptr, 300},
        {"random 60", 0, WpsApPinAction::Random, nullptr, 60},
        {"random 0", 0, WpsApPinAction::Random, nullptr, 0},
        {"random later", -1},
        {"set 12345670", 0, WpsApPinAction::Set, "12345670", 300},
        {"set 12345670 30", 0, WpsApPinAction::Set, "12345670", 30},
        // The access point refuses PINs over 8 characters; the command only bounds the text.
        {"set 123456789", 0, WpsApPinAction::Set, "123456789", 300},
        {"set", -1},
        {"set ", -1},
        {"set 12345670 x", -1},
        {"enable", -1},
        {"", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        // The row is const, so the parser needs a copy that it can cut.
        std::string argument = c.argument;
        WpsApPinRequest request;
        ASSERT_EQ(ctrl_wps_ap_pin_parse(argument.data(), &request), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(request.action, c.action);
        EXPECT_EQ(text_or_none(request.pin), text_or_none(c.pin));
        EXPECT_EQ(request.timeout, c.timeout);
    }
    WpsApPinRequest request;
    EXPECT_EQ(ctrl_wps_ap_pin_parse(longest.data(), &request), 0);
    // The PIN lies inside the long text itself, so its full length shows that nothing was cut off.
    EXPECT_EQ(strlen(request.pin), WPS_AP_PIN_TEXT_MAX);
    // One character more is refused; the parser resets the request first, so reusing it does not
    // affect the result.
    EXPECT_EQ(ctrl_wps_ap_pin_parse(too_long.data(), &request), -1);
}

} // namespace

} // namespace ctrl_wps_parse_test

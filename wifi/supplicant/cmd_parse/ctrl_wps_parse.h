// The WPS control commands' arguments read into requests: WPS_PBC, WPS_PIN, WPS_REG and
// WPS_AP_PIN, and WPS_CHECK_PIN, whose reply follows from its text alone.
//
// The parsers take the argument (the text after the command word and its blank) and may cut
// it in place; the texts a request points to live in the argument, which the caller owns and
// wipes (it may hold PINs and keys). Every parser answers 0 with the request filled, or -1 for
// "FAIL\n".
#pragma once

#include "wifi/supplicant/wps/wsc_sta_start.h"

#include <cstddef>
#include <cstdint>

// WPS_PBC: no argument or "any", a BSSID, or "p2p_dev_addr=" and a P2P device address.
struct WpsPbcRequest {
    bool has_bssid = false;
    uint8_t bssid[6] = {};
    bool has_p2p_dev_addr = false;
    uint8_t p2p_dev_addr[6] = {};
};

// argument: nullptr for the bare word.
int ctrl_wps_pbc_parse(const char* argument, WpsPbcRequest* out);

// WPS_PIN: a target ("any", "get" or a BSSID), then an optional PIN and, for an access point,
// an optional timeout.
enum class WpsPinTarget { Any, Get, Bssid };

// Whether the interface runs an access point: WPS_PIN reads its argument after the target
// differently then.
enum class WpsIfaceRole { Station, AccessPoint };

struct WpsPinRequest {
    WpsPinTarget target = WpsPinTarget::Any;
    uint8_t bssid[6] = {};
    const char* pin = nullptr; // nullptr: make a fresh PIN
    int timeout = 0;           // seconds, access point only; 0: none
};

// For a station the whole rest after the target is the PIN; for an access point the rest is a
// PIN and an optional decimal timeout. The rest is not read for "get".
int ctrl_wps_pin_parse(char* argument, WpsIfaceRole role, WpsPinRequest* out);

// The longest WPS_CHECK_PIN reply, "FAIL-CHECKSUM\n", with a terminator.
constexpr size_t WPS_CHECK_PIN_REPLY_SIZE = 15;

// WPS_CHECK_PIN: the decimal digits of the argument in order (blanks, dashes and every other
// character skipped). Writes the reply: the 4 or 8 digits without a line feed, "FAIL-CHECKSUM\n"
// when the eighth digit is not the checksum of the first seven, "FAIL\n" for any other count of
// digits. The reply length; the reply needs WPS_CHECK_PIN_REPLY_SIZE bytes.
size_t ctrl_wps_check_pin(const char* argument, char* reply, size_t size);

// WPS_REG: a BSSID, a blank and the access point's PIN, optionally followed by the four new
// settings (SSID in hex, authentication, encryption, and the key, which is the rest).
struct WpsRegRequest {
    uint8_t bssid[6] = {};
    const char* pin = nullptr;
    bool has_settings = false;
    WscNewApSettings settings;
};

// One, two or three settings (a partial set) are refused.
int ctrl_wps_reg_parse(char* argument, WpsRegRequest* out);

// WPS_AP_PIN: a sub-command and its arguments.
enum class WpsApPinAction { Disable, Random, Get, Set };

// The lifetime of an access-point PIN when the request names none, in seconds.
constexpr int WPS_AP_PIN_DEFAULT_TIMEOUT = 300;

// The longest PIN text "WPS_AP_PIN set" accepts here; the access point takes at most 8.
constexpr size_t WPS_AP_PIN_TEXT_MAX = 4096;

struct WpsApPinRequest {
    WpsApPinAction action = WpsApPinAction::Get;
    const char* pin = nullptr; // Set only
    int timeout = WPS_AP_PIN_DEFAULT_TIMEOUT;
};

// "disable", "random" [timeout], "get", "set" PIN [timeout]; anything else is refused.
int ctrl_wps_ap_pin_parse(char* argument, WpsApPinRequest* out);

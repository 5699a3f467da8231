/*
 * Reads the arguments of the WPS commands into request structs. Apart from the push-button parser,
 * which only compares and converts, the request parsers cut the argument into words at its blanks
 * and store pointers to them, so the buffer must outlive the request. The PIN check fills no
 * request: it gathers digits and writes the reply directly.
 */
#include "wifi/supplicant/cmd_parse/ctrl_wps_parse.h"

#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/helpers/text/text_value.h"
#include "wifi/security/wps/wsc_texts.h"
#include "wifi/supplicant/cmd_parse/ctrl_arg_parse.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int ctrl_wps_pbc_parse(const char* argument, WpsPbcRequest* out) {
    *out = {};
    if (!argument || strcmp(argument, "any") == 0) return 0;
    if (str_has_prefix(argument, "p2p_dev_addr=")) {
        if (mac_addr_parse(argument + strlen("p2p_dev_addr="), out->p2p_dev_addr) != 0) return -1;
        out->has_p2p_dev_addr = true;
        return 0;
    }
    if (mac_addr_parse(argument, out->bssid) != 0) return -1;
    out->has_bssid = true;
    return 0;
}

int ctrl_wps_pin_parse(char* argument, WpsIfaceRole role, WpsPinRequest* out) {
    *out = {};
    char* rest = ctrl_cut_at_blank(argument);
    if (strcmp(argument, "any") == 0) {
        out->target = WpsPinTarget::Any;
    } else if (strcmp(argument, "get") == 0) {
        out->target = WpsPinTarget::Get;
        return 0;
    } else if (mac_addr_parse(argument, out->bssid) == 0) {
        out->target = WpsPinTarget::Bssid;
    } else {
        return -1;
    }
    if (!rest) return 0;
    // An access point splits "12345670 120" into the PIN and a timeout of 120, while a station
    // keeps "1234 5670" whole.
    if (role == WpsIfaceRole::AccessPoint) {
        char* timeout = ctrl_cut_at_blank(rest);
        if (timeout && *timeout && !ctrl_decimal_value(timeout, &out->timeout)) return -1;
    }
    // An empty rest, as after "any ", leaves the PIN null and so asks for a fresh one.
    if (*rest != '\0') out->pin = rest;
    return 0;
}

size_t ctrl_wps_check_pin(const char* argument, char* reply, size_t size) {
    // Room for eight digits and a terminator. A count of 9 only marks too many digits and is not
    // used as an index.
    char digits[9];
    size_t count = 0;
    for (const char* p = argument; *p != '\0'; p++) {
        if (*p < '0' || *p > '9') continue;
        if (count == 8) { // a ninth digit
            count = 9;
            break;
        }
        digits[count++] = *p;
    }
    const char* text = nullptr;
    if (count != 4 && count != 8) {
        text = "FAIL\n";
    } else {
        digits[count] = '\0';
        if (count == 8 && !wsc_pin_checksum_ok(strtoul(digits, nullptr, 10)))
            text = "FAIL-CHECKSUM\n";
        else
            text = digits;
    }
    int length = snprintf(reply, size, "%s", text);
    // The reply text may point at the digits, so they can be wiped only after it has been written.
    os_wipe(digits, sizeof digits);
    // snprintf returns the length it wanted to write; a reply that was cut short is reported as 0,
    // not as a length beyond the buffer.
    return length < 0 || static_cast<size_t>(length) >= size ? 0 : static_cast<size_t>(length);
}

int ctrl_wps_reg_parse(char* argument, WpsRegRequest* out) {
    *out = {};
    char* pin = ctrl_cut_at_blank(argument);
    if (mac_addr_parse(argument, out->bssid) != 0 || !pin) return -1;
    char* ssid = ctrl_cut_at_blank(pin);
    if (*pin == '\0') return -1;
    out->pin = pin;
    if (!ssid) return 0;
    char* auth = ctrl_cut_at_blank(ssid);
    // Each cut depends on the one before, so the key is non-null only when all four settings are
    // present. The key itself is not cut: it may contain blanks or be empty.
    char* encr = auth ? ctrl_cut_at_blank(auth) : nullptr;
    char* key = encr ? ctrl_cut_at_blank(encr) : nullptr;
    if (!key) return -1; // a partial set of new settings
    out->has_settings = true;
    out->settings = {ssid, auth, encr, key};
    return 0;
}

int ctrl_wps_ap_pin_parse(char* argument, WpsApPinRequest* out) {
    *out = {};
    char* rest = ctrl_cut_at_blank(argument);
    if (strcmp(argument, "disable") == 0) {
        out->action = WpsApPinAction::Disable;
        return 0;
    }
    if (strcmp(argument, "get") == 0) {
        out->action = WpsApPinAction::Get;
        return 0;
    }
    if (strcmp(argument, "random") == 0) {
        out->action = WpsApPinAction::Random;
        // An empty rest, as in "random ", keeps the default timeout.
        if (rest && *rest && !ctrl_decimal_value(rest, &out->timeout)) return -1;
        return 0;
    }
    if (strcmp(argument, "set") == 0) {
        out->action = WpsApPinAction::Set;
        if (!rest || *rest == '\0') return -1;
        char* timeout = ctrl_cut_at_blank(rest);
        // Measured after the timeout was cut off, so the limit applies to the PIN alone.
        if (strlen(rest) > WPS_AP_PIN_TEXT_MAX) return -1;
        if (timeout && *timeout && !ctrl_decimal_value(timeout, &out->timeout)) return -1;
        out->pin = rest;
        return 0;
    }
    return -1;
}

// Fuzz target: the WPS commands' argument parsers. The first byte picks the parser, the rest is
// the argument as the dispatcher hands it over (a text that the parser may cut in place).
#include "wifi/supplicant/cmd_parse/ctrl_wps_parse.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string argument_text;

// A text the request points to lies inside the argument.
void check_inside(const char* text) {
    const char* begin = argument_text.data();
    if (text && (text < begin || text > begin + argument_text.size())) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    argument_text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    argument_text.resize(strlen(argument_text.c_str())); // a C text ends at its first NUL
    char* argument = argument_text.data();
    switch (data[0] % 6) {
    case 0: {
        WpsPbcRequest request;
        if (ctrl_wps_pbc_parse(argument, &request) == 0 && request.has_bssid &&
            request.has_p2p_dev_addr)
            abort();
        break;
    }
    case 1:
    case 2: {
        WpsPinRequest request;
        WpsIfaceRole role = data[0] % 6 == 1 ? WpsIfaceRole::Station : WpsIfaceRole::AccessPoint;
        if (ctrl_wps_pin_parse(argument, role, &request) == 0) {
            check_inside(request.pin);
            if (request.pin && request.pin[0] == '\0') abort();
        }
        break;
    }
    case 3: {
        char reply[WPS_CHECK_PIN_REPLY_SIZE];
        size_t length = ctrl_wps_check_pin(argument, reply, sizeof reply);
        std::string text(reply, length);
        bool digits = (length == 4 || length == 8) &&
                      text.find_first_not_of("0123456789") == std::string::npos;
        if (!digits && text != "FAIL\n" && text != "FAIL-CHECKSUM\n") abort();
        break;
    }
    case 4: {
        WpsRegRequest request;
        if (ctrl_wps_reg_parse(argument, &request) == 0) {
            if (!request.pin || request.pin[0] == '\0') abort();
            check_inside(request.pin);
            const WscNewApSettings& settings = request.settings;
            bool all = settings.ssid_hex && settings.auth && settings.encr && settings.key;
            bool none = !settings.ssid_hex && !settings.auth && !settings.encr && !settings.key;
            if (request.has_settings ? !all : !none) abort();
            check_inside(settings.ssid_hex);
            check_inside(settings.key);
        }
        break;
    }
    case 5: {
        WpsApPinRequest request;
        if (ctrl_wps_ap_pin_parse(argument, &request) == 0) {
            bool set = request.action == WpsApPinAction::Set;
            if (set != (request.pin != nullptr)) abort();
            if (set && strlen(request.pin) > WPS_AP_PIN_TEXT_MAX) abort();
            check_inside(request.pin);
        }
        break;
    }
    }
    return 0;
}

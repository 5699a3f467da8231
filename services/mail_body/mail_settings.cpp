/*
 * Handles three pieces of a mail command: it tests a password line, stores a parameter line, and
 * words the answer to a firmware update. The functions share no state and do not call each other,
 * so a caller that wants the password to protect the parameters has to test it first. A parameter
 * line that is skipped and one that is refused both come back as false.
 */
#include "services/mail_body/mail_settings.h"

#include "core/param_block.h"
#include "core/params.h"
#include "core/product_constants.h"
#include "net/guard/password_guard.h"
#include "services/mail_body/mail_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Counted on the untrimmed line: "a=12" has 4 characters and is skipped, "a=123" has 5 and goes
// on.
constexpr size_t PARAMETER_LINE_MIN = 5;
constexpr int UPDATE_REFUSED = 255;
constexpr const char* PASSWORD_KEY = "password:";

const char* update_message(int code) {
    switch (code) {
    case 13:
        return "save download failed";
    case UPDATE_OPEN_FAILED:
        return "opening flash memory failed";
    case UPDATE_NO_FIRMWARE:
        return "no firmware file found within your mail. Probably wrong MIME type.";
    case UPDATE_REFUSED:
        return "incompatible/wrong firmware id";
    default:
        return "download failed, please update again without restarting the printserver!";
    }
}

} // namespace

bool mail_password_line(const std::string& line, const char* sender) {
    std::string text = mail_trimmed(line);
    size_t key = strlen(PASSWORD_KEY);
    if (text.compare(0, key, PASSWORD_KEY) != 0) return false;
    std::string given = mail_trimmed(text.substr(key));
    bool equal = password_check(guard_source_text(sender), given.c_str(), GuardWait::Yes) ==
                 PasswordVerdict::Right;
    // Overwrites both local copies before their memory is released; the caller's line keeps its
    // text.
    std::fill(given.begin(), given.end(), '\0');
    std::fill(text.begin(), text.end(), '\0');
    return equal;
}

bool mail_parameter_line(const std::string& line) {
    if (line.size() < PARAMETER_LINE_MIN) return false;
    size_t equals = line.find('=');
    if (equals == std::string::npos) return false;
    // An "=" is known to exist, so this search succeeds: "name = a b" gives the name "name" and
    // the value "a b". A line that starts with a blank gives an empty name and is rejected below.
    size_t name_end = line.find_first_of("= \t");
    std::string name = line.substr(0, name_end);
    std::string value = mail_trimmed(line.substr(equals + 1));
    // Unlike a parameter file, a mail cannot set a parameter to an empty value.
    if (name.empty() || value.empty()) return false;
    return params_set(name.c_str(), value.c_str(), PARAMS_NO_FORCE) == PARAMS_STORED;
}

// Code 0 gets one line, other codes their number in hex and a message: 101 shows as 0x0065.
std::string mail_update_result(int code) {
    char text[1024];
    if (code == 0) {
        snprintf(text, sizeof text, "\r\n  Your firmware update %s.\r\n", "is successfully done");
        return text;
    }
    snprintf(text, sizeof text,
             "\r\n  Your firmware update %s.\r\n"
             "  Error code   :0x%04x\r\n"
             "  Error message:\"%s\"\r\n"
             "\r\n   Please verify that you have attached the correct firmware file.\r\n"
             "\r\n   If the problem persists, please send this information to %s\r\n"
             "   and try the update again without restarting the print server, with the\r\n"
             "   ORV tool or by the download page of the web interface.\r\n",
             "failed", unsigned(code), update_message(code), PRODUCT_CONSTANTS.support_mail);
    return text;
}

// The private commands of simair's radio drivers: the text commands the daemon's nl80211
// back-end passes through SIOCDEVPRIVATE + 1 (board/priv_io.h), which a simulated board
// sends here instead.
#include "board/simair/control_words.h"
#include "board/simair/fake_kernel.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace air {

namespace {

// EOPNOTSUPP, negated as drivers return errors.
constexpr int NOT_SUPPORTED = -95;
constexpr size_t WPS_WORD_LEN = 19; // "SET_AP_WPS_P2P_IE N"

bool starts_with(const std::string& text, const char* word) {
    return strncasecmp(text.c_str(), word, strlen(word)) == 0;
}

} // namespace

std::string FakeKernel::control_reply_priv(FakeRadio& radio, const std::string& hex) {
    Bytes buffer;
    if (!parse_hex(hex, &buffer) || buffer.empty()) return "FAIL -22";
    if (radio.priv_error) return "FAIL " + std::to_string(radio.priv_error);
    // The command is text up to the first NUL; bytes after it may be binary. strnlen also stops at
    // the buffer's end when no NUL was sent.
    const size_t text_len = strnlen(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    const std::string text(reinterpret_cast<const char*>(buffer.data()), text_len);
    if (starts_with(text, "SET_AP_WPS_P2P_IE ") && text.size() == WPS_WORD_LEN) {
        const int type = text.back() - '0';
        if (type != 1 && type != 2 && type != 4) return "FAIL -22";
        // Elements begin past the NUL: a 19-character command puts them at byte 20. Without a NUL,
        // start is the buffer's size and an empty list is stored for that type.
        const size_t start = text_len + 1 <= buffer.size() ? text_len + 1 : buffer.size();
        Bytes elements(buffer.begin() + long(start), buffer.end());
        radio.wps_p2p_ies[type] = elements;
    } else if (starts_with(text, "COUNTRY")) {
        // "COUNTRY DE" has 10 characters, so bytes 8 and 9 give DE; a text too short for two
        // letters clears the country.
        radio.country = text.size() > 9 ? text.substr(8, 2) : "";
    } else if (!starts_with(text, "P2P_SET_NOA") && !starts_with(text, "P2P_SET_PS")) {
        return "FAIL " + std::to_string(NOT_SUPPORTED);
    }
    return "OK " + hex_text(buffer.data(), buffer.size());
}

} // namespace air

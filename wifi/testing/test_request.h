// What the Wi-Fi unit tests of request parsers compare with: addresses from their texts, the
// bytes of fixed arrays, and texts that may be absent.
#pragma once

#include "wifi/helpers/text/hex_text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wifi_test {

// The six bytes of an address text; all zeros for nullptr (and for a text that does not parse,
// which the caller's expectation then shows).
inline std::vector<uint8_t> mac(const char* text) {
    std::vector<uint8_t> bytes(6, 0);
    if (text && mac_addr_parse(text, bytes.data()) != 0) bytes.assign(6, 0xee);
    return bytes;
}

// n bytes of a fixed array (an address by default).
inline std::vector<uint8_t> bytes_at(const uint8_t* bytes, size_t n = 6) {
    return {bytes, bytes + n};
}

// A text, or "(none)" for nullptr.
inline std::string text_or_none(const char* text) {
    return text ? text : "(none)";
}

} // namespace wifi_test

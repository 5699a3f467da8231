// Hex texts and byte vectors for the Wi-Fi unit tests' tables of vectors.
#pragma once

#include "core/text_codecs.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace wifi_test {

// The bytes of a hex text; blanks between pairs are skipped.
inline std::vector<uint8_t> hex(std::string_view text) {
    std::vector<uint8_t> bytes;
    unsigned value = 0;
    int digits = 0;
    for (char c : text) {
        int nibble = hex_digit(c);
        if (nibble < 0) continue;
        value = value << 4 | unsigned(nibble);
        if (++digits == 2) {
            bytes.push_back(uint8_t(value));
            value = 0;
            digits = 0;
        }
    }
    return bytes;
}

// The head's bytes, then the body: an element, attribute or packet of its header and value.
// The body goes in by memcpy, and only when there is one: g++ 12, optimising, takes an
// insert behind a short new vector, or a copy of an empty body at its end, for a copy past
// the end (-Warray-bounds).
inline std::vector<uint8_t> joined(std::initializer_list<uint8_t> head,
                                   const std::vector<uint8_t>& body) {
    std::vector<uint8_t> bytes(head);
    bytes.resize(head.size() + body.size());
    if (!body.empty()) memcpy(bytes.data() + head.size(), body.data(), body.size());
    return bytes;
}

// The bytes of a text, without its terminator.
inline std::vector<uint8_t> bytes_of(std::string_view text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

inline std::string to_hex(const uint8_t* bytes, size_t n) {
    std::string text;
    char pair[3];
    for (size_t i = 0; i < n; ++i) {
        snprintf(pair, sizeof(pair), "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

inline std::string to_hex(const std::vector<uint8_t>& bytes) {
    return to_hex(bytes.data(), bytes.size());
}

} // namespace wifi_test

// Attribute lists written by hand for the WPS tests.
#pragma once

#include "wifi/testing/test_hex.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace wsc_test {

using Bytes = std::vector<uint8_t>;

// One attribute: type, length, value.
inline Bytes attr(uint16_t type, const Bytes& value) {
    return wifi_test::joined(
        {uint8_t(type >> 8), uint8_t(type), uint8_t(value.size() >> 8), uint8_t(value.size())},
        value);
}

// The parts one after another.
inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

} // namespace wsc_test

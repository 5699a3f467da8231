// Test helpers: P2P attributes, P2P and WPS elements and Device Info bodies written by hand
// as byte vectors, so that the parser's tests do not depend on the builders.
#pragma once

#include "wifi/testing/test_hex.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace p2ptest {

using Bytes = std::vector<uint8_t>;

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// One attribute: id, 16-bit little-endian length, body.
inline Bytes attr(uint8_t id, const Bytes& body) {
    return wifi_test::joined({id, uint8_t(body.size()), uint8_t(body.size() >> 8)}, body);
}

inline Bytes filled(size_t n, uint8_t value = 0x11) {
    return Bytes(n, value);
}

// Vendor elements of an OUI and type holding the stream, cut every `chunk` body bytes.
inline Bytes vendor_ies(const Bytes& stream, uint32_t oui_type, size_t chunk = 251) {
    Bytes out;
    size_t pos = 0;
    do {
        size_t n = stream.size() - pos < chunk ? stream.size() - pos : chunk;
        out.push_back(221);
        out.push_back(uint8_t(4 + n));
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(oui_type >> shift));
        out.insert(out.end(), stream.begin() + long(pos), stream.begin() + long(pos + n));
        pos += n;
    } while (pos < stream.size());
    return out;
}

inline Bytes p2p_ies(const Bytes& stream, size_t chunk = 251) {
    return vendor_ies(stream, 0x506F9A09, chunk);
}

inline Bytes wps_attr(uint16_t type, const Bytes& body) {
    return wifi_test::joined(
        {uint8_t(type >> 8), uint8_t(type), uint8_t(body.size() >> 8), uint8_t(body.size())}, body);
}

inline Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

inline const uint8_t DEV_ADDR[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
inline const uint8_t PRI_TYPE[8] = {0x00, 0x03, 0x00, 0x50, 0xF2, 0x04, 0x00, 0x01};

// A Device Info body: address, config methods, primary type, n secondary types, and the
// name attribute of the given type.
inline Bytes device_info(const std::string& name, uint16_t methods = 0x0188,
                         uint8_t secondary = 0, uint16_t name_type = 0x1011) {
    Bytes out(DEV_ADDR, DEV_ADDR + 6);
    out.reserve(6 + 2 + 8 + 1 + 8 * secondary + 4 + name.size());
    out.push_back(uint8_t(methods >> 8));
    out.push_back(uint8_t(methods));
    out.insert(out.end(), PRI_TYPE, PRI_TYPE + 8);
    out.push_back(secondary);
    for (uint8_t i = 0; i < secondary; i++) out.insert(out.end(), PRI_TYPE, PRI_TYPE + 8);
    Bytes name_attr = wps_attr(name_type, text(name));
    out.insert(out.end(), name_attr.begin(), name_attr.end());
    return out;
}

// One Client Info Descriptor (length byte first) for a client numbered `index`.
inline Bytes client_descriptor(uint8_t index, const std::string& name, uint8_t secondary = 0) {
    Bytes body{0x02, 0, 0, 0, 0, index, 0x06, 0, 0, 0, 0, index, 0x25, 0x01, 0x88};
    body.insert(body.end(), PRI_TYPE, PRI_TYPE + 8);
    body.push_back(secondary);
    for (uint8_t i = 0; i < secondary; i++) body.insert(body.end(), PRI_TYPE, PRI_TYPE + 8);
    Bytes name_attr = wps_attr(0x1011, text(name));
    body.insert(body.end(), name_attr.begin(), name_attr.end());
    return wifi_test::joined({uint8_t(body.size())}, body);
}

} // namespace p2ptest

// Scan results for the scanning tests and fuzz targets: one result built in the driver
// record's single block (fixed part, Probe Response elements, Beacon elements), and the
// elements written as test texts.
#pragma once

#include "wifi/drivers/driver_records.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace wifi_test {

struct ScanResultFree {
    void operator()(ScanResult* result) const { free(result); }
};
using ScanResultPtr = std::unique_ptr<ScanResult, ScanResultFree>;

// One element: id, length and body (the length byte is the body's size, cut to 255).
inline std::vector<uint8_t> element(uint8_t id, const std::string& body) {
    // Sized once and copied: g++ 12 misreads an insert behind the two-byte start as a write
    // past it (-Warray-bounds).
    std::vector<uint8_t> bytes(2 + body.size());
    bytes[0] = id;
    bytes[1] = uint8_t(body.size() > 255 ? 255 : body.size());
    if (!body.empty()) memcpy(bytes.data() + 2, body.data(), body.size());
    return bytes;
}

inline std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A result of the address's last byte, level in dBm on the frequency, with the elements.
inline ScanResultPtr scan_result(uint8_t last, int freq, int level,
                                 const std::vector<uint8_t>& ies,
                                 const std::vector<uint8_t>& beacon_ies = {}) {
    auto* result = static_cast<ScanResult*>(
        calloc(1, sizeof(ScanResult) + ies.size() + beacon_ies.size()));
    const uint8_t bssid[6] = {0x02, 0, 0, 0, 0, last};
    memcpy(result->bssid, bssid, 6);
    result->freq = freq;
    result->level = level;
    result->flags = SCAN_LEVEL_DBM | SCAN_NOISE_INVALID;
    result->beacon_int = 100;
    result->caps = 0x0001;
    result->ie_len = ies.size();
    result->beacon_ie_len = beacon_ies.size();
    auto* bytes = reinterpret_cast<uint8_t*>(result + 1);
    if (!ies.empty()) memcpy(bytes, ies.data(), ies.size());
    if (!beacon_ies.empty()) memcpy(bytes + ies.size(), beacon_ies.data(), beacon_ies.size());
    return ScanResultPtr(result);
}

} // namespace wifi_test

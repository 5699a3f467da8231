// Fuzz target: the certificate matching rules. The input is a rule, a NUL byte, then names as
// (kind byte, length byte, bytes); the names may hold any bytes, as a certificate's can.
#include "wifi/crypto/tlslib_match.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* end = static_cast<const uint8_t*>(memchr(data, 0, size));
    if (!end) return 0;
    const std::string rule(reinterpret_cast<const char*>(data), size_t(end - data));
    std::vector<TlsName> names;
    for (const uint8_t* p = end + 1; p + 2 <= data + size;) {
        size_t length = p[1];
        if (p + 2 + length > data + size) break;
        names.push_back({TlsNameKind(p[0] % 4), p + 2, length});
        p += 2 + length;
    }
    tlsmatch_altsubject(rule.c_str(), names.data(), names.size());
    tlsmatch_domain(rule.c_str(), names.data(), names.size(), false);
    tlsmatch_domain(rule.c_str(), names.data(), names.size(), true);
    return 0;
}

// Fuzz target: the WPA/RSN/OSEN element parsers, on elements from the air.
#include "wifi/security/wpa/wpa_common.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input, so that a read behind the element is caught.
    auto* element = static_cast<uint8_t*>(malloc(size ? size : 1));
    if (!element) return 0;
    if (size) memcpy(element, data, size);
    WpaIeInfo info;
    if (wpaie_parse_any(element, size, &info) == 0) {
        uint8_t sum = 0;
        for (uint32_t i = 0; i < info.num_pmkid * PMKID_LENGTH; ++i)
            sum = uint8_t(sum ^ info.pmkid[i]);
        volatile uint8_t sink = sum;
        (void)sink;
    }
    free(element);
    return 0;
}

// Fuzz target: both PAC file loaders. The first byte picks the text or the binary form; the
// rest is the file; what loads is cut to the length the first byte also gives.
#include "wifi/security/eap/eap_fast_pac.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    FastPacEntry* list = nullptr;
    if (data[0] & 1)
        fastpac_parse_binary(&list, data + 1, size - 1);
    else
        fastpac_parse_text(&list, reinterpret_cast<const char*>(data + 1), size - 1);
    fastpac_truncate(&list, data[0] >> 1);
    fastpac_free_list(list);
    return 0;
}

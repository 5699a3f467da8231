// Fuzz target: a "BSS" reply from the supplicant read into a site-survey entry, then the
// entry's element dump with the RSN text.
#include "core/text_writer.h"
#include "net/wifi/wifi_status.h"
#include "net/wifi/wifi_survey.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the reply's size, so a read beyond it is caught.
    std::vector<char> reply(data, data + size);
    WifiStation entry;
    if (!wifi_bss_parse(reply.data(), reply.size(), &entry)) return 0;
    for (char c : entry.ssid)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126)
            __builtin_trap();
    std::vector<char> page(65536);
    TextWriter out(page.data(), page.size());
    wifi_elements_dump(out, entry);
    // Element text reaches the page escaped.
    if (memchr(page.data(), '<', out.length())) __builtin_trap();
    return 0;
}

// Fuzz target: the reader of a WPS network's phase1 words over arbitrary text.
#include "wifi/security/wps/wsc_phase1.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    WscPhase1 words;
    if (wsc_phase1_read(text.c_str(), &words) == 0 && words.pin) {
        volatile char last = words.pin[words.pin_length ? words.pin_length - 1 : 0];
        (void)last;
    }
    return 0;
}

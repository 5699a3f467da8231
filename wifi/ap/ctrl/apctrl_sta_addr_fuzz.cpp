// The station commands' arguments on arbitrary text (the input, cut at its first NUL), on an
// access point where station 02:11:22:33:44:01 has associated: STA, STA-NEXT, then
// DISASSOCIATE and DEAUTHENTICATE with the same text.
#include "wifi/ap/ctrl/ap_ctrl.h"
#include "wifi/ap/testing/ap_harness.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ap_test;
    ApHarness ap;
    if (ap.setup() != 0) return 0;
    ap.connect(mac(1));
    std::string text(reinterpret_cast<const char*>(data), size);
    char reply[2048];
    apctrl_sta(ap.bss, text.c_str(), reply, sizeof reply);
    apctrl_sta_next(ap.bss, text.c_str(), reply, sizeof reply);
    apctrl_disassociate(ap.bss, text.c_str());
    apctrl_deauthenticate(ap.bss, text.c_str());
    return 0;
}

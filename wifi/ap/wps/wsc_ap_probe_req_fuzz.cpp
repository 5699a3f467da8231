// Fuzz target: the access point's WPS Probe Request handler. The input is the element list of
// a Probe Request; the first byte picks the sender's last address byte, so sequences of
// requests build push-button sessions in the registrar across runs of one process.
#include "wifi/ap/wps/testing/wsc_ap_radios.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    wsc_ap_test::Radios radios(1);
    if (radios.setup() < 0) return 0;
    ApBss* bss = radios.bss(0);
    const uint8_t sa[6] = {0x02, 0, 0, 0, 0, data[0]};
    for (size_t i = 0; i < bss->num_probereq_cb; ++i)
        bss->probereq_cb[i].cb(bss->probereq_cb[i].ctx, sa, nullptr, nullptr, data + 1, size - 1, 0);
    wsc_ap_push_button(bss, nullptr);
    return 0;
}

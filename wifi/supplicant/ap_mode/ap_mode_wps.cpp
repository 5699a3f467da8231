// Push button and PINs for enrollees on the access point's registrars, as the WPS control
// commands reach them.
#include "wifi/supplicant/ap_mode/ap_wps_ops.h"
#include "wifi/supplicant/ap_mode/ap_mode_internal.h"

#include "wifi/ap/ap_records.h"
#include "wifi/ap/wps/wsc_ap.h"
#include "wifi/security/wps/wsc_texts.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdio>

int apmode_wps_pbc(SuppIface* iface, const uint8_t*, const uint8_t* p2p_dev_addr) {
    ApBss* bss = apmode_first_bss(iface);
    if (!bss) return -1;
    return wsc_ap_push_button(bss, p2p_dev_addr);
}

int apmode_wps_pin(SuppIface* iface, const uint8_t* bssid, const char* pin, char* reply,
                   size_t size, int timeout) {
    ApBss* bss = apmode_first_bss(iface);
    // The PIN text is checked only when the caller brings one, since a null pin asks for a
    // generated PIN.
    if (!bss || (pin && !wsc_pin_text_valid(pin))) return -1;
    char generated[9];
    int written;
    if (pin) {
        written = snprintf(reply, reply ? size : 0, "%s", pin);
    } else {
        unsigned value = 0;
        if (wsc_pin_generate(&value) < 0) return -1;
        snprintf(generated, sizeof generated, "%08u", value);
        pin = generated;
        // With a null reply the size becomes 0, so this only measures the text. The zero padding
        // keeps leading zeros: 1234567 gives "01234567" and a length of 8.
        written = snprintf(reply, reply ? size : 0, "%08u", value);
    }
    // Comes before the registrars are armed, so a PIN that the reply cannot hold in full is never
    // activated. Eight digits need a size of at least 9 for the NUL.
    if (reply && (written < 0 || size_t(written) >= size)) return -1;
    if (wsc_ap_add_pin(bss, bssid, "any", pin, timeout) < 0) return -1;
    return written;
}

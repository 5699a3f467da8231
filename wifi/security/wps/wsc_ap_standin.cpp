// WPS on the access point until it lands: off.
#include "wifi/security/wps/wsc_ap.h"

// Answers the access-point WPS calls without touching their arguments: setup returns 0, push
// button and PIN requests return -1.
int wsc_ap_setup(ApBss*, ApBssConfig*) {
    return 0;
}

int wsc_ap_setup_finish(ApBss*) {
    return 0;
}

void wsc_ap_shutdown(ApBss*) {}

int wsc_ap_push_button(ApBss*, const uint8_t*) {
    return -1;
}

int wsc_ap_add_pin(ApBss*, const uint8_t*, const char*, const char*, int) {
    return -1;
}

int wsc_ap_station_info_text(ApBss*, const uint8_t*, char*, size_t) {
    // The caller's buffer stays unwritten, without even a terminator; only the 0 tells.
    return 0;
}

void wsc_ap_pin_disable(ApBss*) {}

void wsc_ap_eap_done(ApBss*) {}

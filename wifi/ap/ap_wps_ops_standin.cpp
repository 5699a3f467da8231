// WPS on the access point until access-point mode is built: no access point runs.
#include "wifi/ap/ap_wps_ops.h"

int apmode_wps_pbc(SuppIface*, const uint8_t*, const uint8_t*) {
    return -1;
}

int apmode_wps_pin(SuppIface*, const uint8_t*, const char*, char*, size_t, int) {
    return -1;
}

void apmode_ap_pin_disable(SuppIface*) {}

const char* apmode_ap_pin_random(SuppIface*, int) {
    return nullptr;
}

const char* apmode_ap_pin_get(SuppIface*) {
    return nullptr;
}

int apmode_ap_pin_set(SuppIface*, const char*, int) {
    return -1;
}

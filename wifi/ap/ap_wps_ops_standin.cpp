// Push button and PIN on the access point until WPS on the access point lands: refused.
#include "wifi/ap/ap_wps_ops.h"

int apmode_wps_pbc(SuppIface*, const uint8_t*, const uint8_t*) {
    return -1;
}

int apmode_wps_pin(SuppIface*, const uint8_t*, const char*, char*, size_t, int) {
    return -1;
}

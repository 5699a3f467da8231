// The station side of WPS until it is built: nothing starts, nothing is running to cancel.
#include "wifi/security/wps/wsc_sta_start.h"

int wsc_sta_start_pushbutton(SuppIface*, const uint8_t*, WscP2pGroup) {
    return -1;
}

int wsc_sta_start_pin(SuppIface*, const uint8_t*, const char*, WscP2pGroup, uint16_t) {
    return -1;
}

int wsc_sta_start_registrar(SuppIface*, const uint8_t*, const char*, const WscNewApSettings*) {
    return -1;
}

int wsc_sta_cancel(SuppIface*) {
    return 0;
}

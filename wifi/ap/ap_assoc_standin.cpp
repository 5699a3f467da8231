// Access-point mode for the association code until it lands: the role cannot be entered.
#include "wifi/ap/ap_assoc.h"

int apmode_start(SuppIface*, NetworkBlock*) {
    return -1;
}

void apmode_rx_eapol(SuppIface*, const uint8_t*, const uint8_t*, size_t) {}

void apevent_sta_assoc(SuppIface*, const uint8_t*, const uint8_t*, size_t, int) {}

void apevent_sta_disassoc(SuppIface*, const uint8_t*) {}

// WMM admission control until it lands: no traffic stream exists.
#include "wifi/supplicant/radio/wmm_ac.h"

void wmm_ac_saved_free(SuppIface*) {}

void wmm_ac_on_disassoc(SuppIface*) {}

void wmm_ac_rx_action(SuppIface*, const uint8_t*, const uint8_t*, const uint8_t*, size_t) {}

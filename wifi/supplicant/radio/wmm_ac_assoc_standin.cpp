// WMM admission control for an association until it lands: no traffic streams.
#include "wifi/supplicant/radio/wmm_ac_assoc.h"

void wmm_ac_save_streams(SuppIface*) {}

void wmm_ac_notify_assoc(SuppIface*, const uint8_t*, size_t, uint8_t, uint8_t) {}

void wmm_ac_restore_streams(SuppIface*) {}

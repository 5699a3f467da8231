// Station management until it lands: no state.
#include "wifi/supplicant/conn/sme.h"

void sme_on_state_change(SuppIface*, int, int) {}

void sme_clear_prev_bssid(SuppIface*) {}

void sme_deinit(SuppIface*) {}

void sme_sched_obss_scan(SuppIface*, int) {}

// Radio measurement until it lands: no state.
#include "wifi/supplicant/radio/rrm.h"

void rrm_reset(SuppIface*) {}

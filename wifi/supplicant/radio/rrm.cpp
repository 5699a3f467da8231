// Radio measurement until it lands: no state.
#include "wifi/supplicant/rrm.h"

void rrm_reset(SuppIface*) {}

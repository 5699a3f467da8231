// The keys until the security suites land: none is installed.
#include "wifi/supplicant/conn/supp_keys.h"

void supp_clear_keys(SuppIface*, const uint8_t*) {}

// The background scan until it lands: none runs.
#include "wifi/supplicant/scan/bgscan.h"

int bgscan_init(SuppIface*, NetworkBlock*, const char*) {
    return -1;
}

void bgscan_deinit(SuppIface*) {}

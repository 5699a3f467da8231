// The BSS table until it lands: always empty.
#include "wifi/supplicant/scan/bss_table.h"

int wpa_bss_init(SuppIface*) {
    return 0;
}

void wpa_bss_deinit(SuppIface*) {}

void wpa_bss_flush(SuppIface*) {}

void wpa_bss_flush_by_age(SuppIface*, int) {}

BssEntry* wpa_bss_find(SuppIface*, const uint8_t*, const uint8_t*, size_t) {
    return nullptr;
}

// WPS for scanning until WPS on the station lands: no run, no element.
#include "wifi/security/wps/wsc_scan.h"

int wsc_sta_searching(SuppIface*) {
    return 0;
}

int wsc_sta_bss_match(SuppIface*, NetworkBlock*, BssEntry*) {
    return -1;
}

int wsc_sta_bss_acceptable(SuppIface*, NetworkBlock*, BssEntry*) {
    return 0;
}

void wsc_sta_update_ap_table(SuppIface*, ScanResults*) {}

int wsc_sta_pbc_overlap_check(SuppIface*, NetworkBlock*) {
    return 0;
}

void wsc_sta_note_pbc_overlap(SuppIface*) {}

int wsc_sta_request_type(NetworkBlock*) {
    return 1;
}

ByteBuffer* wsc_sta_probe_request_ie(SuppIface*, uint16_t, int) {
    return nullptr;
}

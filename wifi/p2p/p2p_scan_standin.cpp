// Wi-Fi Direct for the scan and driver events until the rest lands: avoided frequencies are
// not taken, and a client's push-button overlap changes nothing.
#include "wifi/p2p/p2p_scan.h"

int p2psup_avoid_freqs_set(SuppIface*, const FreqRangeList*) {
    return -1;
}

void p2psup_pbc_overlap_handler(void*, void*) {}

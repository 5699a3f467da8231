// Wi-Fi Direct for scanning until it lands: idle, nothing found, frames taken.
#include "wifi/p2p/p2p_scan.h"

void p2psup_add_scan_p2p_ie(SuppIface*, ByteBuffer*) {}

int p2psup_scan_result_text(const uint8_t*, size_t, char*, char*) {
    return 0;
}

int p2psup_probe_req_rx(SuppIface*, const uint8_t*, const uint8_t*, const uint8_t*,
                        const uint8_t*, size_t, int, int) {
    return 0;
}

void p2psup_rx_action(SuppIface*, const uint8_t*, const uint8_t*, const uint8_t*, uint8_t,
                      const uint8_t*, size_t, int) {}

void p2psup_roc_started(SuppIface*, unsigned int, unsigned int) {}

void p2psup_roc_ended(SuppIface*, unsigned int) {}

int p2psup_avoid_freqs_set(SuppIface*, const FreqRangeList*) {
    return -1;
}

void p2psup_listen_offload_stopped(SuppIface*) {}

void p2psup_pbc_overlap_handler(void*, void*) {}

// The glue's frame transport and discovery callbacks until they are built: no P2P scan,
// Listen, Probe Response or Action frame reaches the driver, and the engine's reports change
// nothing.
#include "wifi/p2p/p2p_sup_callbacks.h"

int p2psup_scan_cb(void*, int, int, unsigned int, const uint8_t*, const uint8_t*, uint16_t) {
    return -1;
}

int p2psup_send_probe_resp_cb(void*, const ByteBuffer*, unsigned int) {
    return -1;
}

int p2psup_send_action_cb(void*, unsigned int, const uint8_t*, const uint8_t*, const uint8_t*,
                          const uint8_t*, size_t, unsigned int) {
    return -1;
}

void p2psup_send_action_done_cb(void*) {}

int p2psup_start_listen_cb(void*, unsigned int, unsigned int, const ByteBuffer*) {
    return -1;
}

void p2psup_stop_listen_cb(void*) {}

int p2psup_get_noa_cb(void*, const uint8_t*, uint8_t*, size_t) {
    return -1;
}

void p2psup_dev_lost_cb(void*, const uint8_t*) {}

void p2psup_find_stopped_cb(void*) {}

void p2psup_presence_resp_cb(void*, const uint8_t*, uint8_t, const uint8_t*, size_t) {}

// The glue's connection set-up callbacks until they are built: the engine's negotiation and
// Provision Discovery reports change nothing, and no P2PS group capability is offered.
#include "wifi/p2p/p2p_sup_callbacks.h"

void p2psup_go_neg_req_cb(void*, const uint8_t*, uint16_t, uint8_t) {}

void p2psup_go_neg_completed_cb(void*, P2pGroupParams*) {}

void p2psup_prov_disc_req_cb(void*, const uint8_t*, uint16_t, const uint8_t*, const uint8_t*,
                             const char*, uint16_t, uint8_t, uint8_t, const uint8_t*, size_t) {}

void p2psup_prov_disc_resp_cb(void*, const uint8_t*, uint16_t) {}

void p2psup_prov_disc_fail_cb(void*, const uint8_t*, int, uint32_t, const uint8_t*,
                              const char*) {}

void p2psup_p2ps_prov_done_cb(void*, uint8_t, const uint8_t*, const uint8_t*, const uint8_t*,
                              const uint8_t*, uint32_t, uint32_t, uint8_t, int, const uint8_t*,
                              size_t, int, int, const char*, const uint8_t*, size_t,
                              unsigned int, const uint8_t*, size_t) {}

int p2psup_prov_disc_resp_handled_cb(void*) {
    return 0;
}

uint8_t p2psup_p2ps_group_capab_cb(void*, uint8_t, uint8_t, unsigned int*, unsigned int*) {
    return 0;
}

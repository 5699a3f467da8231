// Provision Discovery until it is built: no Request is sent (the P2PS record passed in is
// freed), received frames are taken and change nothing.
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_prov_disc.h"
#include "wifi/p2p/p2ps_provision.h"

int p2pcore_prov_disc_req(P2pEngine*, const uint8_t*, P2psProvision* p2ps_prov, uint16_t, int,
                          int, int) {
    p2ps_provision_free(p2ps_prov);
    return -1;
}

int p2pcore_prov_disc_req_send(P2pEngine*, P2pPeer*, int, int) {
    return -1;
}

void p2pcore_prov_disc_req_rx(P2pEngine*, const uint8_t*, const uint8_t*, size_t, int) {}

void p2pcore_prov_disc_resp_rx(P2pEngine*, const uint8_t*, const uint8_t*, size_t) {}

void p2pcore_prov_disc_clear(P2pEngine*) {}

void p2pcore_p2ps_prov_free(P2pEngine* engine) {
    p2ps_provision_free(engine->p2ps_prov);
    engine->p2ps_prov = nullptr;
}

uint8_t p2pcore_cpt_pick(const uint8_t*, uint8_t) {
    return 0;
}

void p2pcore_buf_add_wps_config_methods(ByteBuffer*, uint16_t) {}

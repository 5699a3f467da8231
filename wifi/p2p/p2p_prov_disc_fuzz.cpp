// Fuzz target: a PD Request and a PD Response body from a known peer to an engine that holds
// a pending PD to it, with a P2PS seeker record (first byte odd) or without, an advertisement
// of its own and a glue that accepts every P2PS session. The frames this engine answers with
// must parse again.
#include "wifi/p2p/p2p_prov_disc.h"

#include "wifi/helpers/eloop.h"
#include "wifi/p2p/p2p_build.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_fuzz_engine.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2ps_provision.h"

#include <cstdlib>
#include <cstring>

namespace {

const uint8_t OWN[6] = {0x02, 0x50, 0x52, 0x4e, 0x54, 0x01};
const uint8_t PEER[6] = {0x02, 0x50, 0x48, 0x4f, 0x4e, 0x02};
char g_name[] = "Printer";

int on_send(void*, unsigned int, const uint8_t*, const uint8_t*, const uint8_t*,
            const uint8_t* body, size_t length, unsigned int) {
    if (length < 8) abort();
    P2pMessage msg{};
    if (p2pcore_parse(body + 7, length - 7, &msg) < 0) abort();
    p2pcore_parse_free(&msg);
    return 0;
}

uint8_t on_group_capab(void*, uint8_t incoming, uint8_t, unsigned int*, unsigned int*) {
    return incoming & 0x7;
}

int on_go_info(void*, uint8_t* intended, uint8_t* ssid, size_t* ssid_len, int* group_iface,
               unsigned int* freq) {
    memcpy(intended, OWN, 6);
    memcpy(ssid, "DIRECT-xy", 9);
    *ssid_len = 9;
    *group_iface = 0;
    *freq = 2437;
    return 1;
}

P2pEngine* make_engine() {
    P2pEngineConfig cfg = p2pfuzz_printer_config();
    memcpy(cfg.dev_addr, OWN, 6);
    cfg.dev_name = g_name;
    cfg.send_action = on_send;
    cfg.p2ps_group_capability = on_group_capab;
    cfg.get_go_info = on_go_info;
    return p2pcore_init(&cfg);
}

// The peer as a scan result, and this engine's pending PD to it.
void pend(P2pEngine* engine, bool p2ps) {
    ByteBufferPtr ies(bytebuf_new(200));
    size_t pos = p2pcore_ie_start(ies.get());
    p2pcore_add_capability(ies.get(), 0x25, 0);
    P2pEngineConfig* cfg = engine->cfg;
    uint8_t own[6];
    memcpy(own, cfg->dev_addr, 6);
    memcpy(cfg->dev_addr, PEER, 6);
    p2pcore_add_device_info(ies.get(), engine, nullptr);
    memcpy(cfg->dev_addr, own, 6);
    p2pcore_ie_end(ies.get(), pos);
    p2pcore_peer_add(engine, PEER, 2437, nullptr, -40, ies->data, ies->used, 1);
    P2psProvision* prov = nullptr;
    if (p2ps) {
        prov = p2ps_provision_alloc(4);
        prov->seeker = 1;
        prov->adv_id = 0x1234;
        prov->session_id = 7;
        memcpy(prov->session_mac, OWN, 6);
        memcpy(prov->adv_mac, PEER, 6);
        prov->conncap = 1;
        prov->cpt_mask = 1;
        prov->cpt_priority[0] = 1;
        memcpy(prov->info, "info", 5);
    }
    p2pcore_prov_disc_req(engine, PEER, prov, p2ps ? 0 : 0x0080, 0, 0, 1);
    const uint8_t cpt[] = {1, 0};
    p2pcore_asp_add(engine, 1, 0x1234, "org.wi-fi.wfds.print.tx", 1, 0x1108, "", cpt);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = eloop_setup() == 0;
    if (!ready || size < 1) return 0;
    P2pEngine* engine = make_engine();
    if (!engine) abort();
    pend(engine, data[0] & 1);
    p2pcore_prov_disc_req_rx(engine, PEER, data + 1, size - 1, 2437);
    p2pcore_prov_disc_resp_rx(engine, PEER, data + 1, size - 1);
    p2pcore_deinit(engine);
    return 0;
}

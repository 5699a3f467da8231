// Fuzz target: Probe Request elements at a listening engine that advertises a P2PS service;
// the result must be one of the five, and every Probe Response sent must be a Probe Response
// whose elements parse.
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_engine.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_fuzz_engine.h"
#include "wifi/p2p/p2p_rx.h"

#include <cstdlib>
#include <cstring>

namespace {

const uint8_t PEER[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t BROADCAST[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
constexpr size_t FIXED_FIELDS = 24 + 8 + 2 + 2; // header, timestamp, interval, capability

int check_probe_resp(void*, const ByteBuffer* frame, unsigned int) {
    if (frame->used < FIXED_FIELDS || frame->data[0] != 0x50) abort();
    ParsedElements elems;
    if (ieee80211_elements_parse(frame->data + FIXED_FIELDS, frame->used - FIXED_FIELDS, &elems) ==
            PARSE_FAILED ||
        !elems.p2p)
        abort();
    P2pMessage msg{};
    if (p2pcore_parse_ies(frame->data + FIXED_FIELDS, frame->used - FIXED_FIELDS, &msg) != 0) abort();
    p2pcore_parse_free(&msg);
    return 0;
}

P2pEngine* listening_engine() {
    P2pEngineConfig cfg = p2pfuzz_printer_config();
    cfg.send_probe_resp = check_probe_resp;
    P2pEngine* engine = p2pcore_init(&cfg);
    if (!engine) abort();
    const uint8_t transports[] = {1, 0};
    p2pcore_asp_add(engine, 1, 1, "org.wi-fi.wfds.print", 1, 0x1000, "printer", transports);
    engine->in_listen = 1;
    engine->drv_in_listen = 2437;
    return engine;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool loop_ready = eloop_setup() == 0;
    if (!loop_ready) return 0;
    P2pEngine* engine = listening_engine();
    int result = p2pcore_probe_req_rx(engine, PEER, BROADCAST, BROADCAST, data, size, 2437, 0);
    if (result < P2P_PREQ_MALFORMED || result > P2P_PREQ_PROCESSED) abort();
    // Outside Listen only a matching P2PS seek is answered.
    engine->in_listen = 0;
    result = p2pcore_probe_req_rx(engine, PEER, BROADCAST, BROADCAST, data, size, 2412, 0);
    if (result < P2P_PREQ_MALFORMED || result > P2P_PREQ_PROCESSED) abort();
    p2pcore_deinit(engine);
    return 0;
}

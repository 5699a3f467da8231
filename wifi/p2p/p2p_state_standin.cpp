// The state machine until it is built: the state is stored, find and Listen do not start,
// driver reports change nothing, and Action frames are handed straight to the driver. The
// P2P scan, GO Negotiation wait-for-peer timeouts do nothing; the Extended Listen timeout only
// keeps its interval (no Listen period is started).
#include "wifi/helpers/eloop.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_engine_timeouts.h"
#include "wifi/p2p/p2p_scan.h"
#include "wifi/p2p/p2p_state.h"

void p2pcore_scan_timeout(void*, void*) {}

void p2pcore_go_neg_wait_timeout(void*, void*) {}

void p2pcore_ext_listen_timeout(void* context, void*) {
    auto* engine = static_cast<P2pEngine*>(context);
    if (engine->ext_listen_interval)
        eloop_add_timeout(engine->ext_listen_interval_sec, engine->ext_listen_interval_usec,
                          p2pcore_ext_listen_timeout, engine, nullptr);
}

void p2pcore_set_state(P2pEngine* engine, int state) {
    engine->state = state;
}

void p2pcore_set_timeout(P2pEngine*, unsigned int, unsigned int) {}

void p2pcore_clear_timeout(P2pEngine*) {}

const char* p2pcore_state_name(int state) {
    return state == P2P_IDLE ? "IDLE" : "?";
}

int p2pcore_find(P2pEngine*, unsigned int, int, unsigned int, const uint8_t*, const uint8_t*,
                 unsigned int, uint8_t, const char**, int) {
    return -1;
}

void p2pcore_stop_find(P2pEngine*) {}

void p2pcore_stop_find_for_freq(P2pEngine*, int) {}

int p2pcore_listen(P2pEngine*, unsigned int) {
    return -1;
}

void p2pcore_stop_listen(P2pEngine*) {}

void p2pcore_stop_listen_for_freq(P2pEngine*, int) {}

void p2pcore_listen_started(P2pEngine*, unsigned int, unsigned int) {}

int p2pcore_listen_ended(P2pEngine*, unsigned int) {
    return 0;
}

void p2pcore_scan_started(P2pEngine*, int) {}

void p2pcore_scan_done(P2pEngine*) {}

void p2pcore_action_tx_status(P2pEngine*, unsigned int, const uint8_t*, const uint8_t*,
                              const uint8_t*, int) {}

int p2pcore_send_action(P2pEngine* engine, unsigned int freq, const uint8_t* dst,
                        const uint8_t* src, const uint8_t* bssid, const uint8_t* body,
                        size_t length, unsigned int wait_time) {
    if (!engine->cfg->send_action) return -1;
    return engine->cfg->send_action(engine->cfg->cb_ctx, freq, dst, src, bssid, body, length,
                                    wait_time);
}

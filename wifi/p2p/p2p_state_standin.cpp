// The state machine's timeouts until it is built: the P2P scan, GO Negotiation start and
// wait-for-peer timeouts do nothing; the Extended Listen timeout only keeps its interval (no
// Listen period is started).
#include "wifi/helpers/eloop.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_engine_timeouts.h"

void p2pcore_scan_timeout(void*, void*) {}

void p2pcore_go_neg_start_timeout(void*, void*) {}

void p2pcore_go_neg_wait_timeout(void*, void*) {}

void p2pcore_ext_listen_timeout(void* context, void*) {
    auto* engine = static_cast<P2pEngine*>(context);
    if (engine->ext_listen_interval)
        eloop_add_timeout(engine->ext_listen_interval_sec, engine->ext_listen_interval_usec,
                          p2pcore_ext_listen_timeout, engine, nullptr);
}

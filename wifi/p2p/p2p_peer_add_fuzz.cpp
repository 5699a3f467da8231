// Fuzz target: scan-result elements into one long-lived peer table (so eviction and Group
// Info clients meet a full table), then the listing text and an expiry pass.
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_peers.h"

#include <cstdlib>
#include <cstring>

namespace {

P2pEngineConfig g_cfg;
P2pEngine g_engine;

void setup() {
    g_cfg.max_peers = 100;
    g_engine.cfg = &g_cfg;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (setup(), true);
    (void)ready;
    static uint32_t round = 0;
    round++;
    const uint8_t bssid[6] = {0x02, 0, 0, 0, uint8_t(round >> 8), uint8_t(round)};
    OsTime rx{int64_t(round / 4), int64_t(round % 1000000)};
    int freq = size ? 2412 + 5 * (data[0] % 14) : 5180;
    p2pcore_peer_add(&g_engine, bssid, freq, &rx, -50, data, size, 1);
    p2pcore_peer_add(&g_engine, bssid, 5180, nullptr, -50, data, size, 0);
    p2pcore_peer_from_probe_req(&g_engine, bssid, data, size);
    if (g_engine.devices.count > g_cfg.max_peers) abort();
    char text[700];
    for (P2pPeer* peer = g_engine.devices.head; peer; peer = peer->next) {
        int n = p2pcore_peer_entry_text(peer, text, sizeof text);
        if (n < 0 || size_t(n) >= sizeof text) abort();
    }
    if (round % 64 == 0) p2pcore_peers_free_all(&g_engine);
    return 0;
}

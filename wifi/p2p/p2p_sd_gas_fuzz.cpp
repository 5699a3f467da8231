// Fuzz target: a run of GAS frames through the four service discovery handlers of an engine
// that waits for a peer's answer and keeps a long answer of its own. Each frame is one byte
// choosing the handler, the source and the band, a 2-byte length, then the body. The
// reassembly must never pass its limit by more than one fragment, no answer handed to the
// glue may be longer, and every frame sent must be a Public Action frame.
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_sd_gas.h"

#include <cstdlib>
#include <cstring>

namespace {

const uint8_t PEER[6] = {0x02, 0, 0, 0, 0, 0x0b};
const uint8_t OTHER[6] = {0x02, 0, 0, 0, 0, 0x0c};
constexpr size_t REASSEMBLY_BOUND = 64000 + 1400;

int send_action(void*, unsigned int, const uint8_t*, const uint8_t*, const uint8_t*,
                const uint8_t* body, size_t length, unsigned int) {
    if (length < 2 || body[0] != 4) abort();
    return 0;
}

void sd_request(void* ctx, int freq, const uint8_t* sa, uint8_t token, uint16_t, const uint8_t*,
                size_t tlvs_len) {
    // Answer like the glue does, with something about as long as the query.
    ByteBuffer* answer = bytebuf_new(tlvs_len * 3 + 1);
    if (!answer) return;
    bytebuf_put_space(answer, tlvs_len * 3 + 1);
    p2pcore_sd_response(static_cast<P2pEngine*>(ctx), freq, sa, token, answer);
    bytebuf_free(answer);
}

void sd_response(void*, const uint8_t*, uint16_t, const uint8_t*, size_t tlvs_len) {
    if (tlvs_len > REASSEMBLY_BOUND) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    P2pEngineConfig cfg{};
    P2pEngine engine{};
    engine.cfg = &cfg;
    cfg.max_peers = 4;
    cfg.reg_class = 81;
    cfg.channel = 6;
    cfg.cb_ctx = &engine;
    cfg.send_action = send_action;
    cfg.sd_request = sd_request;
    cfg.sd_response = sd_response;

    P2pPeer* peer = p2pcore_peer_create(&engine, PEER);
    if (!peer) return 0;
    memcpy(peer->info.p2p_device_addr, PEER, 6);
    peer->info.dev_capab = P2P_DEV_CAPAB_SERVICE_DISCOVERY;
    peer->listen_freq = 2437;
    ByteBuffer* query = bytebuf_from_bytes("\x02\x00\x01\x01", 4);
    if (query) p2pcore_sd_query_add(&engine, PEER, query);
    bytebuf_free(query);
    p2pcore_sd_req_send(&engine, peer);
    engine.state = P2P_SD_DURING_FIND;
    ByteBuffer* own = bytebuf_new(3000);
    if (own) {
        bytebuf_put_space(own, 3000);
        p2pcore_sd_response(&engine, 2437, PEER, 0, own);
        bytebuf_free(own);
    }

    size_t pos = 0;
    while (pos + 3 <= size) {
        uint8_t kind = data[pos];
        size_t length = size_t(data[pos + 1]) | size_t(data[pos + 2]) << 8;
        pos += 3;
        if (length > size - pos) length = size - pos;
        const uint8_t* src = kind & 0x10 ? OTHER : PEER;
        int freq = kind & 0x20 ? 60480 : 2437;
        const uint8_t* body = data + pos;
        switch (kind & 0x03) {
        case 0:
            p2pcore_gas_initial_req_rx(&engine, src, body, length, freq);
            break;
        case 1:
            p2pcore_gas_initial_resp_rx(&engine, src, body, length, freq);
            break;
        case 2:
            p2pcore_gas_comeback_req_rx(&engine, src, body, length, freq);
            break;
        default:
            p2pcore_gas_comeback_resp_rx(&engine, src, body, length, freq);
            break;
        }
        pos += length;
        if (engine.sd_rx_resp && engine.sd_rx_resp->used > REASSEMBLY_BOUND) abort();
        // Keep the wait for an answer going so that the reassembly can grow.
        if (!engine.sd_peer && (kind & 0x40)) {
            engine.sd_peer = peer;
            engine.state = P2P_SD_DURING_FIND;
        }
    }

    p2pcore_peers_free_all(&engine);
    p2pcore_sd_queries_flush(&engine);
    bytebuf_free(engine.sd_resp);
    bytebuf_free(engine.sd_rx_resp);
    return 0;
}

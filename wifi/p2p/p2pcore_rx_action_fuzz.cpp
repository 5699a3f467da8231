// Fuzz target: Action frames through the engine's dispatcher, every P2P Public Action
// subtype, the GAS frames and the P2P vendor Action subtypes, at an engine that holds a GO
// Negotiation peer waiting for a Response and a Confirm. Each P2P frame the engine sends
// back must parse.
#include "wifi/helpers/eloop.h"
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_engine.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_fuzz_engine.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_rx.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const uint8_t OWN[6] = {0x02, 0, 0, 0, 0, 0x0a};
const uint8_t PEER[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t OUI_P2P[4] = {0x50, 0x6F, 0x9A, 0x09};
constexpr uint8_t PUBLIC_SUBTYPES = 9; // GO Negotiation .. Provision Discovery Response
constexpr uint8_t GAS_ACTIONS = 4;     // 10 .. 13
constexpr uint8_t VENDOR_SUBTYPES = 4; // Notice of Absence .. GO Discoverability Request

int check_sent(void*, unsigned int, const uint8_t*, const uint8_t*, const uint8_t*,
               const uint8_t* body, size_t length, unsigned int) {
    // A Public Action frame; a GAS answer has no more to check here.
    if (length < 2 || body[0] != 4) abort();
    if (body[1] != 9) return 0;
    // Vendor specific: OUI and type, subtype, then the dialog token and the elements, which
    // must parse (a Provision Discovery Response may carry only a WPS element).
    if (length < 8 || memcmp(body + 2, OUI_P2P, 4) != 0) abort();
    P2pMessage msg;
    if (p2pcore_parse(body + 7, length - 7, &msg) != 0) abort();
    p2pcore_parse_free(&msg);
    return 0;
}

P2pEngine* negotiating_engine(uint8_t token) {
    P2pEngineConfig cfg = p2pfuzz_printer_config();
    cfg.send_action = check_sent;
    P2pEngine* engine = p2pcore_init(&cfg);
    if (!engine) abort();
    engine->go_intent = 7;
    engine->channels = engine->cfg->channels;
    P2pPeer* peer = p2pcore_peer_create(engine, PEER);
    if (!peer) abort();
    peer->wps_method = P2pWpsMethod::PushButton;
    peer->flags |= P2P_DEV_REPORTED | P2P_DEV_WAIT_GO_NEG_RESPONSE | P2P_DEV_WAIT_GO_NEG_CONFIRM;
    peer->listen_freq = 2437;
    peer->dialog_token = token;
    peer->go_state = 1;
    engine->go_neg_peer = peer;
    engine->state = P2P_CONNECT;
    return engine;
}

} // namespace

// Input: a selector byte, then the frame from the dialog token on.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool loop_ready = eloop_setup() == 0;
    if (!loop_ready || size < 2) return 0;
    uint8_t selector = data[0] % (PUBLIC_SUBTYPES + GAS_ACTIONS + VENDOR_SUBTYPES);
    std::vector<uint8_t> body;
    uint8_t category;
    if (selector < PUBLIC_SUBTYPES) {
        category = 4;
        body = {9, OUI_P2P[0], OUI_P2P[1], OUI_P2P[2], OUI_P2P[3], selector};
    } else if (selector < PUBLIC_SUBTYPES + GAS_ACTIONS) {
        category = 4;
        body = {uint8_t(10 + selector - PUBLIC_SUBTYPES)};
    } else {
        category = 127;
        body = {OUI_P2P[0], OUI_P2P[1], OUI_P2P[2], OUI_P2P[3],
                uint8_t(selector - PUBLIC_SUBTYPES - GAS_ACTIONS)};
    }
    body.insert(body.end(), data + 1, data + size);

    P2pEngine* engine = negotiating_engine(data[1]);
    p2pcore_rx_action(engine, OWN, PEER, OWN, category, body.data(), body.size(), 2437);
    // A second copy meets the state the first one left.
    p2pcore_rx_action(engine, OWN, PEER, OWN, category, body.data(), body.size(), 2437);
    p2pcore_deinit(engine);
    return 0;
}

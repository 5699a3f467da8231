// Fuzz target: Invitation Requests and Responses, Device Discoverability Requests and
// Responses and GO Discoverability Requests at an engine that is inviting the sender (in the
// role the input picks) and whose glue answers invitations as the input says. Every frame
// the engine sends must parse, and its TX status runs too.
#include "wifi/p2p/p2p_invite.h"

#include "wifi/helpers/eloop.h"
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_build.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_fuzz_engine.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_state.h"

#include <cstdlib>
#include <cstring>

namespace {

const uint8_t PEER[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t OUI_P2P[4] = {0x50, 0x6F, 0x9A, 0x09};
const int FORCED_FREQS[4] = {0, 2437, 2472, 5180};
constexpr size_t MAX_SSID = 32;

struct Glue {
    uint8_t status;
    int go;
    int force_freq;
};
Glue g_glue;

int check_sent(void*, unsigned int, const uint8_t*, const uint8_t*, const uint8_t*,
               const uint8_t* body, size_t length, unsigned int) {
    // A P2P Public Action frame: category, action, OUI and type, subtype, dialog token,
    // elements that parse.
    if (length < 8 || body[0] != 4 || body[1] != 9 || memcmp(body + 2, OUI_P2P, 4) != 0) abort();
    P2pMessage msg;
    if (p2pcore_parse(body + 7, length - 7, &msg) != 0) abort();
    p2pcore_parse_free(&msg);
    return 0;
}

uint8_t decide(void*, const uint8_t*, const uint8_t*, const uint8_t*, size_t ssid_len, int* go,
               uint8_t* group_bssid, int* force_freq, int, const P2pChannels* channels) {
    if (ssid_len > MAX_SSID || channels->reg_classes > P2P_MAX_REG_CLASSES) abort();
    *go = g_glue.go;
    *force_freq = g_glue.force_freq;
    memset(group_bssid, 0x06, 6);
    return g_glue.status;
}

void received(void*, const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*,
              size_t ssid_len, int, int) {
    if (ssid_len > MAX_SSID) abort();
}

void result(void*, int, const uint8_t*, const P2pChannels* channels, const uint8_t*, int, int) {
    if (!channels || channels->reg_classes > P2P_MAX_REG_CLASSES) abort();
}

// An engine that knows the peer from a scan and is inviting it.
P2pEngine* inviting_engine(int role) {
    P2pEngineConfig cfg = p2pfuzz_printer_config();
    cfg.send_action = check_sent;
    cfg.invitation_process = decide;
    cfg.invitation_received = received;
    cfg.invitation_result = result;
    P2pEngine* engine = p2pcore_init(&cfg);
    if (!engine) abort();
    P2pPeer* peer = p2pcore_peer_create(engine, PEER);
    if (!peer) abort();
    memcpy(peer->info.p2p_device_addr, PEER, 6);
    peer->flags |= P2P_DEV_REPORTED;
    peer->listen_freq = 2437;
    const uint8_t ssid[] = "DIRECT-xy";
    p2pcore_invite(engine, PEER, role, nullptr, ssid, sizeof ssid - 1, 0, nullptr, 1, 0, -1);
    return engine;
}

} // namespace

// Input: a selector byte (frame kind, invitation role, glue's GO flag and forced frequency),
// a byte for the glue's status (mod 13) and the TX status (top bit: not acknowledged), then
// the frame from the dialog token on.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool loop_ready = eloop_setup() == 0;
    if (!loop_ready || size < 3) return 0;
    uint8_t selector = data[0];
    g_glue = {uint8_t(data[1] % 13), (selector >> 5) & 1, FORCED_FREQS[selector >> 6]};
    const uint8_t* body = data + 2;
    size_t length = size - 2;

    P2pEngine* engine = inviting_engine((selector >> 3) % 3);
    // The answer under test carries the dialog token of the request now out.
    if (P2pPeer* peer = p2pcore_peer_find(engine, PEER)) peer->dialog_token = body[0];
    switch (selector & 7) {
    case 0: p2pcore_invite_req_rx(engine, PEER, body, length, 2437); break;
    case 1: p2pcore_invite_resp_rx(engine, PEER, body, length); break;
    case 2: p2pcore_dev_disc_req_rx(engine, PEER, body, length, 2437); break;
    case 3:
        engine->pending_client_disc_go = p2pcore_peer_find(engine, PEER);
        p2pcore_dev_disc_resp_rx(engine, PEER, body, length);
        break;
    default: p2pcore_go_disc_req_rx(engine, PEER, body, length, 2437); break;
    }
    // Acknowledged or not, by the status byte's top bit.
    p2pcore_action_tx_status(engine, 2437, PEER, engine->cfg->dev_addr, PEER, data[1] >> 7);
    p2pcore_deinit(engine);
    return 0;
}

// Device discoverability: reaching a P2P Device that is a client in another device's group.
// The seeker asks that group's owner (Device Discoverability Request), the owner asks its
// client to stay awake (GO Discoverability Request) and answers the seeker (Device
// Discoverability Response); the client listens for 102 ms on the owner's channel.
#include "wifi/p2p/p2p_invite.h"

#include "wifi/helpers/text/hex_text.h"
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_build.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_go.h"
#include "wifi/p2p/p2p_invite_internal.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_state.h"

#include <cstring>


namespace {

// Holds either frame built here. The larger is the request with a 32-byte SSID: 8 header bytes, 6
// for the start of the P2P element, 9 for the Device ID and 41 for the Group ID attribute, 64 in
// all.
constexpr size_t DEV_DISC_FRAME_SIZE = 100;
constexpr unsigned int DEV_DISC_REQ_MAX_WAIT_MS = 1000;
constexpr unsigned int DEV_DISC_RESP_WAIT_MS = 200;
// A TU is 1.024 ms, so 100 TU are 102.4 ms, cut to whole milliseconds.
constexpr unsigned int CLIENT_DISC_LISTEN_MS = 102; // 100 TU

bool same_addr(const uint8_t* a, const uint8_t* b) {
    return memcmp(a, b, 6) == 0;
}

// Takes the configured max_listen as the wait but caps it at 1000 ms, and reads 0 as no limit set:
// 300 gives 300, while 0 and 1500 both give 1000.
unsigned int dev_disc_req_wait(const P2pEngine* engine) {
    unsigned int max_listen = engine->cfg->max_listen;
    if (max_listen == 0 || max_listen > DEV_DISC_REQ_MAX_WAIT_MS) return DEV_DISC_REQ_MAX_WAIT_MS;
    return max_listen;
}

// Offers the request to each own group in turn: true when one sent its client the GO
// Discoverability Request.
bool ask_own_groups(P2pEngine* engine, const uint8_t* dev_id, const uint8_t* requester, int freq) {
    // Stops at the first group that sends, so one request wakes at most one client; without groups
    // the result is false and the caller answers with a refusal.
    for (size_t i = 0; i < engine->num_groups; i++)
        if (p2pgo_go_disc_req_send(engine->groups[i], dev_id, requester, freq) == 0) return true;
    return false;
}

} // namespace

int p2pcore_dev_disc_req_send(P2pEngine* engine, P2pPeer* client) {
    P2pPeer* go = p2pcore_peer_find(engine, client->member_in_go_dev);
    // The client's entry names its group owner and gives the channel; the owner's own entry
    // supplies the SSID. Without them no pending field changes.
    if (!go || client->oper_freq <= 0) {
        p2pcore_debug(engine,
                      "Could not find peer entry for GO and frequency to send Device "
                      "Discoverability Request");
        return -1;
    }
    ByteBufferPtr request(bytebuf_new(DEV_DISC_FRAME_SIZE));
    if (!request) return -1;
    ByteBuffer* b = request.get();
    // Each request gets a new token so that p2pcore_dev_disc_resp_rx can drop answers to earlier
    // ones. A wrap to 0 becomes 1, because p2pcore_dev_disc_req_rx refuses token 0.
    if (++go->dialog_token == 0) go->dialog_token = 1;
    p2pcore_add_public_action_hdr(b, P2P_DEV_DISC_REQ, go->dialog_token);
    size_t length_pos = p2pcore_ie_start(b);
    p2pcore_add_device_id(b, client->info.p2p_device_addr);
    p2pcore_add_group_id(b, go->info.p2p_device_addr, go->oper_ssid, go->oper_ssid_len);
    if (p2pcore_ie_end(b, length_pos) < 0) return -1;

    const uint8_t* go_addr = go->info.p2p_device_addr;
    p2pcore_debug(engine, "Sending Device Discoverability Request to GO " MAC_FMT " for client " MAC_FMT,
                  MAC_ARGS(go_addr), MAC_ARGS(client->info.p2p_device_addr));
    // Recorded before the send so that the response finds them. The client is kept by address,
    // which lets the response handler check that the negotiation is still with the same device.
    engine->pending_client_disc_go = go;
    memcpy(engine->pending_dev_disc_addr, client->info.p2p_device_addr, 6);
    engine->pending_action_state = P2P_PENDING_DEV_DISC_REQUEST;
    if (p2pcore_send_action(engine, unsigned(client->oper_freq), go_addr, engine->cfg->dev_addr,
                            go_addr, b->data, b->used, dev_disc_req_wait(engine)) < 0) {
        p2pcore_debug(engine, "Failed to send Action frame");
        return -1;
    }
    return 0;
}

void p2pcore_dev_disc_req_tx_status(P2pEngine* engine, int success) {
    p2pcore_debug(engine, "Device Discoverability Request TX callback: success=%d", success);
    if (success) {
        // Unlike the other two TX handlers here, this path does not call p2pcore_action_done,
        // since the send's wait is still needed to hear the response.
        p2pcore_debug(engine, "GO acknowledged Device Discoverability Request - wait for response");
        return;
    }
    // Without an acknowledgement no response is expected: the engine goes back to P2P_CONNECT with
    // its timer at 100 ms (0 s and 100000 us).
    p2pcore_set_state(engine, P2P_CONNECT);
    p2pcore_set_timeout(engine, 0, 100000);
}

void p2pcore_dev_disc_resp_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* body,
                              size_t length) {
    p2pcore_debug(engine, "Received Device Discoverability Response from " MAC_FMT, MAC_ARGS(src));
    P2pPeer* go = engine->pending_client_disc_go;
    if (!go || !same_addr(src, go->info.p2p_device_addr)) {
        p2pcore_debug(engine, "Ignore unexpected Device Discoverability Response");
        return;
    }
    P2pParsedFrame frame;
    const P2pMessage& msg = frame.msg;
    if (!invite::parse(frame, body, length) || !msg.status) return;
    if (msg.dialog_token != go->dialog_token) {
        p2pcore_debug(engine,
                      "Ignore Device Discoverability Response with unexpected dialog token %u "
                      "(expected %u)",
                      msg.dialog_token, go->dialog_token);
        return;
    }
    uint8_t status = *msg.status;
    p2pcore_debug(engine, "Device Discoverability Response status %u", status);
    P2pPeer* client = engine->go_neg_peer;
    // A matching answer may still come too late: the engine must be negotiating with the very
    // client asked about, still listed under this owner. Otherwise the state and timer of another
    // operation would change.
    if (!client || !same_addr(client->info.p2p_device_addr, engine->pending_dev_disc_addr) ||
        !same_addr(client->member_in_go_dev, go->info.p2p_device_addr)) {
        p2pcore_debug(engine, "No pending operation with the client discoverability peer anymore");
        return;
    }
    if (status != invite::SC_SUCCESS) {
        p2pcore_debug(engine, "Client discoverability request failed");
        p2pcore_set_timeout(engine, 0, 500000);
        return;
    }
    p2pcore_debug(engine, "Client discoverability request succeeded");
    // The client listens for only about 102 ms, so success sets the timer to 0 to go on at once;
    // the 500 ms delay of the failure path would miss that window.
    if (engine->state == P2P_CONNECT) {
        p2pcore_set_state(engine, P2P_CONNECT_LISTEN);
        p2pcore_action_done(engine);
    }
    p2pcore_set_timeout(engine, 0, 0);
}

// Either answers at once or leaves the answer to p2pcore_go_disc_req_tx_status, which learns
// whether the client was reached. A frame that does not parse gets no answer.
void p2pcore_dev_disc_req_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* body,
                             size_t length, int freq) {
    p2pcore_debug(engine, "Received Device Discoverability Request from " MAC_FMT " (freq=%d)",
                  MAC_ARGS(src), freq);
    P2pParsedFrame frame;
    const P2pMessage& msg = frame.msg;
    if (!invite::parse(frame, body, length)) return;
    uint8_t status;
    // Refused before anything is stored: 0 in pending_dev_disc_token means that no request is
    // waiting, so a request with token 0 could not be answered later.
    if (msg.dialog_token == 0) {
        p2pcore_debug(engine, "Invalid Dialog Token 0 (must be nonzero) in Device Discoverability Request");
        status = invite::SC_INVALID_PARAMS;
    } else if (!msg.device_id) {
        p2pcore_debug(engine, "P2P Device ID attribute missing from Device Discoverability Request");
        status = invite::SC_INVALID_PARAMS;
    } else if (ask_own_groups(engine, msg.device_id, src, freq)) {
        p2pcore_debug(engine, "Scheduled GO Discoverability Request for the target device");
        // What the delayed answer needs, kept only once a group has sent its request. The address
        // is copied because src belongs to the caller.
        engine->pending_dev_disc_token = msg.dialog_token;
        memcpy(engine->pending_dev_disc_requester, src, 6);
        engine->pending_dev_disc_freq = freq;
        return;
    } else {
        p2pcore_debug(engine,
                      "Requested client was not found in any group or did not support client "
                      "discoverability");
        status = invite::SC_UNABLE_TO_ACCOMMODATE;
    }
    p2pcore_dev_disc_resp_send(engine, msg.dialog_token, src, freq, status);
}

void p2pcore_dev_disc_resp_send(P2pEngine* engine, uint8_t dialog_token, const uint8_t* dst,
                                int freq, uint8_t status) {
    ByteBufferPtr response(bytebuf_new(DEV_DISC_FRAME_SIZE));
    if (!response) return;
    ByteBuffer* b = response.get();
    p2pcore_add_public_action_hdr(b, P2P_DEV_DISC_RESP, dialog_token);
    size_t length_pos = p2pcore_ie_start(b);
    p2pcore_add_status(b, status);
    if (p2pcore_ie_end(b, length_pos) < 0) return;
    p2pcore_debug(engine, "Sending Device Discoverability Response to " MAC_FMT " (status %u freq %d)",
                  MAC_ARGS(dst), status, freq);
    engine->pending_action_state = P2P_PENDING_DEV_DISC_RESPONSE;
    const uint8_t* own = engine->cfg->dev_addr;
    if (p2pcore_send_action(engine, unsigned(freq), dst, own, own, b->data, b->used,
                            DEV_DISC_RESP_WAIT_MS) < 0)
        p2pcore_debug(engine, "Failed to send Action frame");
}

void p2pcore_go_disc_req_tx_status(P2pEngine* engine, int success) {
    p2pcore_debug(engine, "GO Discoverability Request TX callback: success=%d", success);
    // The finished action is closed first, since the response below starts a new one.
    p2pcore_action_done(engine);
    if (engine->pending_dev_disc_token == 0) {
        p2pcore_debug(engine, "No pending Device Discoverability Request");
        return;
    }
    // Cleared before answering so that a further TX status does not send a second response.
    uint8_t token = engine->pending_dev_disc_token;
    engine->pending_dev_disc_token = 0;
    p2pcore_dev_disc_resp_send(engine, token, engine->pending_dev_disc_requester,
                               engine->pending_dev_disc_freq,
                               success ? invite::SC_SUCCESS : invite::SC_UNABLE_TO_ACCOMMODATE);
}

void p2pcore_dev_disc_resp_tx_status(P2pEngine* engine, int success) {
    p2pcore_debug(engine, "Device Discoverability Response TX callback: success=%d", success);
    p2pcore_action_done(engine);
}

// Only the channel matters here; addresses and body are not read. The Probe Response elements go
// with the listen and are released on return, so start_listen has them for the call only.
void p2pcore_go_disc_req_rx(P2pEngine* engine, const uint8_t*, const uint8_t*, size_t, int freq) {
    p2pcore_debug(engine, "Received GO Discoverability Request - remain awake for 100 TU");
    ByteBufferPtr ies(p2pcore_probe_resp_ies(engine, nullptr, 0));
    if (!ies) return;
    engine->pending_client_disc_freq = unsigned(freq);
    const P2pEngineConfig* cfg = engine->cfg;
    if (!cfg->start_listen ||
        cfg->start_listen(cfg->cb_ctx, unsigned(freq), CLIENT_DISC_LISTEN_MS, ies.get()) < 0)
        p2pcore_debug(engine, "Failed to start listen mode for client discoverability");
}

// GO Negotiation Response and Confirm: the Response a peer sends to our Request with the
// Confirm we answer it with (kept for its resends), and the Confirm a peer sends after our
// Response, which completes the negotiation.
#include "wifi/p2p/p2p_go_neg.h"
#include "wifi/p2p/p2p_go_neg_internal.h"

#include "wifi/helpers/eloop.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_build.h"
#include "wifi/p2p/p2p_channels.h"
#include "wifi/p2p/p2p_connect_start.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_engine_timeouts.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_state.h"

#include <cstring>
#include <ctime>

namespace {

// Passed as the last argument of p2pcore_send_action with each Confirm, in milliseconds.
constexpr unsigned int GO_NEG_CONF_WAIT_MS = 50;
constexpr unsigned int PEER_READY_WAIT_S = 120;
// Used only inside this code. The uint8_t parameter of p2pcore_go_neg_conf_send cannot hold -1, so
// an undecided role travels there as 0xff and is turned back into this value.
constexpr int ROLE_UNKNOWN = -1;

// The peer entry of an exchange this device takes part in, or nullptr (logged).
P2pPeer* negotiation_peer(P2pEngine* engine, const uint8_t* src) {
    P2pPeer* peer = p2pcore_peer_find(engine, src);
    // Being known is not enough: the peer needs a WPS method and must be the one the engine
    // negotiates with now. A second authorized peer is therefore turned away while another
    // exchange is running.
    if (!peer || peer->wps_method == P2pWpsMethod::NotReady || peer != engine->go_neg_peer) {
        p2pcore_debug(engine, "Not ready for GO negotiation with " MAC_FMT, MAC_ARGS(src));
        return nullptr;
    }
    return peer;
}

// The SSID of a P2P Group ID into the engine: 0, or -1 without Group ID.
int take_group_ssid(P2pEngine* engine, const P2pMessage& msg) {
    // The attribute is the device address followed by the SSID, and P2P_GROUP_ID_MIN covers the
    // address alone. An attribute of exactly that length passes and gives an empty SSID. Clearing
    // ssid_len on failure keeps an SSID of an earlier group from being used.
    if (!msg.group_id || msg.group_id_len < P2P_GROUP_ID_MIN) {
        engine->ssid_len = 0;
        return -1;
    }
    size_t length = msg.group_id_len - P2P_GROUP_ID_MIN;
    // The length comes from the peer's frame, so it is cut to the engine's array before the copy.
    // The SSID is not null-terminated; ssid_len alone tells where it ends.
    if (length > sizeof engine->ssid) length = sizeof engine->ssid;
    memcpy(engine->ssid, msg.group_id + P2P_GROUP_ID_MIN, length);
    engine->ssid_len = length;
    return 0;
}

// A peer's "not ready" answer: wait up to 120 s for its own Request.
void wait_for_peer(P2pEngine* engine, P2pPeer* peer) {
    p2pcore_debug(engine, "Wait for the peer to become ready for GO Negotiation");
    peer->flags |= P2P_DEV_NOT_YET_READY;
    // The old timer is removed first so that a repeated "not ready" answer restarts the 120 s
    // instead of leaving two timers running.
    eloop_remove_timeouts(p2pcore_go_neg_wait_timeout, engine, nullptr);
    eloop_add_timeout(PEER_READY_WAIT_S, 0, p2pcore_go_neg_wait_timeout, engine, nullptr);
    // The listening variant of the connect state maps to the connect variant of the wait; other
    // states go to the idle variant. The state is set before the zero timeout is armed, so the
    // timeout finds the new one.
    p2pcore_set_state(engine, engine->state == P2P_CONNECT_LISTEN ? P2P_WAIT_PEER_CONNECT
                                                                  : P2P_WAIT_PEER_IDLE);
    p2pcore_set_timeout(engine, 0, 0);
}

// The steps of a Response that lead to its Confirm: the Confirm's status; *go the role.
uint8_t process_response(P2pEngine* engine, P2pPeer* peer, const P2pMessage& msg, int* go) {
    // A missing Capability, P2P Device Info or Configuration Timeout is only logged and the
    // negotiation goes on. The checks that return a status are for values the group cannot be
    // formed without.
    if (!msg.capability)
        p2pcore_debug(engine, "Mandatory Capability attribute missing from GO Negotiation Response");
    if (!msg.p2p_device_info)
        p2pcore_debug(engine, "Mandatory P2P Device Info attribute missing from GO Negotiation Response");
    if (!msg.intended_addr) {
        p2pcore_debug(engine, "No Intended P2P Interface Address attribute received");
        return GO_NEG_SC_INVALID_PARAMS;
    }
    int peer_intent = p2pcore_go_neg_peer_intent(engine, &msg);
    if (peer_intent < 0) return GO_NEG_SC_INVALID_PARAMS;
    // With both sides insisting on being GO no tie-breaker can help. Own intent 15 and a peer byte
    // of 0x1F (15 shifted left by one, plus the tie-breaker bit) end here, and *go keeps the
    // caller's ROLE_UNKNOWN.
    if (engine->go_intent == GO_INTENT_MAX && peer_intent == GO_INTENT_MAX) {
        p2pcore_debug(engine, "Incompatible GO Intent");
        return GO_NEG_SC_INCOMPATIBLE_PARAMS;
    }
    *go = p2pcore_go_neg_own_go(engine->go_intent, *msg.go_intent);
    // The role comes from the raw intent byte because its lowest bit is the tie-breaker. With own
    // intent 7, 0x0F (7, bit set) makes the peer GO and 0x0C (intent 6) makes this device GO. Only
    // a peer that is GO has to name its group, so the SSID is taken from the frame in that case
    // alone.
    if (!*go && take_group_ssid(engine, msg) < 0) {
        p2pcore_debug(engine, "Mandatory P2P Group ID attribute missing from GO Negotiation Response");
        return GO_NEG_SC_INVALID_PARAMS;
    }
    if (msg.config_timeout) {
        // The first byte is the time for the GO role, the second for the client role. Without the
        // attribute both fields keep their earlier values.
        peer->go_timeout = msg.config_timeout[0];
        peer->client_timeout = msg.config_timeout[1];
    } else {
        p2pcore_debug(engine, "Mandatory Configuration Timeout attribute missing from GO Negotiation Response");
    }
    if (!*go && !msg.operating_channel) {
        p2pcore_debug(engine, "No Operating Channel attribute received");
        return GO_NEG_SC_INVALID_PARAMS;
    }
    if (!msg.channel_list) {
        p2pcore_debug(engine, "No Channel List attribute received");
        return GO_NEG_SC_INVALID_PARAMS;
    }
    // This fills peer->channels as well as checking it. The channel selection below and the
    // channel list of the Confirm both work from that result, so it has to run before them.
    if (p2pcore_peer_channels_check(engine, &engine->channels, peer, msg.channel_list,
                                    msg.channel_list_len) < 0) {
        p2pcore_debug(engine, "No common channels found");
        return GO_NEG_SC_NO_COMMON_CHANNELS;
    }
    if (msg.operating_channel) {
        // Bytes 0 to 2 of the attribute are the country, byte 3 is the operating class and byte 4
        // the channel. Class 81 with channel 11 gives 2462 MHz.
        peer->oper_freq = p2pcore_chan_to_freq(msg.operating_channel[3], msg.operating_channel[4]);
        p2pcore_debug(engine, "Peer operating channel preference: %d MHz", peer->oper_freq);
    } else {
        peer->oper_freq = 0;
    }
    if (p2pcore_go_neg_check_pw_id(engine, peer, &msg, true) < 0)
        return GO_NEG_SC_INCOMPATIBLE_PROV_METHOD;
    if (*go) {
        // As GO this device picks the channel. The call replaces the status with its own reason
        // when it fails, and that reason goes into the Confirm.
        uint8_t status = GO_NEG_SC_SUCCESS;
        if (p2pcore_go_select_channel(engine, peer, &status) < 0) return status;
        p2pcore_check_pref_chan(engine, *go, peer, &msg);
    }
    // Reached only when every check has passed. A failing Response therefore leaves the state, the
    // running timeout and the stored interface address to the failure handling in
    // p2pcore_go_neg_conf_send.
    p2pcore_set_state(engine, P2P_GO_NEG);
    p2pcore_clear_timeout(engine);
    p2pcore_debug(engine, "GO Negotiation with " MAC_FMT, MAC_ARGS(peer->info.p2p_device_addr));
    memcpy(peer->intended_addr, msg.intended_addr, 6);
    return GO_NEG_SC_SUCCESS;
}

// The caller owns the returned buffer. The result is nullptr when the allocation fails or the P2P
// element cannot be closed, and the smart pointer then frees what was built. go may be
// ROLE_UNKNOWN when status reports a failure.
ByteBuffer* build_confirm(P2pEngine* engine, P2pPeer* peer, const P2pMessage& response,
                          uint8_t status, int go) {
    const P2pEngineConfig* cfg = engine->cfg;
    p2pcore_debug(engine, "Building GO Negotiation Confirm");
    const ByteBuffer* vendor = p2pcore_vendor_elem(engine, VENDOR_ELEM_P2P_GO_NEG_CONF);
    ByteBufferPtr buffer(bytebuf_new(GO_NEG_FRAME_ROOM + (vendor ? vendor->used : 0)));
    if (!buffer) return nullptr;
    ByteBuffer* b = buffer.get();
    p2pcore_add_public_action_hdr(b, P2P_GO_NEG_CONF, response.dialog_token);

    size_t length_pos = p2pcore_ie_start(b);
    p2pcore_add_status(b, status);
    p2pcore_add_capability(b, engine->dev_capab & ~P2P_DEV_CAPAB_CLIENT_DISCOVERABILITY,
                           peer->go_state == 1 ? p2pcore_go_neg_group_capab(engine, peer) : 0);
    const uint8_t* oper = response.operating_channel;
    // When the peer is GO its own Operating Channel is repeated back to it. In the other cases, an
    // undecided role included, the engine's current channel is sent.
    if (go == 0 && oper) {
        char country[3] = {char(oper[0]), char(oper[1]), char(oper[2])};
        p2pcore_add_oper_channel(b, country, oper[3], oper[4]);
    } else {
        p2pcore_add_oper_channel(b, cfg->country, engine->op_reg_class, engine->op_channel);
    }
    P2pChannels common;
    // Only channels both sides support are announced, not this device's full list.
    p2pcore_channels_intersect(&engine->channels, &peer->channels, &common);
    p2pcore_add_channel_list(b, cfg->country, &common);
    if (go != 0) p2pcore_add_group_id(b, cfg->dev_addr, engine->ssid, engine->ssid_len);
    if (p2pcore_ie_end(b, length_pos) < 0) return nullptr;
    // Vendor elements follow after the P2P element is closed, so its length does not count them.
    p2pcore_buf_add_vendor_elems(b, vendor);
    return buffer.release();
}

} // namespace

void p2pcore_go_neg_conf_send(P2pEngine* engine, P2pPeer* peer, const uint8_t* src,
                              const P2pMessage* response, uint8_t status, int freq, uint8_t go) {
    const P2pEngineConfig* cfg = engine->cfg;
    int role = go == 0xff ? ROLE_UNKNOWN : go;
    // A peer keeps one Confirm at most. An earlier one is released before the pointer is
    // overwritten.
    bytebuf_free(peer->go_neg_conf);
    peer->go_neg_conf = build_confirm(engine, peer, *response, status, role);
    if (!peer->go_neg_conf) return;
    p2pcore_debug(engine, "Sending GO Negotiation Confirm");
    // The pending action is set before the frame is handed over, so that a TX status arriving
    // during the send already finds it. go_state becomes 1 when this device is GO and 2 when the
    // peer is, and is left alone on failure.
    if (status != GO_NEG_SC_SUCCESS) {
        engine->pending_action_state = P2P_NO_PENDING_ACTION;
    } else {
        engine->pending_action_state = P2P_PENDING_GO_NEG_CONFIRM;
        peer->go_state = role == 1 ? 1 : 2;
    }
    // A caller without a usable receive frequency passes zero or less, and the peer's listen
    // channel is used. The frequency is kept with the Confirm for its resends.
    if (freq <= 0) freq = peer->listen_freq;
    peer->go_neg_conf_freq = freq;
    peer->go_neg_conf_sent = 0;
    if (p2pcore_send_action(engine, unsigned(freq), src, cfg->dev_addr, src, peer->go_neg_conf->data,
                            peer->go_neg_conf->used, GO_NEG_CONF_WAIT_MS) < 0) {
        p2pcore_debug(engine, "Failed to send Action frame");
        p2pcore_go_neg_failed(engine, -1);
        p2pcore_action_done(engine);
        return;
    }
    peer->go_neg_conf_sent = 1;
    // The peer is told the failing status before the negotiation is ended here, because
    // p2pcore_go_neg_failed discards the stored Confirm that the send reads from.
    if (status != GO_NEG_SC_SUCCESS) {
        p2pcore_debug(engine, "GO Negotiation failed");
        p2pcore_go_neg_failed(engine, status);
    }
}

void p2pcore_go_neg_resp_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* body,
                            size_t length, int freq) {
    p2pcore_debug(engine, "Received GO Negotiation Response from " MAC_FMT " (freq=%d)",
                  MAC_ARGS(src), freq);
    P2pPeer* peer = negotiation_peer(engine, src);
    if (!peer) return;
    P2pMessage msg;
    // A failed parse returns without p2pcore_parse_free; after a successful one each way out has
    // to call it.
    if (p2pcore_parse(body, length, &msg) < 0) return;
    if (!(peer->flags & P2P_DEV_WAIT_GO_NEG_RESPONSE)) {
        p2pcore_debug(engine, "Was not expecting GO Negotiation Response - ignore");
        p2pcore_parse_free(&msg);
        return;
    }
    // A frame of another exchange leaves this one waiting for its own Response.
    if (msg.dialog_token != peer->dialog_token) {
        p2pcore_debug(engine, "Unexpected Dialog Token %u (expected %u)", msg.dialog_token,
                      peer->dialog_token);
        p2pcore_parse_free(&msg);
        return;
    }
    // Cleared only after the flag and token checks, so a stray frame does not use up the wait,
    // while a second copy of the accepted Response is ignored.
    peer->flags &= ~P2P_DEV_WAIT_GO_NEG_RESPONSE;

    int go = ROLE_UNKNOWN;
    uint8_t status;
    // A Response without Status is still answered, with a Confirm reporting invalid parameters.
    // One that carries a rejection gets no Confirm, because the peer has already ended the
    // exchange.
    if (!msg.status) {
        p2pcore_debug(engine, "No Status attribute received");
        status = GO_NEG_SC_INVALID_PARAMS;
    } else if (*msg.status != GO_NEG_SC_SUCCESS) {
        p2pcore_debug(engine, "GO Negotiation rejected: status %d", *msg.status);
        // While this is set, a Request from a peer with the higher address gets no reply. Clearing
        // it lets the peer's own later Request be answered.
        peer->go_neg_req_sent = 0;
        if (*msg.status == GO_NEG_SC_INFO_UNAVAILABLE) {
            wait_for_peer(engine, peer);
        } else {
            p2pcore_debug(engine, "Stop GO Negotiation attempt");
            p2pcore_go_neg_failed(engine, *msg.status);
        }
        p2pcore_action_done(engine);
        p2pcore_parse_free(&msg);
        return;
    } else {
        status = process_response(engine, peer, msg, &go);
    }
    p2pcore_go_neg_conf_send(engine, peer, src, &msg, status, freq,
                             go == ROLE_UNKNOWN ? 0xff : uint8_t(go));
    p2pcore_parse_free(&msg);
}

void p2pcore_go_neg_conf_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* body,
                            size_t length) {
    p2pcore_debug(engine, "Received GO Negotiation Confirm from " MAC_FMT, MAC_ARGS(src));
    P2pPeer* peer = negotiation_peer(engine, src);
    if (!peer) return;
    P2pMessage msg;
    if (p2pcore_parse(body, length, &msg) < 0) return;
    // A frame of another exchange leaves this one waiting for its own Confirm.
    if ((peer->flags & P2P_DEV_WAIT_GO_NEG_CONFIRM) && msg.dialog_token != peer->dialog_token) {
        p2pcore_debug(engine, "Unexpected Dialog Token %u (expected %u)", msg.dialog_token,
                      peer->dialog_token);
        p2pcore_parse_free(&msg);
        return;
    }
    // The Confirm itself proves that the Response arrived, so its TX status no longer matters.
    // This comes before the check of the wait flag and so also applies to a Confirm that is then
    // ignored.
    if (engine->pending_action_state == P2P_PENDING_GO_NEG_RESPONSE) {
        p2pcore_debug(engine, "Stopped waiting for TX status on GO Negotiation Response since we already received Confirmation");
        engine->pending_action_state = P2P_NO_PENDING_ACTION;
    }
    if (!(peer->flags & P2P_DEV_WAIT_GO_NEG_CONFIRM)) {
        p2pcore_debug(engine, "Was not expecting GO Negotiation Confirm - ignore");
        p2pcore_parse_free(&msg);
        return;
    }
    peer->flags &= ~P2P_DEV_WAIT_GO_NEG_CONFIRM;
    p2pcore_action_done(engine);

    int status = msg.status ? *msg.status : -1;
    // The Group ID is read only when the peer is GO (go_state 2). When this device is GO, a Group
    // ID in the Confirm is not looked at and cannot overwrite the engine's own SSID.
    bool complete = false;
    if (!msg.status) {
        p2pcore_debug(engine, "No Status attribute received");
    } else if (status != GO_NEG_SC_SUCCESS) {
        p2pcore_debug(engine, "GO Negotiation rejected: status %d", status);
        p2pcore_go_neg_failed(engine, status);
    } else if (peer->go_state == 2 && take_group_ssid(engine, msg) < 0) {
        p2pcore_debug(engine, "Mandatory P2P Group ID attribute missing from GO Negotiation Confirmation");
        p2pcore_go_neg_failed(engine, GO_NEG_SC_INVALID_PARAMS);
    } else {
        const uint8_t* oper = msg.operating_channel;
        // A missing Operating Channel does not stop the negotiation; peer->oper_freq then stays as
        // the Request left it. When the attribute is there, it counts only if the peer is GO,
        // since the GO decides the channel.
        if (!oper) {
            p2pcore_debug(engine, "Mandatory Operating Channel attribute missing from GO Negotiation Confirmation");
        } else if (peer->go_state == 2) {
            int oper_freq = p2pcore_chan_to_freq(oper[3], oper[4]);
            if (oper_freq != peer->oper_freq) {
                p2pcore_debug(engine, "Updated peer (GO) operating channel preference from %d MHz to %d MHz",
                              peer->oper_freq, oper_freq);
                peer->oper_freq = oper_freq;
            }
        }
        if (peer->go_state == 0)
            p2pcore_debug(engine, "Unexpected GO Neg state - do not know which end becomes GO");
        else
            complete = true;
    }
    // oper points into the message, so the message is freed only after its last use and before the
    // wait and the group start.
    p2pcore_parse_free(&msg);
    if (!complete) return;
    p2pcore_debug(engine, "20 ms wait on current channel before starting group");
    // This blocks the calling thread, and with it the event loop, for the whole 20 ms (20,000,000
    // ns).
    const timespec pause = {0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    p2pcore_go_complete(engine, peer);
}

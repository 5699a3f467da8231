// The inviting side of an invitation: the start, the Invitation Request with its resends and
// TX status, and the peer's Invitation Response with its one retry on a social channel when
// the peer found no common channel. Also where the TX status of every frame of invitation and
// device discoverability is handed on.
#include "wifi/p2p/p2p_invite.h"

#include "wifi/helpers/text/hex_text.h"
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_build.h"
#include "wifi/p2p/p2p_channels.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_go_neg.h"
#include "wifi/p2p/p2p_go_neg_internal.h"
#include "wifi/p2p/p2p_group_params.h"
#include "wifi/p2p/p2p_invite_internal.h"
#include "wifi/p2p/p2p_requests.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_state.h"

#include <cstring>


namespace {

// How long the send may wait on the peer's channel for the answer, in milliseconds.
constexpr unsigned int INVITE_REQ_WAIT_MS = 500;
// Tells the peer that a stored group is to be re-invoked; the flags are 0 for an invitation that
// is not persistent.
constexpr uint8_t INVITATION_FLAG_PERSISTENT = 0x01;

// The first known frequency of the peer: Listen, operating, out of band; 0 when none.
int peer_freq(const P2pPeer* peer) {
    // The first positive value wins, so with no Listen frequency and an operating frequency of
    // 2437 the request goes out on 2437.
    if (peer->listen_freq > 0) return peer->listen_freq;
    if (peer->oper_freq > 0) return peer->oper_freq;
    if (peer->oob_go_neg_freq > 0) return peer->oob_go_neg_freq;
    return 0;
}

// Turns a failed conversion into 0, so that the result callback gets either a real frequency or 0:
// class 81 channel 11 gives 2462, an unknown pair gives 0.
int freq_or_zero(int op_class, int channel) {
    int freq = p2pcore_chan_to_freq(op_class, channel);
    return freq > 0 ? freq : 0;
}

// Builds the frame from the inv_ fields, the prepared channels and the peer, so p2pcore_invite has
// to fill these first. The caller owns the result. nullptr means that memory, the P2P element or
// the WPS element failed.
ByteBuffer* build_request(P2pEngine* engine, P2pPeer* peer, const uint8_t* go_dev_addr,
                          int dev_pw_id) {
    const P2pEngineConfig* cfg = engine->cfg;
    const ByteBuffer* vendor = p2pcore_vendor_elem(engine, VENDOR_ELEM_P2P_INV_REQ);
    // Vendor elements get room of their own on top of the fixed part, so configured ones cannot
    // crowd out the attributes.
    ByteBufferPtr buffer(bytebuf_new(INVITE_FRAME_ROOM + (vendor ? vendor->used : 0)));
    if (!buffer) return nullptr;
    ByteBuffer* b = buffer.get();
    // Each build takes a new token, resends included, which is how a late answer to an earlier
    // request is told apart. A token that wraps to 0 becomes 1, so 0 is not sent.
    if (++peer->dialog_token == 0) peer->dialog_token = 1;
    p2pcore_add_public_action_hdr(b, P2P_INVITATION_REQ, peer->dialog_token);

    // Remembers where the element's length goes. The attributes up to p2pcore_ie_end belong to
    // this element; that call fills the length in.
    size_t length_pos = p2pcore_ie_start(b);
    // Only re-invoking a stored group needs time for setting it up, so only then are the
    // configured timeouts sent. A group this device already runs as GO gets zeros.
    if (engine->inv_role != P2P_INVITE_ROLE_ACTIVE_GO && engine->inv_persistent)
        p2pcore_add_config_timeout(b, engine->go_timeout, engine->client_timeout);
    else
        p2pcore_add_config_timeout(b, 0, 0);
    p2pcore_add_invitation_flags(b, engine->inv_persistent ? INVITATION_FLAG_PERSISTENT : 0);
    // Left out only when this device joins as client and p2pcore_invite noted that it has no
    // channel wish.
    if (engine->inv_role != P2P_INVITE_ROLE_CLIENT || !(peer->flags & P2P_DEV_NO_PREF_CHAN))
        p2pcore_add_oper_channel(b, cfg->country, engine->op_reg_class, engine->op_channel);
    if (engine->inv_bssid_set) p2pcore_add_group_bssid(b, engine->inv_bssid);
    p2pcore_add_channel_list(b, cfg->country, &engine->channels);
    // The Group ID needs the owner's device address. Without one from the caller it is the peer
    // when this device is the client, and this device in both GO roles.
    const uint8_t* group_owner = go_dev_addr;
    if (!group_owner)
        group_owner = engine->inv_role == P2P_INVITE_ROLE_CLIENT ? peer->info.p2p_device_addr
                                                                 : cfg->dev_addr;
    p2pcore_add_group_id(b, group_owner, engine->inv_ssid, engine->inv_ssid_len);
    p2pcore_add_device_info(b, engine, peer);
    if (p2pcore_ie_end(b, length_pos) < 0) return nullptr;

    // These are elements in their own right and have to follow the closed P2P element, or its
    // length would take them in.
    p2pcore_add_own_pref_chan(b, engine);
    p2pcore_buf_add_vendor_elems(b, vendor);
    if (dev_pw_id >= 0 && p2pcore_build_wps_ie(engine, b, dev_pw_id, 0) < 0) return nullptr;
    return buffer.release();
}

// Status 7 to a persistent re-invocation as GO: the request goes once more with a social
// channel as the operating channel. true when it went.
bool retry_on_social_channel(P2pEngine* engine, P2pPeer* peer) {
    // p2pcore_invite grants this only for a persistent group re-invoked as GO with no forced
    // frequency.
    if (!(engine->inv_channel_retry & P2P_INV_CHANNEL_RETRY_ALLOWED)) return false;
    uint8_t op_class;
    uint8_t channel;
    if (p2pcore_random_social(&engine->cfg->channels, &op_class, &channel) < 0) return false;
    // Cleared before the resend, so a second status 7 is reported to the caller and cannot start a
    // loop.
    engine->inv_channel_retry &= uint8_t(~P2P_INV_CHANNEL_RETRY_ALLOWED);
    // The exchange on the peer's channel and any listen have to end before the new request is
    // sent.
    p2pcore_action_done(engine);
    if (engine->cfg->stop_listen) engine->cfg->stop_listen(engine->cfg->cb_ctx);
    // Set before the resend because build_request reads them for the Operating Channel attribute.
    engine->op_reg_class = op_class;
    engine->op_channel = channel;
    p2pcore_set_state(engine, P2P_INVITE);
    p2pcore_debug(engine, "Resend Invitation Request setting op_class %u channel %u as operating channel",
                  op_class, channel);
    engine->inv_channel_retry |= P2P_INV_CHANNEL_RETRY_DONE;
    // Uses the address and password ID kept from the original call, so the second request differs
    // in channel and dialog token but not in its target group.
    p2pcore_invite_req_send(engine, peer, engine->invite_go_dev_addr, engine->invite_dev_pw_id);
    return true;
}

} // namespace

// Checks the input and picks the channel first, then stops a running find, fills the inv_ fields
// and sends. These fields stay in the engine because resends build their frames from them.
int p2pcore_invite(P2pEngine* engine, const uint8_t* peer_addr, int role, const uint8_t* bssid,
                   const uint8_t* ssid, size_t ssid_len, unsigned int force_freq,
                   const uint8_t* go_dev_addr, int persistent_group, unsigned int pref_freq,
                   int dev_pw_id) {
    p2pcore_debug(engine, "Request to invite peer " MAC_FMT " role=%d persistent=%d force_freq=%u",
                  MAC_ARGS(peer_addr), role, persistent_group, force_freq);
    // The length limit also guards the copy into inv_ssid further down. A null SSID is accepted
    // only with length 0.
    if (ssid_len > P2P_SSID_MAX || (ssid_len && !ssid)) return -1;
    if (bssid) p2pcore_debug(engine, "Invitation for BSSID " MAC_FMT, MAC_ARGS(bssid));
    if (go_dev_addr) {
        p2pcore_debug(engine, "Invitation for GO Device Address " MAC_FMT, MAC_ARGS(go_dev_addr));
        // Copied because a resend reads it long after this call, when the caller's bytes may be
        // gone. The pointer is either this buffer or nullptr for none.
        memcpy(engine->invite_go_dev_addr_buf, go_dev_addr, 6);
        engine->invite_go_dev_addr = engine->invite_go_dev_addr_buf;
    } else {
        engine->invite_go_dev_addr = nullptr;
    }
    if (dev_pw_id >= 0) p2pcore_debug(engine, "Invitation to use Device Password ID %d", dev_pw_id);
    engine->invite_dev_pw_id = dev_pw_id < 0 ? -1 : dev_pw_id;

    // A retry would replace the channel with a social one, which a forced frequency rules out. A
    // preferred frequency does not: role GO, persistent, force_freq 0 and pref_freq 2412 still
    // allows it.
    engine->inv_channel_retry =
        persistent_group && role == P2P_INVITE_ROLE_GO && !force_freq ? P2P_INV_CHANNEL_RETRY_ALLOWED : 0;

    P2pPeer* peer = p2pcore_peer_find(engine, peer_addr);
    // Without a known frequency there is no channel to send the request on.
    if (!peer || peer_freq(peer) <= 0) {
        p2pcore_debug(engine, "Cannot invite unknown P2P Device " MAC_FMT, MAC_ARGS(peer_addr));
        return -1;
    }
    // Both GO roles pass 1, which leaves the no-GO frequencies out of the prepared list; the
    // client role passes 0. A frequency that is not allowed ends the invitation here, before a
    // running find is disturbed.
    if (p2pcore_prepare_channel(engine, peer, force_freq, pref_freq,
                                role != P2P_INVITE_ROLE_CLIENT) < 0)
        return -1;
    // Read by build_request. The flag stays on the peer between invitations, so the other branch
    // has to clear what an earlier one set.
    if (persistent_group && role == P2P_INVITE_ROLE_CLIENT && !force_freq && !pref_freq)
        peer->flags |= P2P_DEV_NO_PREF_CHAN;
    else
        peer->flags &= ~P2P_DEV_NO_PREF_CHAN;
    if ((peer->flags & P2P_DEV_GROUP_CLIENT_ONLY) &&
        !(peer->info.dev_capab & P2P_DEV_CAPAB_CLIENT_DISCOVERABILITY))
        p2pcore_debug(engine,
                      "Cannot invite a P2P Device " MAC_FMT
                      " that is in a group and is not discoverable",
                      MAC_ARGS(peer_addr));

    // Counts the requests of this invitation only; p2pcore_invite_req_send adds one for each
    // request it sends.
    peer->invitation_reqs = 0;
    if (engine->state != P2P_IDLE) p2pcore_stop_find(engine);
    engine->inv_role = role;
    engine->inv_bssid_set = bssid != nullptr;
    if (bssid) memcpy(engine->inv_bssid, bssid, 6);
    // With length 0 the old bytes stay, but inv_ssid_len keeps them from being used.
    if (ssid_len) memcpy(engine->inv_ssid, ssid, ssid_len);
    engine->inv_ssid_len = ssid_len;
    engine->inv_persistent = persistent_group;
    return p2pcore_invite_req_send(engine, peer, engine->invite_go_dev_addr,
                                   engine->invite_dev_pw_id);
}

// Serves the first request and the resends. The frame is built before the state changes, so a
// failed build leaves the engine's state and invite_peer as they were.
int p2pcore_invite_req_send(P2pEngine* engine, P2pPeer* peer, const uint8_t* go_dev_addr,
                            int dev_pw_id) {
    const uint8_t* peer_addr = peer->info.p2p_device_addr;
    int freq = peer_freq(peer);
    if (freq <= 0) {
        p2pcore_debug(engine,
                      "No Listen/Operating frequency known for the peer " MAC_FMT
                      " to send Invitation Request",
                      MAC_ARGS(peer_addr));
        return -1;
    }
    ByteBufferPtr request(build_request(engine, peer, go_dev_addr, dev_pw_id));
    if (!request) return -1;

    if (engine->state != P2P_IDLE) p2pcore_stop_listen_for_freq(engine, freq);
    p2pcore_debug(engine, "Sending Invitation Request");
    p2pcore_set_state(engine, P2P_INVITE);
    // Set before the send, so that the TX status finds its handler and an answer can be matched to
    // invite_peer.
    engine->pending_action_state = P2P_PENDING_INVITATION_REQUEST;
    engine->invite_peer = peer;
    peer->invitation_reqs++;
    if (p2pcore_send_action(engine, unsigned(freq), peer_addr, engine->cfg->dev_addr, peer_addr,
                            request->data, request->used, INVITE_REQ_WAIT_MS) < 0) {
        p2pcore_debug(engine, "Failed to send Action frame");
        // The state timeout tries again.
        p2pcore_set_timeout(engine, 0, 0);
    } else {
        // Stays set until an acknowledgement is reported.
        peer->flags |= P2P_DEV_WAIT_INV_REQ_ACK;
    }
    return 0;
}

void p2pcore_invite_req_tx_status(P2pEngine* engine, int success) {
    p2pcore_debug(engine, "Invitation Request TX callback: success=%d", success);
    // An answer may have closed the invitation before this status arrives; going on would put an
    // idle engine back into P2P_INVITE.
    if (!engine->invite_peer) {
        p2pcore_debug(engine, "No pending Invite");
        return;
    }
    if (success) engine->invite_peer->flags &= ~P2P_DEV_WAIT_INV_REQ_ACK;
    p2pcore_set_state(engine, P2P_INVITE);
    // An acknowledged request gets five times the wait, as the peer now has to prepare its answer;
    // one that was not acknowledged is due again sooner.
    p2pcore_set_timeout(engine, 0, success ? 500000 : 100000);
}

void p2pcore_invite_resp_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* body,
                            size_t length) {
    p2pcore_debug(engine, "Received Invitation Response from " MAC_FMT, MAC_ARGS(src));
    // Only the answer to the request now out counts. Anything else (from another device, a
    // late answer to an earlier request) leaves the invitation, and the wait for its answer on
    // the peer's channel, as they are.
    P2pPeer* peer = p2pcore_peer_find(engine, src);
    if (!peer) {
        p2pcore_debug(engine, "Ignore Invitation Response from unknown peer " MAC_FMT, MAC_ARGS(src));
        return;
    }
    if (peer != engine->invite_peer) {
        p2pcore_debug(engine, "Ignore unexpected Invitation Response from peer " MAC_FMT,
                      MAC_ARGS(src));
        return;
    }
    // Comes before the token check, which reads the first byte.
    if (length == 0) return;
    // Compared with the token of the latest request: after a resend with token 6, an answer
    // carrying 5 is dropped.
    if (body[0] != peer->dialog_token) {
        p2pcore_debug(engine, "Unexpected Dialog Token %u (expected %u)", body[0],
                      peer->dialog_token);
        return;
    }
    P2pParsedFrame frame;
    const P2pMessage& msg = frame.msg;
    if (!invite::parse(frame, body, length)) {
        // The sent frame's exchange ends here, but invite_peer and the state are not reset as they
        // are after a usable answer.
        p2pcore_action_done(engine);
        return;
    }
    if (!msg.status) {
        p2pcore_debug(engine, "Mandatory Status attribute missing in Invitation Response from " MAC_FMT,
                      MAC_ARGS(src));
        p2pcore_action_done(engine);
        return;
    }
    uint8_t status = *msg.status;
    // Has to come before the retry permission is cleared below. When the request goes out again,
    // the caller hears nothing of this first status 7.
    if (status == invite::SC_NO_COMMON_CHANNELS && retry_on_social_channel(engine, peer)) return;

    p2pcore_action_done(engine);
    // Also covers a status 7 for which no social channel was available: the answer is now final.
    engine->inv_channel_retry &= uint8_t(~P2P_INV_CHANNEL_RETRY_ALLOWED);
    P2pChannels channels;
    if (msg.channel_list) {
        if (p2pcore_peer_channels_check(engine, &engine->channels, peer, msg.channel_list,
                                        msg.channel_list_len) < 0) {
            p2pcore_debug(engine, "No common channels found");
            return;
        }
        // What the caller gets is the overlap of the channels prepared for this invitation and the
        // peer's.
        p2pcore_channels_intersect(&engine->channels, &peer->channels, &channels);
    } else {
        // Without a list from the peer, the prepared channels are passed on uncut. A refusal may
        // well lack the list, so only a success without it is logged.
        channels = engine->channels;
        if (status == invite::SC_SUCCESS)
            p2pcore_debug(engine, "Mandatory Channel List attribute missing in Invitation Response from " MAC_FMT,
                          MAC_ARGS(src));
    }

    const P2pEngineConfig* cfg = engine->cfg;
    if (cfg->invitation_result) {
        // Runs first because the callback's arguments below read the engine's operating class and
        // channel.
        if (engine->inv_role == P2P_INVITE_ROLE_CLIENT) p2pcore_check_pref_chan(engine, 0, peer, &msg);
        const uint8_t* op = msg.operating_channel;
        // The attribute starts with a three-byte country string, so byte 3 is the operating class
        // and byte 4 the channel. The channels are a local variable and last only for the call.
        cfg->invitation_result(cfg->cb_ctx, status, msg.group_bssid, &channels, src,
                               freq_or_zero(engine->op_reg_class, engine->op_channel),
                               op ? freq_or_zero(op[3], op[4]) : 0);
    }
    // The callback has already run, so it saw the engine still in P2P_INVITE.
    p2pcore_clear_timeout(engine);
    p2pcore_set_state(engine, P2P_IDLE);
    // From here on, a late TX status or a repeated response finds no matching peer and is ignored.
    engine->invite_peer = nullptr;
}

// A pending kind without a case here has its TX status dropped silently, so a new kind of
// invitation or discoverability frame needs its own line.
void p2pcore_invite_tx_status(P2pEngine* engine, int pending_kind, int success) {
    switch (pending_kind) {
    case P2P_PENDING_INVITATION_REQUEST: p2pcore_invite_req_tx_status(engine, success); break;
    case P2P_PENDING_INVITATION_RESPONSE: p2pcore_invite_resp_tx_status(engine, success); break;
    case P2P_PENDING_DEV_DISC_REQUEST: p2pcore_dev_disc_req_tx_status(engine, success); break;
    case P2P_PENDING_DEV_DISC_RESPONSE: p2pcore_dev_disc_resp_tx_status(engine, success); break;
    case P2P_PENDING_GO_DISC_REQUEST: p2pcore_go_disc_req_tx_status(engine, success); break;
    default: break;
    }
}

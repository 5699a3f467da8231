// The outcome of a GO Negotiation: its failure, its completion with the group parameters for
// the glue, and the end of the group's formation that the glue reports back.
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/p2p/p2p_connect_start.h"
#include "wifi/p2p/p2p_engine_notices.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_engine_timeouts.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_state.h"

#include <cstring>

namespace {

// The one go_state value that makes this device the group owner. p2pcore_go_complete treats any
// other value as the peer being the owner.
constexpr int GO_STATE_LOCAL = 1;

// The callback is optional. The record lives on the caller's stack, so the glue must copy what it
// wants to keep before it returns.
void report(P2pEngine* engine, P2pGroupParams* params) {
    if (engine->cfg->go_neg_completed)
        engine->cfg->go_neg_completed(engine->cfg->cb_ctx, params);
}

// Gives the values of P2pGroupPersistence: 0 for none, 1 for persistent, 2 for persistent with
// reconnect. The reconnect flag counts only together with the group flag; alone it still gives 0.
int persistent_mode(const P2pPeer* peer) {
    if (!(peer->flags & P2P_DEV_PREFER_PERSISTENT_GROUP)) return 0;
    return (peer->flags & P2P_DEV_PREFER_PERSISTENT_RECONN) ? 2 : 1;
}

// The common frequencies into the record: the prepared channels with the peer's, as GO
// without the frequencies this device may not own a group on.
void common_freqs(P2pEngine* engine, const P2pPeer* peer, bool go, P2pGroupParams* params) {
    p2pcore_channels_dump(engine, "own channels", &engine->channels);
    p2pcore_channels_dump(engine, "peer channels", &peer->channels);
    P2pChannels intersection{};
    p2pcore_channels_intersect(&engine->channels, &peer->channels, &intersection);
    // As client the peer picks the channel, so the no-GO list does not apply and the plain
    // intersection goes out.
    if (go) {
        p2pcore_channels_remove_freqs(&intersection, &engine->no_go_freq);
        p2pcore_channels_dump(engine, "intersection after no-GO removal", &intersection);
    }
    p2pcore_channels_to_freqs(&intersection, params->freq_list, P2P_GROUP_FREQ_LIST_SIZE);
}

// Forgets the negotiation after its formation ended.
void formation_ended(P2pEngine* engine) {
    // Without a peer, a second end-of-formation notification finds nothing pending and is ignored.
    engine->go_neg_peer = nullptr;
    p2pcore_clear_timeout(engine);
    p2pcore_set_state(engine, P2P_IDLE);
}

} // namespace

void p2pcore_go_neg_failed(P2pEngine* engine, int status) {
    P2pPeer* peer = engine->go_neg_peer;
    // No negotiation is pending, so there is nothing to report. The pointer is cleared further
    // down, which keeps a repeated call from reporting the same failure twice.
    if (!peer) return;
    p2pcore_cancel_timeouts(engine, p2pcore_go_neg_wait_timeout);
    // A running search keeps its state and its timeout; a failed negotiation must not stop it.
    if (engine->state != P2P_SEARCH) {
        p2pcore_clear_timeout(engine);
        p2pcore_set_state(engine, P2P_IDLE);
    }
    peer->wps_method = P2pWpsMethod::NotReady;
    peer->oob_pw_id = 0;
    peer->flags &= ~P2P_DEV_PEER_WAITING_RESPONSE;
    // The peer record outlives the negotiation, so the freed pointer is cleared at once to keep a
    // later free from hitting it again.
    bytebuf_free(peer->go_neg_conf);
    peer->go_neg_conf = nullptr;
    engine->go_neg_peer = nullptr;

    // The engine is already settled when the report goes out, so the callback sees no negotiation
    // in progress. Fields not set here stay zero.
    P2pGroupParams params{};
    params.status = status;
    memcpy(params.peer_device_addr, peer->info.p2p_device_addr, 6);
    memcpy(params.peer_interface_addr, peer->intended_addr, 6);
    report(engine, &params);
}

void p2pcore_go_complete(P2pEngine* engine, P2pPeer* peer) {
    bool go = peer->go_state == GO_STATE_LOCAL;
    p2pcore_debug(engine, "GO Negotiation with " MAC_FMT " completed (%s will be GO)",
                  MAC_ARGS(peer->info.p2p_device_addr), go ? "local end" : "peer");
    P2pGroupParams params{};
    params.role_go = go;
    memcpy(params.peer_device_addr, peer->info.p2p_device_addr, 6);
    memcpy(params.peer_interface_addr, peer->intended_addr, 6);
    params.wps_method = int(peer->wps_method);
    params.persistent = persistent_mode(peer);
    if (go) {
        // The owner sets the channel: as GO the frequency comes from this device's own operating
        // class and channel, as client from the peer's.
        params.freq = p2pcore_chan_to_freq(engine->op_reg_class, engine->op_channel);
        if (p2pcore_group_credentials(engine, &params) < 0) {
            // A group owner without a passphrase would start a group no client can join.
            p2pcore_debug(engine, "No passphrase for the group - GO Negotiation failed");
            // p2pcore_go_neg_failed takes its peer from the engine, so it has to be set first or
            // the failure might go unreported.
            engine->go_neg_peer = peer;
            p2pcore_go_neg_failed(engine, -1);
            return;
        }
    } else {
        params.freq = peer->oper_freq;
        if (engine->ssid_len) {
            // The copy is cut to the room in the record, and ssid_len tells the length really
            // copied.
            size_t length = engine->ssid_len > sizeof params.ssid ? sizeof params.ssid
                                                                  : engine->ssid_len;
            memcpy(params.ssid, engine->ssid, length);
            params.ssid_len = unsigned(length);
        }
    }
    common_freqs(engine, peer, go, &params);
    // The time to allow is the one the other side asked for: the client's when this device is GO,
    // the GO's otherwise.
    params.peer_config_timeout = go ? peer->client_timeout : peer->go_timeout;

    p2pcore_clear_timeout(engine);
    engine->ssid_set = 0;
    peer->go_neg_req_sent = 0;
    // Already copied into params above; resetting it earlier would hand the glue NotReady.
    peer->wps_method = P2pWpsMethod::NotReady;
    peer->oob_pw_id = 0;
    bytebuf_free(peer->go_neg_conf);
    peer->go_neg_conf = nullptr;

    // The state changes before the report, so the callback runs with provisioning under way.
    // go_neg_peer is not cleared here, because the two functions below need it to end the
    // formation.
    p2pcore_set_state(engine, P2P_PROVISIONING);
    report(engine, &params);
    // Wiped after the callback has read it, so that the passphrase does not linger on the stack.
    os_wipe(params.passphrase, sizeof params.passphrase);
}

void p2pcore_group_formation_failed(P2pEngine* engine) {
    if (!engine->go_neg_peer) {
        p2pcore_debug(engine,
                      "No pending Group Formation - ignore group formation failure notification");
        return;
    }
    p2pcore_debug(engine, "Group Formation failed with " MAC_FMT,
                  MAC_ARGS(engine->go_neg_peer->intended_addr));
    formation_ended(engine);
}

void p2pcore_wps_success(P2pEngine* engine, const uint8_t* peer_iface_addr) {
    P2pPeer* peer = engine->go_neg_peer;
    if (!peer) {
        p2pcore_debug(engine,
                      "No pending Group Formation - ignore WPS registration success notification");
        return;
    }
    // Registration may succeed for a station other than the negotiated peer. Only the interface
    // address the peer announced in the negotiation ends the formation; another one leaves state
    // and timeout alone.
    if (memcmp(peer_iface_addr, peer->intended_addr, 6) != 0) {
        p2pcore_debug(engine,
                      "Ignore WPS registration success notification for " MAC_FMT
                      " (GO Negotiation peer " MAC_FMT ")",
                      MAC_ARGS(peer_iface_addr), MAC_ARGS(peer->info.p2p_device_addr));
        return;
    }
    p2pcore_debug(engine, "Group Formation completed successfully with " MAC_FMT,
                  MAC_ARGS(peer_iface_addr));
    formation_ended(engine);
}

// The start of a connection: a GO Negotiation this device starts with a peer, one it
// authorizes for the peer to start, and the timeouts that start a negotiation or an
// invitation once the awaited peer shows up or give up waiting for it.
#include "wifi/p2p/p2p_connect_start.h"

#include "wifi/helpers/text/hex_text.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_engine_timeouts.h"
#include "wifi/p2p/p2p_go_neg.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_state.h"

#include <cstdlib>
#include <cstring>

namespace {

// Takes a peer from a request to a running negotiation. Connect checks the peer, has the channel
// prepared, stores the values both sides will negotiate with in the engine and peer records, and
// then sends the GO Negotiation Request or leaves it for the end of a running scan. Authorize
// stores the same values but sends nothing. The three timeout handlers work from those records
// later, and two of them return at once when the engine no longer names an awaited peer.
constexpr int GO_INTENT_ALWAYS_GO = 15;

// The SSID of a group to re-form, kept for the next group: 0, or -1 when it cannot be one.
int keep_ssid(P2pEngine* engine, const uint8_t* ssid, size_t length) {
    // Cleared before any check, so a null or overlong SSID also leaves the flag at 0 and an SSID
    // kept for an earlier group is not reused. The old bytes and length may stay behind; only the
    // flag says whether they count.
    engine->ssid_set = 0;
    if (!ssid) return 0;
    if (length > sizeof engine->ssid) return -1;
    memcpy(engine->ssid, ssid, length);
    engine->ssid_len = length;
    engine->ssid_set = 1;
    return 0;
}

// Resets the counters of an earlier negotiation and stores this device's side of the new one. A
// null interface address leaves the engine's previous one in place.
void keep_own_values(P2pEngine* engine, P2pPeer* peer, int go_intent,
                     const uint8_t* own_interface_addr, int persistent_group) {
    peer->go_neg_req_sent = 0;
    peer->go_state = 0;
    p2pcore_peer_set_persistent(peer, persistent_group);
    engine->go_intent = uint8_t(go_intent);
    if (own_interface_addr) memcpy(engine->intended_addr, own_interface_addr, 6);
}

// The awaited peer showed up: the pending Listen is dropped before the frame goes out.
void leave_listen(P2pEngine* engine, const char* for_what) {
    if (engine->pending_listen_freq) {
        p2pcore_debug(engine, "Clear pending_listen_freq for %s", for_what);
        engine->pending_listen_freq = 0;
    }
    // The callback is optional, so a glue without one only loses the pending Listen above.
    if (engine->cfg->stop_listen) engine->cfg->stop_listen(engine->cfg->cb_ctx);
}

// The checks connect and authorize share after the peer's: the SSID's length and the
// channel preparation. 0, or -1.
int prepare(P2pEngine* engine, P2pPeer* peer, int go_intent, unsigned int force_freq,
            unsigned int pref_freq, const uint8_t* force_ssid, size_t force_ssid_len) {
    // Checked before the channel is prepared, so an overlong SSID fails without changing the
    // engine; a 33 byte SSID ends here.
    if (force_ssid && force_ssid_len > sizeof engine->ssid) return -1;
    // The last argument is true only for intent 15, where this device insists on being GO; intent
    // 14 still leaves the role open.
    return p2pcore_prepare_channel(engine, peer, force_freq, pref_freq,
                                   go_intent == GO_INTENT_ALWAYS_GO);
}

} // namespace

int p2pcore_connect(P2pEngine* engine, const uint8_t* peer_addr, int wps_method, int go_intent,
                    const uint8_t* own_interface_addr, unsigned int force_freq,
                    int persistent_group, const uint8_t* force_ssid, size_t force_ssid_len,
                    int pd_before_go_neg, unsigned int pref_freq, uint16_t oob_pw_id) {
    // The all-zero address only serves the log line. The caller's own pointer, null or not, is
    // what gets stored later.
    static const uint8_t none[6] = {};
    const uint8_t* own = own_interface_addr ? own_interface_addr : none;
    p2pcore_debug(engine,
                  "Request to start group negotiation - peer=" MAC_FMT "  GO Intent=%d  Intended "
                  "Interface Address=" MAC_FMT " wps_method=%d persistent_group=%d "
                  "pd_before_go_neg=%d oob_pw_id=%u",
                  MAC_ARGS(peer_addr), go_intent, MAC_ARGS(own), wps_method, persistent_group,
                  pd_before_go_neg, oob_pw_id);
    P2pPeer* peer = p2pcore_peer_find(engine, peer_addr);
    if (!peer || (peer->flags & P2P_DEV_PROBE_REQ_ONLY)) {
        p2pcore_debug(engine, "Cannot connect to unknown P2P Device " MAC_FMT,
                      MAC_ARGS(peer_addr));
        return -1;
    }
    if (prepare(engine, peer, go_intent, force_freq, pref_freq, force_ssid, force_ssid_len) < 0)
        return -1;
    // A client inside another group can be reached only through that group, so it must support
    // being discovered there and the group's operating frequency must be known.
    if (peer->flags & P2P_DEV_GROUP_CLIENT_ONLY) {
        if (!(peer->info.dev_capab & P2P_DEV_CAPAB_CLIENT_DISCOVERABILITY)) {
            p2pcore_debug(engine,
                          "Cannot connect to P2P Device " MAC_FMT
                          " that is in a group and is not discoverable",
                          MAC_ARGS(peer_addr));
            return -1;
        }
        if (peer->oper_freq <= 0) {
            p2pcore_debug(engine,
                          "Cannot connect to P2P Device " MAC_FMT " with incomplete information",
                          MAC_ARGS(peer_addr));
            return -1;
        }
    }
    // The result can be ignored because prepare has already refused an overlong SSID. The call is
    // made for a null SSID too, as that clears the one kept before.
    keep_ssid(engine, force_ssid, force_ssid_len);

    // Drops what an earlier attempt left on the peer. The Provision Discovery flag goes as well,
    // so it is set below only if this request asks for it.
    peer->flags &= ~(P2P_DEV_NOT_YET_READY | P2P_DEV_USER_REJECTED | P2P_DEV_WAIT_GO_NEG_RESPONSE |
                     P2P_DEV_WAIT_GO_NEG_CONFIRM | P2P_DEV_PD_BEFORE_GO_NEG);
    if (pd_before_go_neg) {
        peer->flags |= P2P_DEV_PD_BEFORE_GO_NEG;
    } else {
        // Each new negotiation gets the next token, and 0 is skipped: 254 becomes 255, and the
        // next step wraps to 0 and is stored as 1. With Provision Discovery first, token and
        // tie-breaker stay untouched.
        peer->dialog_token++;
        if (peer->dialog_token == 0) peer->dialog_token = 1;
        // The tie-breaker bit decides between equal GO intents; toggling it for the next request
        // keeps one side from winning every tie.
        peer->tie_breaker = engine->next_tie_breaker;
        engine->next_tie_breaker = !engine->next_tie_breaker;
    }
    peer->connect_reqs = 0;
    keep_own_values(engine, peer, go_intent, own_interface_addr, persistent_group);

    if (engine->state != P2P_IDLE) p2pcore_stop_find(engine);
    // A frame still queued for the scan's end belongs to earlier work and would otherwise go out
    // ahead of this request. The engine owns the buffer, so it is freed here.
    if (engine->after_scan_tx) {
        p2pcore_debug(engine,
                      "Dropped previous pending Action frame TX that was waiting for p2p_scan "
                      "completion");
        free(engine->after_scan_tx);
        engine->after_scan_tx = nullptr;
    }
    // Stored before the scan check, because a delayed connect finds its method and password id in
    // the peer record.
    peer->status = 0;
    peer->wps_method = P2pWpsMethod(wps_method);
    peer->oob_pw_id = oob_pw_id;

    // Returns 0 although nothing has been sent yet. The address is copied, so the caller's buffer
    // need not outlive the call.
    if (engine->p2p_scan_running) {
        p2pcore_debug(engine, "p2p_scan running - delay connect send");
        engine->start_after_scan = P2P_AFTER_SCAN_CONNECT;
        memcpy(engine->after_scan_peer, peer_addr, 6);
        return 0;
    }
    engine->start_after_scan = P2P_AFTER_SCAN_NOTHING;
    return p2pcore_go_neg_req_send(engine, peer);
}

// Differs from connect in that it accepts a peer known only from Probe Requests, advances no
// dialog token and leaves a running find alone, since the peer is the one to start.
int p2pcore_authorize(P2pEngine* engine, const uint8_t* peer_addr, int wps_method, int go_intent,
                      const uint8_t* own_interface_addr, unsigned int force_freq,
                      int persistent_group, const uint8_t* force_ssid, size_t force_ssid_len,
                      unsigned int pref_freq, uint16_t oob_pw_id) {
    static const uint8_t none[6] = {};
    const uint8_t* own = own_interface_addr ? own_interface_addr : none;
    p2pcore_debug(engine,
                  "Request to authorize group negotiation - peer=" MAC_FMT "  GO Intent=%d  "
                  "Intended Interface Address=" MAC_FMT " wps_method=%d  persistent_group=%d "
                  "oob_pw_id=%u",
                  MAC_ARGS(peer_addr), go_intent, MAC_ARGS(own), wps_method, persistent_group,
                  oob_pw_id);
    P2pPeer* peer = p2pcore_peer_find(engine, peer_addr);
    if (!peer) {
        p2pcore_debug(engine, "Cannot authorize unknown P2P Device " MAC_FMT,
                      MAC_ARGS(peer_addr));
        return -1;
    }
    if (prepare(engine, peer, go_intent, force_freq, pref_freq, force_ssid, force_ssid_len) < 0)
        return -1;
    keep_ssid(engine, force_ssid, force_ssid_len);
    peer->flags &= ~(P2P_DEV_NOT_YET_READY | P2P_DEV_USER_REJECTED);
    keep_own_values(engine, peer, go_intent, own_interface_addr, persistent_group);
    peer->wps_method = P2pWpsMethod(wps_method);
    peer->oob_pw_id = oob_pw_id;
    peer->status = 0;
    return 0;
}

void p2pcore_go_neg_start(void* context, void*) {
    auto* engine = static_cast<P2pEngine*>(context);
    P2pPeer* peer = engine->go_neg_peer;
    if (!peer) return;
    leave_listen(engine, "p2p_go_neg_start");
    peer->status = 0;
    // Arms the state timeout at 500 ms before the send, so a timeout the sender sets itself comes
    // after this one.
    p2pcore_set_timeout(engine, 0, 500000);
    p2pcore_go_neg_req_send(engine, peer);
}

void p2pcore_invite_start(void* context, void*) {
    auto* engine = static_cast<P2pEngine*>(context);
    P2pPeer* peer = engine->invite_peer;
    if (!peer) return;
    leave_listen(engine, "p2p_invite_start");
    // The sender is a hook in the engine; while it is null, the handler only ends the Listen.
    if (engine->invite_req_send)
        engine->invite_req_send(engine, peer, engine->invite_go_dev_addr,
                                engine->invite_dev_pw_id);
}

void p2pcore_go_neg_wait_timeout(void* context, void*) {
    auto* engine = static_cast<P2pEngine*>(context);
    p2pcore_debug(engine, "Timeout on waiting peer to become ready for GO Negotiation");
    p2pcore_go_neg_failed(engine, -1);
}

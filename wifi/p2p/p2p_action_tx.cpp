// The Action frames the engine sends: straight to the driver, or held back (one frame) while
// a P2P scan runs; and the TX status of a frame, handed to the exchange that sent it by the
// pending kind.
#include "wifi/helpers/text/hex_text.h"
#include "wifi/p2p/p2p_connect_start.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_prov_disc.h"
#include "wifi/p2p/p2p_state.h"
#include "wifi/p2p/p2ps_provision.h"

#include <cstdlib>
#include <cstring>

namespace {

// Passes outgoing Action frames to the driver callback and moves the engine on when their
// transmission result comes back. A sender records in pending_action_state which exchange its
// frame belongs to; the status entry point takes that kind, clears it and calls the matching
// handler, which sets the next state, timer or resend. Most handlers need only success or not, but
// the GO Negotiation Request and Confirm ones tell a missing acknowledgement from a frame that
// failed to go out. While a scan runs, a frame waits in a single slot, so a newer one replaces it.
constexpr int TX_SUCCESS = 0;
constexpr int TX_NO_ACK = 1;
constexpr int TX_FAILED = 2;

constexpr unsigned int GO_NEG_CONF_MAX_RESENDS = 2;
constexpr int32_t P2PS_STATUS_DEFERRED = 12;
constexpr int P2P_STATUS_INFO_UNAVAILABLE = 1;

const uint8_t NO_ADDR[6] = {};

void continue_find_unless_idle(P2pEngine* engine) {
    if (engine->state != P2P_IDLE) p2pcore_continue_find(engine);
}

void go_neg_req_tx(P2pEngine* engine, int result) {
    int success = result == TX_SUCCESS;
    p2pcore_debug(engine, "GO Negotiation Request TX callback: success=%d", success);
    P2pPeer* peer = engine->go_neg_peer;
    if (!peer) {
        p2pcore_debug(engine, "No pending GO Negotiation");
        return;
    }
    // The user turned this peer down while the request was out, so its acknowledgement ends the
    // negotiation, with no wait for a Response.
    if (success && (peer->flags & P2P_DEV_USER_REJECTED)) {
        p2pcore_set_state(engine, P2P_IDLE);
        return;
    }
    if (result == TX_NO_ACK) {
        // Takes the unacknowledged request back out of the count, which must not fall below zero.
        // A result of TX_FAILED does not reduce it.
        if (peer->go_neg_req_sent > 0) peer->go_neg_req_sent--;
        if ((peer->info.dev_capab & P2P_DEV_CAPAB_CLIENT_DISCOVERABILITY) &&
            !mac_is_zero(peer->member_in_go_dev)) {
            p2pcore_debug(engine,
                          "Peer " MAC_FMT
                          " did not acknowledge request - try to use device discoverability "
                          "through its GO",
                          MAC_ARGS(peer->info.p2p_device_addr));
            // The running exchange is closed before the discoverability request starts a new one
            // through the GO. The return skips the CONNECT state and its timer, which belong to a
            // direct retry.
            p2pcore_action_done(engine);
            if (engine->dev_disc_req_send) engine->dev_disc_req_send(engine, peer);
            return;
        }
    }
    p2pcore_set_state(engine, P2P_CONNECT);
    if (success) {
        // An acknowledged request gets 500 ms for the Response to arrive.
        p2pcore_set_timeout(engine, 0, 500000);
    } else if (peer->flags & P2P_DEV_PEER_WAITING_RESPONSE) {
        uint32_t r = 0;
        if (os_random_fill(reinterpret_cast<uint8_t*>(&r), sizeof r) < 0) r = 0;
        // Spreads the retry over 100 to 199 ms in 1 ms steps: r = 257 leaves 57 and gives 157000
        // microseconds. If no random bytes are available, r is 0 and the wait is 100 ms.
        p2pcore_set_timeout(engine, 0, 100000 + (r % 100) * 1000);
    } else {
        p2pcore_set_timeout(engine, 0, 100000);
    }
}

void go_neg_resp_tx(P2pEngine* engine, int success) {
    p2pcore_debug(engine, "GO Negotiation Response TX callback: success=%d", success);
    // With the negotiation already over and provisioning under way, a late status must not pull
    // the state back to CONNECT.
    if (!engine->go_neg_peer && engine->state == P2P_PROVISIONING) {
        p2pcore_debug(engine, "Ignore TX callback event - GO Negotiation is not running anymore");
        return;
    }
    // The wait for the Confirm is the same with or without an acknowledgement; success is only
    // logged.
    p2pcore_set_state(engine, P2P_CONNECT);
    p2pcore_set_timeout(engine, 0, 500000);
}

void go_neg_resp_failure_tx(P2pEngine* engine, const uint8_t* dst, int success) {
    p2pcore_debug(engine, "GO Negotiation Response (failure) TX callback: success=%d", success);
    // A nonzero status on the current negotiation peer ends the whole negotiation, whether or not
    // the failure Response was acknowledged.
    if (engine->go_neg_peer && engine->go_neg_peer->status != 0) {
        p2pcore_go_neg_failed(engine, engine->go_neg_peer->status);
        return;
    }
    if (success) {
        P2pPeer* peer = dst ? p2pcore_peer_find(engine, dst) : nullptr;
        // The peer now knows that this side lacked information, so it is marked as waiting;
        // go_neg_req_tx reads the flag to choose a randomised retry delay.
        if (peer && peer->status == P2P_STATUS_INFO_UNAVAILABLE)
            peer->flags |= P2P_DEV_PEER_WAITING_RESPONSE;
    }
    if (engine->state == P2P_SEARCH || engine->state == P2P_SD_DURING_FIND)
        p2pcore_continue_find(engine);
}

void go_neg_conf_tx(P2pEngine* engine, int result) {
    p2pcore_debug(engine, "GO Negotiation Confirm TX callback: result=%d", result);
    if (result == TX_FAILED) {
        p2pcore_action_done(engine);
        p2pcore_go_neg_failed(engine, -1);
        return;
    }
    P2pPeer* peer = engine->go_neg_peer;
    if (result == TX_NO_ACK) {
        // Counting from 0, resends happen at counts 0 and 1; at 2 the code stops and carries on as
        // if the Confirm had arrived.
        if (peer && peer->go_neg_conf && peer->go_neg_conf_sent < GO_NEG_CONF_MAX_RESENDS) {
            p2pcore_debug(engine, "GO Negotiation Confirm retry %d", peer->go_neg_conf_sent + 1);
            // The status entry point has already cleared the kind, so it is set again before
            // sending; otherwise the resent frame's status would not come back to this handler.
            engine->pending_action_state = P2P_PENDING_GO_NEG_CONFIRM;
            const uint8_t* addr = peer->info.p2p_device_addr;
            if (p2pcore_send_action(engine, unsigned(peer->go_neg_conf_freq), addr,
                                    engine->cfg->dev_addr, addr, peer->go_neg_conf->data,
                                    peer->go_neg_conf->used, 0) == 0) {
                // Counted only once the frame was accepted, which includes being held back for a
                // running scan.
                peer->go_neg_conf_sent++;
                return;
            }
            p2pcore_debug(engine, "Failed to re-send Action frame");
            // No TX status follows a frame that was not sent.
            engine->pending_action_state = P2P_NO_PENDING_ACTION;
        }
        p2pcore_debug(engine,
                      "Assume GO Negotiation Confirm TX was actually received by the peer even "
                      "though Ack was not reported");
    }
    // Reached after an acknowledgement and also after a missing one that was not followed by a
    // resend; both complete the negotiation.
    p2pcore_action_done(engine);
    if (engine->go_neg_peer) p2pcore_go_complete(engine, engine->go_neg_peer);
}

void sd_query_tx(P2pEngine* engine, int success) {
    p2pcore_debug(engine, "Service Discovery Query TX callback: success=%d", success);
    P2pPeer* peer = engine->sd_peer;
    if (!success) {
        if (peer) {
            // An all-zero address means none is recorded yet, so later unacknowledged peers do not
            // overwrite the first.
            if (mac_is_zero(engine->sd_query_no_ack)) {
                memcpy(engine->sd_query_no_ack, peer->info.p2p_device_addr, 6);
                p2pcore_debug(engine, "First SD Query no-ACK in this search iteration: " MAC_FMT,
                              MAC_ARGS(engine->sd_query_no_ack));
            }
            p2pcore_action_done(engine);
            engine->sd_peer = nullptr;
        }
        continue_find_unless_idle(engine);
        return;
    }
    if (!peer) {
        p2pcore_debug(engine, "No SD peer entry known");
        continue_find_unless_idle(engine);
        return;
    }
    if (engine->sd_query_broadcast && peer->sd_pending_bcast_queries > 0) {
        peer->sd_pending_bcast_queries--;
        // Acknowledged broadcast queries count down 2, 1, then -1: the last one skips 0, so a
        // finished peer differs from one whose count is 0.
        if (peer->sd_pending_bcast_queries == 0) peer->sd_pending_bcast_queries = -1;
    }
    p2pcore_set_state(engine, P2P_SD_DURING_FIND);
    p2pcore_set_timeout(engine, 0, 200000);
}

// A P2PS provisioning that this device answered ends with the acknowledgement of the
// follow-on Request: true when it did.
bool p2ps_follow_on_done(P2pEngine* engine) {
    const P2psProvision* p2ps = engine->p2ps_prov;
    // Nothing is completed here if there is no P2PS session, if this device is the seeker (lowest
    // bit set), or if the status is still deferred.
    if (!p2ps || (p2ps->seeker & 1) || p2ps->status == P2PS_STATUS_DEFERRED) return false;
    p2pcore_debug(engine, "P2PS PD completion on Follow-on PD Request ACK");
    engine->send_action_in_progress &= uint8_t(~P2P_SEND_ACTION_IN_FLIGHT);
    p2pcore_action_done(engine);
    // The callback is given pointers into the provisioning record, so the record may be freed only
    // after it returns.
    if (engine->cfg->p2ps_prov_complete)
        engine->cfg->p2ps_prov_complete(engine->cfg->cb_ctx, uint8_t(p2ps->status),
                                        p2ps->adv_mac, p2ps->adv_mac, p2ps->session_mac,
                                        nullptr, p2ps->adv_id, p2ps->session_id, 0, 0, nullptr,
                                        0, 0, 0, nullptr, nullptr, 0, 0, nullptr, 0);
    if (engine->user_initiated_pd) p2pcore_prov_disc_clear(engine);
    p2pcore_p2ps_prov_free(engine);
    return true;
}

void pd_req_tx(P2pEngine* engine, int success) {
    p2pcore_debug(engine, "Provision Discovery Request TX callback: success=%d", success);
    if (!success) {
        // A user's request is retried after 50 ms while searching or listening and after 300 ms
        // when idle, with its kind put back for the timeout. In other active states the find goes
        // on instead; an idle engine without a user's request does nothing.
        if (engine->user_initiated_pd &&
            (engine->state == P2P_SEARCH || engine->state == P2P_LISTEN_ONLY)) {
            engine->pending_action_state = P2P_PENDING_PD;
            p2pcore_set_timeout(engine, 0, 50000);
        } else if (engine->state != P2P_IDLE) {
            p2pcore_continue_find(engine);
        } else if (engine->user_initiated_pd) {
            engine->pending_action_state = P2P_PENDING_PD;
            p2pcore_set_timeout(engine, 0, 300000);
        }
        return;
    }
    // Must come before the lines below, which would set up a 200 ms wait for a Response that a
    // completed follow-on does not need.
    if (p2ps_follow_on_done(engine)) return;
    engine->pending_action_state = engine->user_initiated_pd ? P2P_PENDING_PD : P2P_NO_PENDING_ACTION;
    if (engine->state == P2P_SEARCH) p2pcore_set_state(engine, P2P_PD_DURING_FIND);
    p2pcore_set_timeout(engine, 0, 200000);
}

void pd_resp_tx(P2pEngine* engine, int success) {
    p2pcore_debug(engine, "Provision Discovery Response TX callback: success=%d", success);
    engine->send_action_in_progress &= uint8_t(~P2P_SEND_ACTION_IN_FLIGHT);
    p2pcore_action_done(engine);
    // The callback is asked only after an acknowledgement, and a positive answer means it began
    // work that resuming held-back operations would disturb. Otherwise those resume, also after a
    // failed transmission.
    if (success && engine->cfg->prov_disc_resp_cb &&
        engine->cfg->prov_disc_resp_cb(engine->cfg->cb_ctx) > 0) {
        p2pcore_debug(engine,
                      "Post-Provision Discovery operations started - do not try to continue "
                      "other P2P operations");
        return;
    }
    p2pcore_after_scan_tx_done(engine);
}

} // namespace

// Returns 0 when the driver took the frame or when it was stored until the scan ends, so 0 does
// not mean it went on air. A negative result means no frame is pending from this call.
int p2pcore_send_action(P2pEngine* engine, unsigned int freq, const uint8_t* dst,
                        const uint8_t* src, const uint8_t* bssid, const uint8_t* body,
                        size_t length, unsigned int wait_time) {
    if (!engine->p2p_scan_running) {
        if (!engine->cfg->send_action) return -1;
        return engine->cfg->send_action(engine->cfg->cb_ctx, freq, dst, src, bssid, body, length,
                                        wait_time);
    }
    p2pcore_debug(engine, "Delay Action frame TX until p2p_scan completes");
    if (engine->after_scan_tx) {
        p2pcore_debug(engine, "Dropped previous pending Action frame TX");
        free(engine->after_scan_tx);
        engine->after_scan_tx = nullptr;
    }
    // Header and body share one allocation, with the body starting right after the struct, so a
    // single free releases both. The body is copied because the caller's buffer may be gone by the
    // time the scan ends.
    auto* queued = static_cast<P2pPendingAction*>(malloc(sizeof(P2pPendingAction) + length));
    if (!queued) return -1;
    queued->freq = freq;
    memcpy(queued->dst, dst ? dst : NO_ADDR, 6);
    memcpy(queued->src, src ? src : NO_ADDR, 6);
    memcpy(queued->bssid, bssid ? bssid : NO_ADDR, 6);
    queued->wait_time = wait_time;
    queued->length = length;
    queued->body = reinterpret_cast<uint8_t*>(queued + 1);
    // An empty frame may come with a null body, which memcpy must not be given even for zero
    // bytes.
    if (length) memcpy(queued->body, body, length);
    engine->after_scan_tx = queued;
    return 0;
}

void p2pcore_action_tx_status(P2pEngine* engine, unsigned int freq, const uint8_t* dst,
                              const uint8_t* src, const uint8_t* bssid, int result) {
    const uint8_t* d = dst ? dst : NO_ADDR;
    const uint8_t* s = src ? src : NO_ADDR;
    const uint8_t* b = bssid ? bssid : NO_ADDR;
    int kind = engine->pending_action_state;
    p2pcore_debug(engine,
                  "Action frame TX callback (state=%d freq=%u dst=" MAC_FMT " src=" MAC_FMT
                  " bssid=" MAC_FMT " result=%d p2p_state=%s)",
                  kind, freq, MAC_ARGS(d), MAC_ARGS(s), MAC_ARGS(b), result,
                  p2pcore_state_name(engine->state));
    // Cleared before the handler runs, since handlers may set a new kind for a resend or retry;
    // clearing it afterwards would wipe that.
    engine->pending_action_state = P2P_NO_PENDING_ACTION;
    int success = result == TX_SUCCESS;
    switch (kind) {
    case P2P_NO_PENDING_ACTION:
        // A frame sent without a kind ends its exchange here only if it was marked in flight.
        // Held-back work resumes in either case.
        if (engine->send_action_in_progress & P2P_SEND_ACTION_IN_FLIGHT) {
            engine->send_action_in_progress &= uint8_t(~P2P_SEND_ACTION_IN_FLIGHT);
            p2pcore_action_done(engine);
        }
        p2pcore_after_scan_tx_done(engine);
        break;
    case P2P_PENDING_GO_NEG_REQUEST:
        go_neg_req_tx(engine, result);
        break;
    case P2P_PENDING_GO_NEG_RESPONSE:
        go_neg_resp_tx(engine, success);
        break;
    case P2P_PENDING_GO_NEG_RESPONSE_FAILURE:
        go_neg_resp_failure_tx(engine, dst, success);
        break;
    case P2P_PENDING_GO_NEG_CONFIRM:
        go_neg_conf_tx(engine, result);
        break;
    case P2P_PENDING_SD:
        sd_query_tx(engine, success);
        break;
    case P2P_PENDING_PD:
        pd_req_tx(engine, success);
        break;
    case P2P_PENDING_PD_RESPONSE:
        pd_resp_tx(engine, success);
        break;
    case P2P_PENDING_INVITATION_RESPONSE:
        if (engine->invite_tx_status) engine->invite_tx_status(engine, kind, success);
        // A nonzero invitation status leaves no accepted invitation to follow up, so held-back
        // work can resume at once.
        if (engine->inv_status != 0) p2pcore_after_scan_tx_done(engine);
        break;
    case P2P_PENDING_INVITATION_REQUEST:
    case P2P_PENDING_DEV_DISC_REQUEST:
    case P2P_PENDING_DEV_DISC_RESPONSE:
    case P2P_PENDING_GO_DISC_REQUEST:
        if (engine->invite_tx_status) engine->invite_tx_status(engine, kind, success);
        break;
    default:
        break;
    }
    // Runs for every kind, unknown ones included, so a new case must leave the switch with break,
    // not return.
    engine->send_action_in_progress &= uint8_t(~P2P_SEND_ACTION_QUEUED);
}

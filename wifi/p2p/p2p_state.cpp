// The engine's states, its one state timeout and what that timeout does in each state, and the
// timeout of an unanswered Provision Discovery Request.
#include "wifi/p2p/p2p_state.h"

#include "wifi/helpers/eloop.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/p2p/p2p_connect_start.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_engine_timeouts.h"
#include "wifi/p2p/p2p_go_neg.h"
#include "wifi/p2p/p2p_invite.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_prov_disc.h"
#include "wifi/p2p/p2ps_provision.h"

#include <cstring>

namespace {

// Runs the engine's states from a single event-loop timeout. A state is stored with
// p2pcore_set_state and the timeout armed with p2pcore_set_timeout; when it fires,
// p2pcore_state_timeout picks a handler by the state held at that moment. The handlers resend a
// request, swap between a sending state and its Listen state, go on with find, or give up. An
// unanswered Provision Discovery Request is tracked apart from the state, in pending_action_state,
// and is checked on timeouts in IDLE, SEARCH and LISTEN_ONLY. The names below are indexed by state
// number, so their order must follow it.
constexpr const char* STATE_NAMES[] = {
    "IDLE",          "SEARCH",         "CONNECT",        "CONNECT_LISTEN",
    "GO_NEG",        "LISTEN_ONLY",    "WAIT_PEER_CONNECT", "WAIT_PEER_IDLE",
    "SD_DURING_FIND", "PROVISIONING",  "PD_DURING_FIND", "INVITE",
    "INVITE_LISTEN",
};

// PD status reported when the peer was asked to join its group, else the plain failure.
constexpr int PD_FAIL_JOIN = 3;
constexpr int PD_FAIL = 1;

void stop_driver_listen(P2pEngine* engine) {
    if (engine->cfg->stop_listen) engine->cfg->stop_listen(engine->cfg->cb_ctx);
}

// The first peer with the pending PD address that still has config methods to request.
P2pPeer* pending_pd_peer(P2pEngine* engine) {
    for (P2pPeer* peer = engine->devices.head; peer; peer = peer->next)
        if (memcmp(engine->pending_pd_devaddr, peer->info.p2p_device_addr, 6) == 0 &&
            peer->req_config_methods)
            return peer;
    return nullptr;
}

// With a search delay set, each round passes through here twice: the first pass sets
// in_search_delay and arms the delay, the second clears the flag and searches.
void timeout_search(P2pEngine* engine) {
    if (engine->pending_action_state == P2P_PENDING_PD) p2pcore_pd_timeout(engine);
    if (engine->search_delay && !engine->in_search_delay) {
        p2pcore_debug(engine, "Delay search operation by %u ms", engine->search_delay);
        engine->in_search_delay = 1;
        // Splits milliseconds into seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
        p2pcore_set_timeout(engine, engine->search_delay / 1000,
                            (engine->search_delay % 1000) * 1000);
        return;
    }
    engine->in_search_delay = 0;
    // This path arms no timeout, so the search resumes only when something outside this handler
    // continues it.
    if (engine->drv_in_listen) {
        p2pcore_debug(engine,
                      "Driver is still in Listen state - wait for it to end before continuing");
        return;
    }
    p2pcore_search(engine);
}

void timeout_connect(P2pEngine* engine) {
    p2pcore_action_done(engine);
    P2pPeer* peer = engine->go_neg_peer;
    // This test comes before the retry tests: once the engine is waiting for the Confirm, a
    // timeout ends the negotiation even if requests are left.
    if (peer && (peer->flags & P2P_DEV_WAIT_GO_NEG_CONFIRM)) {
        p2pcore_debug(engine,
                      "Wait for GO Negotiation Confirm timed out - assume GO Negotiation failed");
        p2pcore_go_neg_failed(engine, -1);
        return;
    }
    // The state stays CONNECT here, so the next timeout returns to this function. Once
    // connect_reqs reaches 120 this branch is passed over, and the CONNECT_LISTEN timeout reports
    // the failure.
    if (peer && (peer->flags & P2P_DEV_PEER_WAITING_RESPONSE) &&
        peer->connect_reqs < P2P_MAX_GO_NEG_REQUESTS) {
        p2pcore_debug(engine, "Peer expected to wait our response - skip listen");
        p2pcore_go_neg_req_send(engine, peer);
        return;
    }
    if (peer && peer->oob_go_neg_freq > 0) {
        p2pcore_debug(engine, "Skip connect-listen since GO Neg channel known (OOB)");
        p2pcore_set_state(engine, P2P_CONNECT_LISTEN);
        // A 30 ms pause takes the place of the Listen period; its timeout goes to
        // timeout_connect_listen, which sends the next request.
        p2pcore_set_timeout(engine, 0, 30000);
        return;
    }
    p2pcore_set_state(engine, P2P_CONNECT_LISTEN);
    p2pcore_listen_in_find(engine, 0);
}

void timeout_connect_listen(P2pEngine* engine) {
    P2pPeer* peer = engine->go_neg_peer;
    // Without a negotiation peer there is nobody to resend to, so the exchange ends quietly in
    // IDLE.
    if (!peer) {
        p2pcore_set_state(engine, P2P_IDLE);
        return;
    }
    if (engine->drv_in_listen) {
        p2pcore_debug(engine, "Driver is still in Listen state; wait for it to complete");
        return;
    }
    if (peer->connect_reqs < P2P_MAX_GO_NEG_REQUESTS) {
        // Going back to CONNECT makes the next timeout land in timeout_connect. The two states
        // alternate this way until 120 requests have been counted.
        p2pcore_set_state(engine, P2P_CONNECT);
        p2pcore_go_neg_req_send(engine, peer);
        return;
    }
    p2pcore_debug(engine, "Timeout on sending GO Negotiation Request without getting response");
    p2pcore_go_neg_failed(engine, -1);
}

void timeout_listen_only(P2pEngine* engine) {
    if (engine->pending_action_state == P2P_PENDING_PD) p2pcore_pd_timeout(engine);
    // Only an Extended Listen period returns to IDLE here; after any other Listen-only period the
    // state is left as it is.
    if (engine->ext_listen_only) {
        p2pcore_debug(engine, "Extended Listen Timing - Listen State completed");
        engine->ext_listen_only = 0;
        p2pcore_set_state(engine, P2P_IDLE);
    }
}

void timeout_wait_peer_connect(P2pEngine* engine) {
    p2pcore_set_state(engine, P2P_WAIT_PEER_IDLE);
    // The callback is optional, and a missing one counts as no concurrent session. The pause
    // before listening again is 500 ms with such a session and 200 ms without.
    int concurrent = engine->cfg->is_concurrent_session_active &&
                     engine->cfg->is_concurrent_session_active(engine->cfg->cb_ctx);
    p2pcore_set_timeout(engine, 0, concurrent ? 500000 : 200000);
}

void timeout_wait_peer_idle(P2pEngine* engine) {
    // Returning without a new timeout breaks the alternation between WAIT_PEER_IDLE and
    // WAIT_PEER_CONNECT, which would otherwise go on with each timeout.
    if (!engine->go_neg_peer) {
        p2pcore_debug(engine, "Unknown GO Neg peer - stop GO Neg wait");
        return;
    }
    p2pcore_debug(engine,
                  "Go to Listen state while waiting for the peer to become ready for GO "
                  "Negotiation");
    p2pcore_set_state(engine, P2P_WAIT_PEER_CONNECT);
    p2pcore_listen_in_find(engine, 0);
}

void timeout_sd_during_find(P2pEngine* engine) {
    p2pcore_debug(engine, "Service Discovery Query timeout");
    // The peer is forgotten before find goes on, so the next round does not start with the
    // timed-out query's peer still set.
    if (engine->sd_peer) {
        p2pcore_action_done(engine);
        engine->sd_peer = nullptr;
    }
    p2pcore_continue_find(engine);
}

void timeout_pd_during_find(P2pEngine* engine) {
    p2pcore_debug(engine, "Provision Discovery Request timeout");
    p2pcore_action_done(engine);
    p2pcore_continue_find(engine);
}

void timeout_invite(P2pEngine* engine) {
    p2pcore_action_done(engine);
    p2pcore_set_state(engine, P2P_INVITE_LISTEN);
    // An active GO does not go to the Listen channel. The 100 ms timeout stands in for the Listen
    // period and leads to timeout_invite_listen just the same.
    if (engine->inv_role == P2P_INVITE_ROLE_ACTIVE_GO) {
        p2pcore_debug(engine, "Inviting in active GO role - wait on operating channel");
        p2pcore_set_timeout(engine, 0, 100000);
        return;
    }
    p2pcore_listen_in_find(engine, 0);
}

void timeout_invite_listen(P2pEngine* engine) {
    P2pPeer* peer = engine->invite_peer;
    if (!peer) {
        p2pcore_set_state(engine, P2P_IDLE);
        return;
    }
    // With 99 requests counted one more is sent; with 100 the invitation fails. INVITE is set
    // before the send, so the following timeout is handled by timeout_invite.
    if (peer->invitation_reqs < P2P_MAX_INVITATION_REQUESTS) {
        p2pcore_set_state(engine, P2P_INVITE);
        if (engine->invite_req_send)
            engine->invite_req_send(engine, peer, engine->invite_go_dev_addr,
                                    engine->invite_dev_pw_id);
        return;
    }
    p2pcore_debug(engine, "Invitation Request retry limit reached");
    // The failure is reported while the state is still INVITE_LISTEN; the move to IDLE, which may
    // switch the Listen channel, comes after it.
    if (engine->cfg->invitation_result)
        engine->cfg->invitation_result(engine->cfg->cb_ctx, -1, nullptr, nullptr,
                                       peer->info.p2p_device_addr, 0, 0);
    p2pcore_set_state(engine, P2P_IDLE);
}

} // namespace

const char* p2pcore_state_name(int state) {
    // The upper bound follows the table's size, so a new state needs its name there to be printed.
    if (state < 0 || state >= int(sizeof STATE_NAMES / sizeof STATE_NAMES[0])) return "?";
    return STATE_NAMES[state];
}

const char* p2pcore_state_name(P2pEngine* engine) {
    return p2pcore_state_name(engine ? engine->state : int(P2P_IDLE));
}

void p2pcore_set_state(P2pEngine* engine, int state) {
    p2pcore_debug(engine, "State %s -> %s", p2pcore_state_name(engine->state),
                  p2pcore_state_name(state));
    engine->state = state;
    // A pending_channel of 0 means that no change is waiting. Clearing it after use keeps a later
    // entry into IDLE from applying the same values again over newer settings.
    if (state == P2P_IDLE && engine->pending_channel) {
        p2pcore_debug(engine, "Apply change in listen channel");
        engine->cfg->reg_class = engine->pending_reg_class;
        engine->cfg->channel = engine->pending_channel;
        engine->cfg->channel_forced = engine->pending_channel_forced;
        engine->pending_reg_class = 0;
        engine->pending_channel = 0;
        engine->pending_channel_forced = 0;
    }
}

void p2pcore_set_timeout(P2pEngine* engine, unsigned int sec, unsigned int usec) {
    p2pcore_debug(engine, "Set timeout (state=%s): %u.%06u sec", p2pcore_state_name(engine->state),
                  sec, usec);
    // Removing the old timeout first keeps at most one pending. The timeout does not record the
    // state it was armed for, so a state change without a new timeout or a clear leaves the old
    // one to fire in the new state.
    p2pcore_cancel_timeouts(engine, p2pcore_state_timeout);
    eloop_add_timeout(sec, usec, p2pcore_state_timeout, engine, nullptr);
}

void p2pcore_clear_timeout(P2pEngine* engine) {
    p2pcore_debug(engine, "Clear timeout (state=%s)", p2pcore_state_name(engine->state));
    p2pcore_cancel_timeouts(engine, p2pcore_state_timeout);
}

void p2pcore_state_timeout(void* context, void*) {
    auto* engine = static_cast<P2pEngine*>(context);
    p2pcore_debug(engine, "Timeout (state=%s)", p2pcore_state_name(engine->state));
    engine->in_listen = 0;
    // The flag is not cleared here after the stop request, so timeout_search and
    // timeout_connect_listen test it again before they transmit.
    if (engine->drv_in_listen) {
        p2pcore_debug(engine, "Driver is still in listen state - stop it");
        stop_driver_listen(engine);
    }
    switch (engine->state) {
    case P2P_IDLE:
        if (engine->pending_action_state == P2P_PENDING_PD) p2pcore_pd_timeout(engine);
        break;
    case P2P_SEARCH:
        timeout_search(engine);
        break;
    case P2P_CONNECT:
        timeout_connect(engine);
        break;
    case P2P_CONNECT_LISTEN:
        timeout_connect_listen(engine);
        break;
    case P2P_LISTEN_ONLY:
        timeout_listen_only(engine);
        break;
    case P2P_WAIT_PEER_CONNECT:
        timeout_wait_peer_connect(engine);
        break;
    case P2P_WAIT_PEER_IDLE:
        timeout_wait_peer_idle(engine);
        break;
    case P2P_SD_DURING_FIND:
        timeout_sd_during_find(engine);
        break;
    case P2P_PD_DURING_FIND:
        timeout_pd_during_find(engine);
        break;
    case P2P_INVITE:
        timeout_invite(engine);
        break;
    case P2P_INVITE_LISTEN:
        timeout_invite_listen(engine);
        break;
    default: // GO_NEG and PROVISIONING wait for their exchange
        break;
    }
}

void p2pcore_pd_timeout(P2pEngine* engine) {
    // Reset before any resend, because the sender marks its own frame as pending; resetting
    // afterwards would wipe that mark.
    engine->pending_action_state = P2P_NO_PENDING_ACTION;
    if (!engine->user_initiated_pd) return;
    p2pcore_debug(engine, "User initiated Provision Discovery Request timeout");
    P2pPeer* peer = pending_pd_peer(engine);
    // With pd_retries at 2, two timeouts each use up a retry and the third reports the failure. A
    // retry is counted even when no peer matches.
    if (engine->pd_retries > 0) {
        engine->pd_retries--;
        if (!peer) return;
        p2pcore_debug(engine,
                      "Send pending Provision Discovery Request to " MAC_FMT
                      " (config methods 0x%x)",
                      MAC_ARGS(peer->info.p2p_device_addr), peer->req_config_methods);
        p2pcore_prov_disc_req_send(engine, peer, (peer->flags & P2P_DEV_PD_FOR_JOIN) != 0,
                                   engine->pd_force_freq);
        return;
    }
    if (engine->cfg->prov_disc_fail) {
        // The whole test before the question mark is the condition, so a peer that is no longer
        // found gives the plain failure, 1.
        int status = peer && (peer->flags & P2P_DEV_PD_FOR_JOIN) ? PD_FAIL_JOIN : PD_FAIL;
        const P2psProvision* p2ps = engine->p2ps_prov;
        engine->cfg->prov_disc_fail(engine->cfg->cb_ctx, engine->pending_pd_devaddr, status,
                                    p2ps ? p2ps->adv_id : 0, p2ps ? p2ps->adv_mac : nullptr,
                                    nullptr);
    }
    // This must follow the callback, which is still given the pending address and the P2PS
    // session's advertisement data.
    p2pcore_prov_disc_clear(engine);
}

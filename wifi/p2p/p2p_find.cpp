// Device discovery: the start of find with its P2PS seek hashes, its search rounds (social
// channels, progressive scanning over the configured channels), the per-peer work of a round,
// the P2P scan's progress and the work held back until a scan ends, and the end of find.
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_engine_timeouts.h"
#include "wifi/p2p/p2p_go_neg.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_prov_disc.h"
#include "wifi/p2p/p2p_scan.h"
#include "wifi/p2p/p2p_sd_gas.h"
#include "wifi/p2p/p2p_state.h"

#include <cstdlib>
#include <cstring>

namespace {

// Limits how long work held back by a scan can wait when no results come. p2pcore_scan_started
// arms it and p2pcore_scan_done cancels it.
constexpr unsigned int P2P_SCAN_TIMEOUT_SEC = 35;

// Passes the filters stored by keep_filters along with each request, so later search rounds use
// the same device types and Device ID as the first scan. Without a scan callback it gives -1,
// which the callers treat as a failed start.
int request_scan(P2pEngine* engine, int scan_type, int freq) {
    if (!engine->cfg->p2p_scan) return -1;
    return engine->cfg->p2p_scan(engine->cfg->cb_ctx, scan_type, freq,
                                 unsigned(engine->num_req_dev_types), engine->req_dev_types,
                                 engine->find_dev_id, 0);
}

// Resets pointer and count together, so it can be called again with nothing stored, as happens
// when a find is stopped and a new one then starts.
void free_req_dev_types(P2pEngine* engine) {
    free(engine->req_dev_types);
    engine->req_dev_types = nullptr;
    engine->num_req_dev_types = 0;
}

// The requested device types and the Device ID filter of a new find: 0, or -1 when out of
// memory.
int keep_filters(P2pEngine* engine, unsigned int count, const uint8_t* types,
                 const uint8_t* dev_id) {
    // The old types go first, so a find without types does not inherit those of the one before.
    // Each type takes 8 bytes, so three types need 24.
    free_req_dev_types(engine);
    if (count && types) {
        engine->req_dev_types = static_cast<uint8_t*>(malloc(size_t(count) * 8));
        if (!engine->req_dev_types) return -1;
        memcpy(engine->req_dev_types, types, size_t(count) * 8);
        engine->num_req_dev_types = count;
    }
    // The pointer leads to the engine's own buffer, because the filter is used in later rounds,
    // long after the caller's dev_id may be gone. Null means no Device ID filter.
    if (dev_id) {
        memcpy(engine->find_dev_id_buf, dev_id, 6);
        engine->find_dev_id = engine->find_dev_id_buf;
    } else {
        engine->find_dev_id = nullptr;
    }
    return 0;
}

// Ends in one of three ways: no seek at all with a count of 0, the hashes of the named services,
// or the single wildcard hash. A count above P2P_MAX_SEEK_HASHES hashes none of the strings and so
// ends with the wildcard too.
void keep_seek(P2pEngine* engine, uint8_t seek_count, const char** seek_strings) {
    engine->p2ps_seek = 0;
    engine->p2ps_seek_count = 0;
    if (seek_count == 0 || !seek_strings) return;
    engine->p2ps_seek = 1;
    if (seek_count == 1 && (!seek_strings[0] || !seek_strings[0][0])) {
        p2pcore_debug(engine, "ASP search");
    } else if (seek_count <= P2P_MAX_SEEK_HASHES) {
        for (uint8_t i = 0; i < seek_count; i++) {
            // The slot follows the number of hashes stored, not i, so a skipped string leaves no
            // gap. With three strings and a null second one, the hashes land at offsets 0 and 6
            // and the count is 2.
            uint8_t* hash = &engine->p2ps_seek_hash[engine->p2ps_seek_count * 6];
            if (!seek_strings[i] || !p2pcore_service_hash(engine, seek_strings[i], hash))
                continue;
            p2pcore_debug(engine, "Seek service %s hash " MAC_FMT, seek_strings[i],
                          MAC_ARGS(hash));
            engine->p2ps_seek_count++;
        }
    }
    // Reached with 0 for a plain ASP search, for too many strings, or when no string gave a hash.
    // The wildcard keeps the seek from having nothing to match.
    if (engine->p2ps_seek_count == 0) {
        memcpy(engine->p2ps_seek_hash, engine->wild_card_hash, 6);
        engine->p2ps_seek_count = 1;
    }
}

// The channel after the last one of progressive search in the configured channels: the next
// of the same class, else the first of the next class (the first class after the last), and
// the very first when the last one is not in the list.
void next_progressive_channel(const P2pEngine* engine, uint8_t* op_class, uint8_t* channel) {
    const P2pChannels& list = engine->cfg->channels;
    *op_class = 0;
    *channel = 0;
    if (list.reg_classes == 0) return;
    for (uint32_t c = 0; c < list.reg_classes; c++) {
        const P2pRegClass& rc = list.reg_class[c];
        if (rc.reg_class != engine->last_prog_scan_class) continue;
        for (size_t i = 0; i < rc.channels; i++) {
            if (rc.channel[i] != engine->last_prog_scan_chan) continue;
            // With class 81 holding 1, 6 and 11, a last channel of 6 is at index 1, and 1 + 1 < 3
            // leads to 11.
            if (i + 1 < rc.channels) {
                *op_class = rc.reg_class;
                *channel = rc.channel[i + 1];
                return;
            }
            // The remainder wraps from the last class to the first: with two classes, the end of
            // the second gives (1 + 1) % 2 = 0.
            const P2pRegClass& next = list.reg_class[(c + 1) % list.reg_classes];
            *op_class = next.reg_class;
            *channel = next.channels ? next.channel[0] : 0;
            return;
        }
    }
    *op_class = list.reg_class[0].reg_class;
    *channel = list.reg_class[0].channels ? list.reg_class[0].channel[0] : 0;
}

// These are channels 1, 6 and 11 of the 2.4 GHz band, which a social scan covers already.
bool is_social(int freq) {
    return freq == 2412 || freq == 2437 || freq == 2462;
}

// The per-peer work of a find round: 1 when a frame went out, -2 to end the walk, else 0.
int pre_find_op(P2pEngine* engine, P2pPeer* peer) {
    // A count of zero means the peer has been through the broadcast queries, so it is refilled and
    // they start over for this peer.
    if (peer->sd_pending_bcast_queries == 0)
        peer->sd_pending_bcast_queries = int(engine->num_p2p_sd_queries);
    // Service discovery comes before provision discovery, and since a result of 0 ends the peer's
    // turn, at most one of the two is started for a peer in a round.
    int sd = p2pcore_sd_req_send(engine, peer);
    if (sd == -2) return -2;
    if (sd == 0) return 1;
    // Provision discovery meant for joining a group is left out here; only a request that still
    // has config methods set is sent again.
    if (peer->req_config_methods && !(peer->flags & P2P_DEV_PD_FOR_JOIN)) {
        p2pcore_debug(engine,
                      "Send pending Provision Discovery Request to " MAC_FMT
                      " (config methods 0x%x)",
                      MAC_ARGS(peer->info.p2p_device_addr), peer->req_config_methods);
        return p2pcore_prov_disc_req_send(engine, peer, 0, 0) == 0 ? 1 : 0;
    }
    return 0;
}

// Runs the per-peer work from first up to (not including) stop: true when a peer took the
// round or asked to end the walk.
bool walk_peers(P2pEngine* engine, P2pPeer* first, const P2pPeer* stop) {
    for (P2pPeer* peer = first; peer && peer != stop;) {
        // Read before the work is done, so the walk does not depend on the peer's link afterwards.
        P2pPeer* next = peer->next;
        int result = pre_find_op(engine, peer);
        if (result > 0) {
            // Remembered so that the next round starts behind this peer and the others get their
            // turn.
            engine->last_p2p_find_peer = peer;
            return true;
        }
        if (result == -2) return true;
        peer = next;
    }
    return false;
}

} // namespace

// Replaces whatever find was set up before: filters and seek hashes first, then held-back work and
// old timeouts are dropped, the state moves to P2P_SEARCH, and only then is the first scan
// requested. It returns 0 when a scan was requested or one already running can serve the find.
int p2pcore_find(P2pEngine* engine, unsigned int timeout, int type, unsigned int num_req_dev_types,
                 const uint8_t* req_dev_types, const uint8_t* dev_id, unsigned int search_delay,
                 uint8_t seek_count, const char** seek_strings, int freq) {
    p2pcore_debug(engine, "Starting find (type=%d)", type);
    os_clock_now(&engine->find_start);
    if (engine->p2p_scan_running) p2pcore_debug(engine, "p2p_scan is already running");

    if (keep_filters(engine, num_req_dev_types, req_dev_types, dev_id) < 0) return -1;
    keep_seek(engine, seek_count, seek_strings);

    // Drops a listen or connect that was waiting for a scan to end, as it would otherwise run at
    // the end of this find's first scan.
    engine->start_after_scan = P2P_AFTER_SCAN_NOTHING;
    p2pcore_clear_timeout(engine);
    if (engine->pending_listen_freq) {
        p2pcore_debug(engine, "Clear pending_listen_freq for p2p_find");
        engine->pending_listen_freq = 0;
    }
    if (engine->cfg->stop_listen) engine->cfg->stop_listen(engine->cfg->cb_ctx);
    engine->find_type = type;
    // Clears what the last find noted about each peer, so known peers can be reported again and
    // their service discovery request count starts from zero.
    for (P2pPeer* peer = engine->devices.head; peer; peer = peer->next) {
        peer->flags &= ~P2P_DEV_REPORTED;
        peer->sd_reqs = 0;
    }
    memset(engine->sd_query_no_ack, 0, sizeof engine->sd_query_no_ack);
    p2pcore_set_state(engine, P2P_SEARCH);
    engine->in_search_delay = 0;
    engine->search_delay = search_delay;
    engine->find_timeout = timeout;
    // The earlier find's limit is removed even when the new timeout is 0, which means that the
    // find runs until it is stopped.
    p2pcore_cancel_timeouts(engine, p2pcore_find_timeout);
    if (timeout) eloop_add_timeout(timeout, 0, p2pcore_find_timeout, engine, nullptr);

    int scan_type;
    int scan_freq = 0;
    switch (type) {
    case P2P_FIND_START_WITH_FULL:
        // A given frequency narrows only this first scan. Later rounds for this type use the
        // social channels, since p2pcore_search does not see freq.
        scan_type = freq > 0 ? P2P_SCAN_SPECIFIC : P2P_SCAN_FULL;
        if (freq > 0) scan_freq = freq;
        break;
    case P2P_FIND_ONLY_SOCIAL:
        scan_type = P2P_SCAN_SOCIAL;
        break;
    case P2P_FIND_PROGRESSIVE:
        // Progressive search rounds start after this full scan.
        scan_type = P2P_SCAN_FULL;
        break;
    default:
        return -1;
    }
    int result = request_scan(engine, scan_type, scan_freq);
    if (result == 0) return 0;
    // The state stays P2P_SEARCH, so when the running scan ends p2pcore_scan_done carries on with
    // p2pcore_continue_find.
    if (engine->p2p_scan_running) {
        // That scan's results go on with the find.
        p2pcore_debug(engine, "Failed to start p2p_scan - another p2p_scan was already running");
        return 0;
    }
    p2pcore_debug(engine, "Failed to start p2p_scan");
    // A failed start must leave neither a searching state nor an armed find timeout behind.
    p2pcore_set_state(engine, P2P_IDLE);
    p2pcore_cancel_timeouts(engine, p2pcore_find_timeout);
    return result;
}

void p2pcore_find_timeout(void* context, void*) {
    auto* engine = static_cast<P2pEngine*>(context);
    p2pcore_debug(engine, "Find timeout -> stop");
    p2pcore_stop_find(engine);
}

// Unlike a direct call to p2pcore_stop_find_for_freq, this also forgets a listen that was still
// waiting to start.
void p2pcore_stop_find(P2pEngine* engine) {
    engine->pending_listen_freq = 0;
    p2pcore_stop_find_for_freq(engine, 0);
}

// Brings the engine back to idle from find and from the exchanges that hold a peer. A scan in
// progress is not cancelled: p2p_scan_running keeps its value, and with the state idle its results
// do not start a new round.
void p2pcore_stop_find_for_freq(P2pEngine* engine, int freq) {
    p2pcore_debug(engine, "Stopping find");
    p2pcore_cancel_timeouts(engine, p2pcore_find_timeout);
    p2pcore_clear_timeout(engine);
    // Has to be tested before the state becomes P2P_IDLE below, or the glue would not be told that
    // the find ended.
    if ((engine->state == P2P_SEARCH || engine->state == P2P_SD_DURING_FIND) &&
        engine->cfg->find_stopped)
        engine->cfg->find_stopped(engine->cfg->cb_ctx);
    engine->p2ps_seek_count = 0;
    p2pcore_set_state(engine, P2P_IDLE);
    free_req_dev_types(engine);
    engine->start_after_scan = P2P_AFTER_SCAN_NOTHING;
    // The flag lives on the peer, so it has to be cleared while go_neg_peer still points to it.
    if (engine->go_neg_peer) engine->go_neg_peer->flags &= ~P2P_DEV_PEER_WAITING_RESPONSE;
    engine->go_neg_peer = nullptr;
    engine->sd_peer = nullptr;
    engine->invite_peer = nullptr;
    p2pcore_stop_listen_for_freq(engine, freq);
    // Only the in-flight bit goes. The queued bit stays, so that p2pcore_after_scan_tx_done still
    // recognizes the end of a frame sent after a scan.
    engine->send_action_in_progress &= uint8_t(~P2P_SEND_ACTION_IN_FLIGHT);
}

// Starts one scan round. Progressive search adds one configured channel per round to the social
// ones, while the other find types scan the social channels alone.
void p2pcore_search(P2pEngine* engine) {
    if (engine->cfg->stop_listen) engine->cfg->stop_listen(engine->cfg->cb_ctx);
    int scan_type = P2P_SCAN_SOCIAL;
    int freq = 0;
    if (engine->find_type == P2P_FIND_PROGRESSIVE) {
        uint8_t op_class;
        uint8_t channel;
        next_progressive_channel(engine, &op_class, &channel);
        int next_freq = p2pcore_chan_to_freq(op_class, channel);
        p2pcore_debug(engine, "Next progressive search channel: reg_class %u channel %u -> %d MHz",
                      op_class, channel, next_freq);
        // Stored even when the channel is not scanned separately, so the search moves on. With
        // 81:1,6,11 and 115:36,40, the rounds after 81/1 give 6, 11, 36, 40 and then 1 again, and
        // only 36 and 40 are added to the scan.
        engine->last_prog_scan_class = op_class;
        engine->last_prog_scan_chan = channel;
        if (next_freq > 0 && !is_social(next_freq)) {
            scan_type = P2P_SCAN_SOCIAL_PLUS_ONE;
            freq = next_freq;
        }
    }
    if (scan_type == P2P_SCAN_SOCIAL_PLUS_ONE)
        p2pcore_debug(engine, "Starting search (+ freq %u)", unsigned(freq));
    else
        p2pcore_debug(engine, "Starting search");
    // Without a scan there will be no results to drive the find, so the next step is taken here.
    if (request_scan(engine, scan_type, freq) < 0) {
        p2pcore_debug(engine, "Scan request schedule failed");
        p2pcore_continue_find(engine);
    }
}

// The step between two scans: one peer may take the round with a frame, and if none does, the
// engine listens for a while.
void p2pcore_continue_find(P2pEngine* engine) {
    p2pcore_set_state(engine, P2P_SEARCH);
    P2pPeer* last = engine->last_p2p_find_peer;
    bool taken;
    // Goes round the list once, starting behind the last peer served. For peers A, B, C with B
    // last, the order is C, then A and B. When the last peer is the tail, the first walk has
    // nothing to do and the second covers the whole list.
    if (last)
        taken = walk_peers(engine, last->next, nullptr) ||
                walk_peers(engine, engine->devices.head, last->next);
    else
        taken = walk_peers(engine, engine->devices.head, nullptr);
    if (taken) return;
    memset(engine->sd_query_no_ack, 0, sizeof engine->sd_query_no_ack);
    p2pcore_listen_in_find(engine, 1);
}

// Reports how a requested scan got on. A nonzero status means that no results will follow, so the
// find goes on at once.
void p2pcore_scan_started(P2pEngine* engine, int status) {
    if (status != 0) {
        p2pcore_debug(engine, "Scan request failed");
        p2pcore_continue_find(engine);
        return;
    }
    p2pcore_debug(engine, "Running p2p_scan");
    engine->p2p_scan_running = 1;
    // Cancelled before it is armed again, so that one scan has one timeout and an older one cannot
    // end it early.
    p2pcore_cancel_timeouts(engine, p2pcore_scan_timeout);
    eloop_add_timeout(P2P_SCAN_TIMEOUT_SEC, 0, p2pcore_scan_timeout, engine, nullptr);
}

// Held-back work comes first. Only when it does not take over, and the engine is still searching,
// does the find go on.
void p2pcore_scan_done(P2pEngine* engine) {
    if (!engine->p2p_scan_running)
        p2pcore_debug(engine, "p2p_scan was not running, but scan results received");
    // Cleared before the held-back work runs, so that work does not find a scan still marked as
    // running and wait again.
    engine->p2p_scan_running = 0;
    p2pcore_cancel_timeouts(engine, p2pcore_scan_timeout);
    if (p2pcore_run_after_scan(engine)) return;
    if (engine->state == P2P_SEARCH) p2pcore_continue_find(engine);
}

void p2pcore_scan_timeout(void* context, void*) {
    auto* engine = static_cast<P2pEngine*>(context);
    p2pcore_debug(engine, "p2p_scan timeout (running=%d)", engine->p2p_scan_running);
    // Marks the overdue scan as ended and runs what was waiting for it, but does not resume the
    // search itself. Results that come in later still do so through p2pcore_scan_done.
    if (!engine->p2p_scan_running) return;
    engine->p2p_scan_running = 0;
    p2pcore_run_after_scan(engine);
}

// Returns 1 when a frame, a listen or a connect was started, and 0 when the caller may go on with
// the find.
int p2pcore_run_after_scan(P2pEngine* engine) {
    // A waiting frame goes before start_after_scan, which is left untouched here;
    // p2pcore_after_scan_tx_done picks it up once the frame is done.
    if (P2pPendingAction* queued = engine->after_scan_tx) {
        engine->after_scan_tx = nullptr;
        engine->send_action_in_progress |= P2P_SEND_ACTION_QUEUED;
        p2pcore_debug(engine, "Send pending Action frame at p2p_scan completion");
        if (engine->cfg->send_action)
            engine->cfg->send_action(engine->cfg->cb_ctx, queued->freq, queued->dst, queued->src,
                                     queued->bssid, queued->body, queued->length,
                                     queued->wait_time);
        // The frame is freed as soon as the callback returns, so send_action may not hold on to
        // pointers into it.
        free(queued);
        return 1;
    }
    // Taken out before it runs, so that a value stored by the call below is not wiped afterwards.
    int held_back = engine->start_after_scan;
    engine->start_after_scan = P2P_AFTER_SCAN_NOTHING;
    switch (held_back) {
    case P2P_AFTER_SCAN_LISTEN:
        p2pcore_debug(engine, "Start previously requested Listen state");
        // The pending time is turned into milliseconds: 1 second and 500000 microseconds give
        // 1500.
        p2pcore_listen(engine,
                       engine->pending_listen_sec * 1000 + engine->pending_listen_usec / 1000);
        return 1;
    case P2P_AFTER_SCAN_CONNECT: {
        p2pcore_debug(engine, "Start previously requested connect with " MAC_FMT,
                      MAC_ARGS(engine->after_scan_peer));
        // Only the address was kept, because the peer may have left the table during the scan. In
        // that case 0 lets the find go on.
        P2pPeer* peer = p2pcore_peer_find(engine, engine->after_scan_peer);
        if (!peer) {
            p2pcore_debug(engine, "Peer not known anymore");
            return 0;
        }
        p2pcore_go_neg_req_send(engine, peer);
        return 1;
    }
    default:
        return 0;
    }
}

// Returns 1 only when held-back work has taken over. A result of 0 covers both a frame that was
// not the queued one and a find that has been continued here.
int p2pcore_after_scan_tx_done(P2pEngine* engine) {
    if (!(engine->send_action_in_progress & P2P_SEND_ACTION_QUEUED)) return 0;
    // Cleared first, because p2pcore_run_after_scan may send another waiting frame and set the bit
    // again.
    engine->send_action_in_progress &= uint8_t(~P2P_SEND_ACTION_QUEUED);
    if (engine->start_after_scan != P2P_AFTER_SCAN_NOTHING && p2pcore_run_after_scan(engine))
        return 1;
    if (engine->state == P2P_SEARCH) {
        p2pcore_debug(engine, "Continue find after after_scan_tx completion");
        p2pcore_continue_find(engine);
    }
    return 0;
}

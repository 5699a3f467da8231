// The engine's queue of service discovery queries: adding, cancelling and flushing them,
// choosing the next query for a peer during find and sending it in a GAS Initial Request.
#include "wifi/p2p/p2p_sd_gas.h"

#include "wifi/helpers/text/hex_text.h"
#include "wifi/p2p/p2p_bytes.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_sd_gas_internal.h"
#include "wifi/p2p/p2p_state.h"
#include "wifi/supplicant/radio/gas_frames.h"

#include <cstdlib>
#include <cstring>

namespace {

// Queues service discovery queries on the engine, newest first, each for one peer or for all.
// Every peer carries a count of broadcast queries that doubles as a position from the head of the
// queue, so adding or unlinking a broadcast query must adjust those counts. Sending picks a query,
// builds the request and records the peer and query as the current exchange. Ending that exchange
// consumes a single-peer query, while aborting it leaves the queue untouched.
constexpr unsigned int SD_REQS_MAX = 100;
constexpr unsigned int SD_QUERY_WAIT_MS = 5000; // when the Listen time gives no bound
constexpr uint8_t SD_QUERY_DIALOG_TOKEN = 0;

void query_free(P2pSdQuery* query) {
    bytebuf_free(query->tlvs);
    free(query);
}

// Unlinks a queued query and takes it out of the broadcast counts: 0, or -1 when it is not
// queued.
int query_unlink(P2pEngine* engine, P2pSdQuery* query) {
    // Counts the broadcast queries newer than this one. Peers whose position lies beyond that
    // number move up by one, keeping their target. With broadcasts A, B, C from the head, removing
    // B gives 1: a peer at 3 (C) drops to 2, still C; one at 2 (B) drops to 1 and gets A; one at 1
    // stays.
    int bcast_ahead = 0;
    P2pSdQuery** link = &engine->sd_queries;
    while (*link && *link != query) {
        if ((*link)->for_all_peers) bcast_ahead++;
        link = &(*link)->next;
    }
    // The query is only compared by address until it is found in the queue, so a pointer that is
    // no longer queued is rejected without being read.
    if (!*link) return -1;
    if (query->for_all_peers) {
        if (engine->num_p2p_sd_queries > 0) engine->num_p2p_sd_queries--;
        for (P2pPeer* peer = engine->devices.head; peer; peer = peer->next)
            if (peer->sd_pending_bcast_queries > bcast_ahead) peer->sd_pending_bcast_queries--;
    }
    *link = query->next;
    // Drops the current-exchange reference too, since callers free the query next.
    if (engine->sd_query == query) engine->sd_query = nullptr;
    return 0;
}

// The query to send the peer next: its own, or the broadcast query its count points at.
P2pSdQuery* next_query(P2pEngine* engine, const P2pPeer* peer) {
    if (!(peer->info.dev_capab & P2P_DEV_CAPAB_SERVICE_DISCOVERY)) return nullptr;
    P2pSdQuery* found = nullptr;
    int bcast_seen = 0;
    // Whichever match lies nearer the head wins. The broadcast position starts at 1, so a peer
    // whose count is 0 matches no broadcast query. With a count of 2, the second broadcast query
    // from the head is chosen.
    for (P2pSdQuery* query = engine->sd_queries; query && !found; query = query->next) {
        if (!query->for_all_peers) {
            if (memcmp(query->peer, peer->info.p2p_device_addr, 6) == 0) found = query;
        } else if (++bcast_seen == peer->sd_pending_bcast_queries) {
            found = query;
        }
    }
    // Checked only when something is left to send. A peer with 100 recorded attempts still gets
    // one more; at 101 it is skipped.
    if (found && peer->sd_reqs > SD_REQS_MAX) {
        p2pcore_debug(engine,
                      "Too many SD request attempts to " MAC_FMT " - skip remaining queries",
                      MAC_ARGS(peer->info.p2p_device_addr));
        return nullptr;
    }
    return found;
}

} // namespace

P2pSdQuery* p2pcore_sd_query_add(P2pEngine* engine, const uint8_t* dst, const ByteBuffer* tlvs) {
    if (!tlvs) return nullptr;
    auto* query = static_cast<P2pSdQuery*>(calloc(1, sizeof(P2pSdQuery)));
    if (!query) return nullptr;
    if (dst)
        memcpy(query->peer, dst, 6);
    else
        query->for_all_peers = 1;
    // The queue holds its own copy, so the caller keeps ownership of the buffer it passed.
    query->tlvs = bytebuf_clone(tlvs);
    if (!query->tlvs) {
        free(query);
        return nullptr;
    }
    query->next = engine->sd_queries;
    engine->sd_queries = query;
    p2pcore_debug(engine, "Added SD Query %p", static_cast<void*>(query));
    if (query->for_all_peers) {
        engine->num_p2p_sd_queries++;
        // The new query took position 1, so a peer with older ones pending moves from, say, 2 to 3
        // and still points at the same query. A peer with none starts at 1, the new query.
        for (P2pPeer* peer = engine->devices.head; peer; peer = peer->next) {
            if (peer->sd_pending_bcast_queries <= 0)
                peer->sd_pending_bcast_queries = 1;
            else
                peer->sd_pending_bcast_queries++;
        }
    }
    return query;
}

int p2pcore_sd_query_cancel(P2pEngine* engine, P2pSdQuery* query) {
    if (query_unlink(engine, query) < 0) return -1;
    p2pcore_debug(engine, "Cancel pending SD query %p", static_cast<void*>(query));
    query_free(query);
    return 0;
}

void p2pcore_sd_queries_flush(P2pEngine* engine) {
    while (P2pSdQuery* query = engine->sd_queries) {
        engine->sd_queries = query->next;
        query_free(query);
    }
    engine->sd_query = nullptr;
    engine->num_p2p_sd_queries = 0;
}

void p2pcore_sd_service_update(P2pEngine* engine) {
    // The counter goes into each later request through p2pcore_sd_anqp_put.
    engine->srv_update_indic++;
}

int p2pcore_sd_req_send(P2pEngine* engine, P2pPeer* peer) {
    const uint8_t* addr = peer->info.p2p_device_addr;
    // The Listen frequency is preferred; the operating one is used only when no Listen frequency
    // is known.
    int freq = peer->listen_freq > 0 ? peer->listen_freq : peer->oper_freq;
    if (freq <= 0) {
        p2pcore_debug(engine,
                      "No Listen/Operating frequency known for the peer " MAC_FMT
                      " to send SD Request",
                      MAC_ARGS(addr));
        return -1;
    }
    P2pSdQuery* query = next_query(engine, peer);
    if (!query) return -1;
    // Applies only during a search and when a no-ACK address is recorded, all zeros meaning none.
    // The distinct -2 lets a caller tell this postponement from having nothing to send.
    if (engine->state == P2P_SEARCH && !mac_is_zero(engine->sd_query_no_ack) &&
        memcmp(engine->sd_query_no_ack, addr, 6) == 0) {
        p2pcore_debug(engine,
                      "Do not start Service Discovery with " MAC_FMT
                      " due to it being the first no-ACK peer in this search iteration",
                      MAC_ARGS(addr));
        return -2;
    }
    p2pcore_debug(engine, "Start Service Discovery with " MAC_FMT, MAC_ARGS(addr));

    const ByteBuffer* tlvs = query->tlvs;
    ByteBufferPtr request(
        gas_anqp_initial_request_build(SD_QUERY_DIALOG_TOKEN, tlvs->used + SD_FRAME_ROOM));
    if (!request) return -1;
    p2pcore_sd_anqp_put(request.get(), engine->srv_update_indic, tlvs->data, tlvs->used);
    // The length can be fixed up only after the payload has been appended.
    gas_anqp_length_fix(request.get());

    // Counted before sending, so failed sends also use up the peer's allowance.
    peer->sd_reqs++;
    engine->pending_action_state = P2P_PENDING_SD;
    engine->sd_peer = peer;
    engine->sd_query = query;
    engine->sd_query_broadcast = query->for_all_peers;
    unsigned int wait = engine->cfg->max_listen;
    // A max_listen of 300 is used as it is; 0 or anything from 5000 up becomes 5000.
    if (wait == 0 || wait >= SD_QUERY_WAIT_MS) wait = SD_QUERY_WAIT_MS;
    if (p2pcore_send_action(engine, unsigned(freq), addr, engine->cfg->dev_addr, addr,
                            request->data, request->used, wait) < 0) {
        p2pcore_debug(engine, "Failed to send Action frame");
        return -1;
    }
    return 0;
}

void p2pcore_sd_exchange_end(P2pEngine* engine) {
    engine->sd_peer = nullptr;
    P2pSdQuery* query = engine->sd_query;
    // A broadcast query stays queued because other peers may still need it. Freeing depends on a
    // successful unlink, so the queue never keeps a freed entry.
    if (query && !query->for_all_peers && query_unlink(engine, query) == 0) {
        p2pcore_debug(engine, "Remove completed SD query %p", static_cast<void*>(query));
        query_free(query);
    }
    engine->sd_query = nullptr;
}

void p2pcore_sd_exchange_abort(P2pEngine* engine) {
    // Only the exchange is forgotten; its query remains queued, so a later p2pcore_sd_req_send can
    // choose it again.
    engine->sd_peer = nullptr;
    engine->sd_query = nullptr;
}

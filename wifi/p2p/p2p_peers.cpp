// The peer table's lifetime: creation with eviction, freeing, expiry, and the queries.
#include "wifi/p2p/p2p_peers.h"

#include "wifi/p2p/p2p_engine_record.h"

#include <cstdlib>
#include <cstring>

#define MAC_FMT "%02x:%02x:%02x:%02x:%02x:%02x"
#define MAC_OF(a) (a)[0], (a)[1], (a)[2], (a)[3], (a)[4], (a)[5]

namespace {

// Strict comparison, so two equal times count as neither before the other. The eviction scan
// relies on this: it walks from the head and replaces its choice only for a strictly older entry,
// so on a tie the entry nearer the head is evicted.
bool seen_before(const OsTime& a, const OsTime& b) {
    return a.sec < b.sec || (a.sec == b.sec && a.usec < b.usec);
}

void free_info_buffers(P2pPeerInfo* info) {
    for (ByteBuffer*& ext : info->wps_vendor_ext) {
        bytebuf_free(ext);
        ext = nullptr;
    }
    bytebuf_free(info->wfd_subelems);
    bytebuf_free(info->vendor_elems);
    bytebuf_free(info->p2ps_instance);
    info->wfd_subelems = info->vendor_elems = info->p2ps_instance = nullptr;
}

} // namespace

P2pPeer* p2pcore_peer_create(P2pEngine* engine, const uint8_t* dev_addr, const P2pPeer* keep) {
    if (P2pPeer* known = p2pcore_peer_find(engine, dev_addr)) return known;
    if (engine->cfg->max_peers == 0) return nullptr;
    size_t count = 0;
    P2pPeer* oldest = nullptr;
    // One walk both counts the entries and finds the eviction candidate. The kept entry is counted
    // before it is skipped, so it still takes up a place in the table.
    for (P2pPeer* peer = engine->devices.head; peer; peer = peer->next) {
        count++;
        // The entry a caller is updating stays: a GO adding its clients is not freed under
        // its own update.
        if (peer == keep) continue;
        if (!oldest || seen_before(peer->last_seen, oldest->last_seen)) oldest = peer;
    }
    if (count >= engine->cfg->max_peers && oldest) {
        p2pcore_debug(engine, "Remove oldest peer entry to make room for a new peer");
        // Unlinking comes first because the free function never touches the list. It also means
        // the callbacks run from there no longer find this entry in the table.
        engine->devices.unlink(oldest);
        p2pcore_peer_free(engine, oldest);
    }
    // Zeroed memory gives the entry a last_seen of 0, so until the caller sets a time it is the
    // first choice for eviction and expiry.
    auto* peer = static_cast<P2pPeer*>(calloc(1, sizeof(P2pPeer)));
    if (!peer) return nullptr;
    engine->devices.push_front(peer);
    memcpy(peer->info.p2p_device_addr, dev_addr, 6);
    return peer;
}

void p2pcore_peer_free(P2pEngine* engine, P2pPeer* peer) {
    if (engine->go_neg_peer == peer) {
        // The failure callback runs while go_neg_peer still points at the intact entry, so it can
        // read which peer failed. The pointer is reset only afterwards.
        if (engine->go_neg_failed) engine->go_neg_failed(engine, -1);
        engine->go_neg_peer = nullptr;
    }
    if (engine->invite_peer == peer) engine->invite_peer = nullptr;
    // Like the others here, this pointer is a plain reference into the table. A new engine field
    // that refers to a peer needs its own reset here, or it would dangle after the free.
    if (engine->sd_peer == peer) engine->sd_peer = nullptr;
    if (engine->pending_client_disc_go == peer) engine->pending_client_disc_go = nullptr;
    if (engine->last_p2p_find_peer == peer) engine->last_p2p_find_peer = nullptr;
    if ((peer->flags & P2P_DEV_REPORTED_ONCE) && engine->cfg->dev_lost)
        engine->cfg->dev_lost(engine->cfg->cb_ctx, peer->info.p2p_device_addr);
    free_info_buffers(&peer->info);
    bytebuf_free(peer->go_neg_conf);
    free(peer);
}

void p2pcore_peers_free_all(P2pEngine* engine) {
    while (P2pPeer* peer = engine->devices.head) {
        engine->devices.unlink(peer);
        p2pcore_peer_free(engine, peer);
    }
}

void p2pcore_expire_peers(P2pEngine* engine) {
    if (!engine) return;
    OsTime now;
    os_clock_now(&now);
    P2pPeer* next;
    for (P2pPeer* peer = engine->devices.head; peer; peer = next) {
        // The successor is read first because the entry may be freed before the loop advances.
        next = peer->next;
        // Only whole seconds are compared. At now = 1000 an entry seen at 940 stays (940 + 60 >=
        // 1000), while one seen at 939 goes on to the checks below.
        if (peer->last_seen.sec + P2P_PEER_EXPIRATION_AGE >= now.sec) continue;
        // Kept without a new time, so once the negotiation ends the next pass can expire it unless
        // it was heard again.
        if (peer == engine->go_neg_peer) continue;
        const P2pEngineConfig* cfg = engine->cfg;
        if ((cfg->go_connected && cfg->go_connected(cfg->cb_ctx, peer->info.p2p_device_addr)) ||
            (engine->is_group_member &&
             engine->is_group_member(engine, peer->info.p2p_device_addr))) {
            peer->last_seen = now;
            continue;
        }
        p2pcore_debug(engine, "Expiring old peer entry " MAC_FMT, MAC_OF(peer->info.p2p_device_addr));
        engine->devices.unlink(peer);
        p2pcore_peer_free(engine, peer);
    }
}

// The reconnect flag is only ever set together with the group flag, and mode 1 clears it again. An
// unknown mode leaves both as they were.
void p2pcore_peer_set_persistent(P2pPeer* peer, int mode) {
    switch (mode) {
    case 0:
        peer->flags &= ~(P2P_DEV_PREFER_PERSISTENT_GROUP | P2P_DEV_PREFER_PERSISTENT_RECONN);
        break;
    case 1:
        peer->flags |= P2P_DEV_PREFER_PERSISTENT_GROUP;
        peer->flags &= ~P2P_DEV_PREFER_PERSISTENT_RECONN;
        break;
    case 2:
        peer->flags |= P2P_DEV_PREFER_PERSISTENT_GROUP | P2P_DEV_PREFER_PERSISTENT_RECONN;
        break;
    default:
        break;
    }
}

// Without an address the walk starts at the head; passing an entry's own address with `next` steps
// to the one after it. The result points into the entry and is valid only until that entry is
// freed.
const P2pPeerInfo* p2pcore_peer_info(P2pEngine* engine, const uint8_t* address, bool next) {
    if (!engine) return nullptr;
    P2pPeer* peer = address ? p2pcore_peer_find(engine, address) : engine->devices.head;
    if (peer && next) peer = peer->next;
    return peer ? &peer->info : nullptr;
}

int p2pcore_get_interface_addr(P2pEngine* engine, const uint8_t* dev_addr, uint8_t* iface_addr) {
    static const uint8_t zero[6] = {};
    const P2pPeer* peer = p2pcore_peer_find(engine, dev_addr);
    // New entries start zeroed, so an all-zero address means none has been learned yet. The output
    // is left untouched on failure.
    if (!peer || memcmp(peer->interface_addr, zero, 6) == 0) return -1;
    memcpy(iface_addr, peer->interface_addr, 6);
    return 0;
}

int p2pcore_get_dev_addr(P2pEngine* engine, const uint8_t* iface_addr, uint8_t* dev_addr) {
    const P2pPeer* peer = p2pcore_peer_find_by_iface(engine, iface_addr);
    if (!peer) return -1;
    memcpy(dev_addr, peer->info.p2p_device_addr, 6);
    return 0;
}

int p2pcore_get_oper_freq(P2pEngine* engine, const uint8_t* iface_addr) {
    const P2pPeer* peer = p2pcore_peer_find_by_iface(engine, iface_addr);
    return peer && peer->oper_freq > 0 ? peer->oper_freq : -1;
}

const P2pPeerInfo* p2pcore_get_go_neg_peer(P2pEngine* engine) {
    return engine->go_neg_peer ? &engine->go_neg_peer->info : nullptr;
}

// An unknown peer and a peer with nothing stored both give 0.
uint16_t p2pcore_prov_info_get(P2pEngine* engine, const uint8_t* addr) {
    const P2pPeer* peer = p2pcore_peer_find(engine, addr);
    return peer ? peer->wps_prov_info : 0;
}

void p2pcore_prov_info_clear(P2pEngine* engine, const uint8_t* addr) {
    if (P2pPeer* peer = p2pcore_peer_find(engine, addr)) peer->wps_prov_info = 0;
}

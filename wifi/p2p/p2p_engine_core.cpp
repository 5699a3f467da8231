// The engine's lifetime (creation from the glue's configuration, teardown, flush), its
// activity and Listen-channel queries, and the per-peer commands that reject or unauthorize a
// peer.
#include "wifi/helpers/eloop.h"
#include "wifi/p2p/p2p_engine.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_connect_start.h"
#include "wifi/p2p/p2p_engine_timeouts.h"
#include "wifi/p2p/p2p_invite.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_scan.h"
#include "wifi/p2p/p2p_sd_gas.h"
#include "wifi/p2p/p2ps_provision.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Creates and tears down the engine and carries out commands on single peers. p2pcore_init checks
// the configuration, allocates engine and configuration as one block, takes own copies of the
// texts and the preferred channels, then sets the defaults. p2pcore_deinit goes the other way:
// timeouts first, then p2pcore_flush, then the owned buffers, and the block last. p2pcore_flush
// also works alone and leaves the configuration in place. The peer commands look a peer up by
// address and return -1 when it is not in the table.
#define MAC_FMT "%02x:%02x:%02x:%02x:%02x:%02x"
#define MAC_OF(a) (a)[0], (a)[1], (a)[2], (a)[3], (a)[4], (a)[5]

namespace {

// The engine and its configuration copy in one block.
struct EngineBlock {
    // Must stay the first member: p2pcore_deinit casts the engine pointer back to the block to
    // delete it.
    P2pEngine engine;
    P2pEngineConfig config;
};

constexpr uint8_t GO_CONFIG_TIMEOUT_DEFAULT = 100; // 1 s
// Units of 10 ms, so 20 is 200 ms.
constexpr uint8_t CLIENT_CONFIG_TIMEOUT_DEFAULT = 20;

char* duplicate_text(const char* text) {
    return text ? strdup(text) : nullptr;
}

void free_texts(P2pEngineConfig* cfg) {
    // Each pointer is nulled after its free, so a second call does no harm.
    for (char** text : {&cfg->dev_name, &cfg->manufacturer, &cfg->model_name,
                        &cfg->model_number, &cfg->serial_number}) {
        free(*text);
        *text = nullptr;
    }
}

// Replaces the five text pointers copied from the glue with own copies: true, or false when a
// copy fails (then none is kept).
bool own_texts(P2pEngineConfig* cfg) {
    char** texts[] = {&cfg->dev_name, &cfg->manufacturer, &cfg->model_name, &cfg->model_number,
                      &cfg->serial_number};
    bool complete = true;
    for (char** text : texts) {
        // The loop runs on after a failed copy. Stopping early would leave pointers of the glue in
        // the later fields, and free_texts would then free memory the engine does not own.
        const char* given = *text;
        *text = duplicate_text(given);
        if (given && !*text) complete = false;
    }
    if (!complete) free_texts(cfg);
    return complete;
}

// Keeps pointer and count in step: a null list has count 0. A failed allocation does not fail
// creation; the engine then runs without preferred channels.
void own_pref_chan(P2pEngineConfig* cfg) {
    const P2pPrefChannel* given = cfg->pref_chan;
    // Cleared before anything can fail, so that p2pcore_deinit cannot free the glue's list.
    cfg->pref_chan = nullptr;
    if (!given || cfg->num_pref_chan == 0) {
        cfg->num_pref_chan = 0;
        return;
    }
    auto* copy =
        static_cast<P2pPrefChannel*>(os_realloc_n(nullptr, cfg->num_pref_chan, sizeof(P2pPrefChannel)));
    if (!copy) {
        cfg->num_pref_chan = 0;
        return;
    }
    memcpy(copy, given, cfg->num_pref_chan * sizeof(P2pPrefChannel));
    cfg->pref_chan = copy;
}

bool passphrase_len_valid(unsigned int length) {
    // Both bounds are inclusive.
    return length >= P2P_MIN_PASSPHRASE_LEN && length <= P2P_MAX_PASSPHRASE_LEN;
}

} // namespace

P2pEngine* p2pcore_init(const P2pEngineConfig* config) {
    if (!config || config->max_peers == 0 || !passphrase_len_valid(config->passphrase_len))
        return nullptr;
    // The empty braces zero the block: state starts as P2P_IDLE (0), and pointers not set below
    // are null.
    auto* block = new (std::nothrow) EngineBlock{};
    if (!block) return nullptr;
    P2pEngine* engine = &block->engine;
    engine->cfg = &block->config;
    // A shallow copy: the texts and pref_chan still belong to the glue until own_texts and
    // own_pref_chan replace them.
    block->config = *config;
    // On failure own_texts has already freed its copies, so only the block is left to delete.
    if (!own_texts(engine->cfg)) {
        delete block;
        return nullptr;
    }
    own_pref_chan(engine->cfg);

    p2pcore_service_hash(engine, "org.wi-fi.wfds", engine->wild_card_hash);
    // Units of 100 TU: the discoverable interval runs from 100 to 300 TU, with no further cap.
    engine->min_disc_int = 1;
    engine->max_disc_int = 3;
    engine->max_disc_tu = -1;

    uint8_t random_byte = 0;
    if (os_random_fill(&random_byte, 1) < 0) random_byte = 0;
    // Only the lowest bit counts: a random byte of 0xA7 gives 1, and a failed random read gives 0.
    engine->next_tie_breaker = random_byte & 0x01;

    // Service discovery is announced only when the glue has a callback to take the requests.
    if (config->sd_request) engine->dev_capab |= P2P_DEV_CAPAB_SERVICE_DISCOVERY;
    engine->dev_capab |= P2P_DEV_CAPAB_INVITATION_PROCEDURE;
    if (config->concurrent_operations) engine->dev_capab |= P2P_DEV_CAPAB_CONCURRENT_OPER;
    engine->dev_capab |= P2P_DEV_CAPAB_CLIENT_DISCOVERABILITY;

    engine->go_timeout = GO_CONFIG_TIMEOUT_DEFAULT;
    engine->client_timeout = CLIENT_CONFIG_TIMEOUT_DEFAULT;
    engine->go_neg_failed = p2pcore_go_neg_failed;
    engine->invite_req_send = p2pcore_invite_req_send;
    engine->invite_tx_status = p2pcore_invite_tx_status;
    engine->dev_disc_req_send = p2pcore_dev_disc_req_send;
    engine->num_p2p_sd_queries = 0;

    p2pcore_debug(engine, "initialized");
    p2pcore_channels_dump(engine, "channels", &engine->cfg->channels);
    p2pcore_channels_dump(engine, "cli_channels", &engine->cfg->cli_channels);
    return engine;
}

void p2pcore_deinit(P2pEngine* engine) {
    if (!engine) return;
    // The timeouts carry the engine as their context, so they must go before its memory does.
    p2pcore_cancel_timeouts(engine, p2pcore_scan_timeout);
    p2pcore_cancel_timeouts(engine, p2pcore_go_neg_start);
    p2pcore_cancel_timeouts(engine, p2pcore_invite_start);
    p2pcore_cancel_timeouts(engine, p2pcore_go_neg_wait_timeout);
    // Needs the configuration still in place, because the calls inside it log through its
    // callback.
    p2pcore_flush(engine);
    free(engine->req_dev_types);
    engine->req_dev_types = nullptr;
    engine->num_req_dev_types = 0;
    free_texts(engine->cfg);
    free(engine->cfg->pref_chan);
    engine->cfg->pref_chan = nullptr;
    free(engine->groups);
    engine->groups = nullptr;
    p2ps_provision_free(engine->p2ps_prov);
    engine->p2ps_prov = nullptr;
    bytebuf_free(engine->sd_resp);
    bytebuf_free(engine->sd_rx_resp);
    p2pcore_vendor_ext_clear(engine);
    freq_ranges_free(&engine->no_go_freq);
    p2pcore_asp_flush(engine);
    p2pcore_cancel_timeouts(engine, p2pcore_ext_listen_timeout);
    delete reinterpret_cast<EngineBlock*>(engine); // the engine is the block's first member
}

void p2pcore_flush(P2pEngine* engine) {
    if (!engine) return;
    // Zero for both values turns Extended Listen off and cancels its timeout.
    p2pcore_set_ext_listen(engine, 0, 0);
    p2pcore_stop_find(engine);
    p2pcore_peers_free_all(engine);
    p2pcore_sd_queries_flush(engine);
    // The frame body lies in the same block, so one free releases both.
    free(engine->after_scan_tx);
    engine->after_scan_tx = nullptr;
    engine->ssid_set = 0;
}

void p2pcore_cancel_timeouts(P2pEngine* engine, void (*handler)(void*, void*)) {
    // Matches this handler with this engine, whatever the second context is.
    eloop_remove_timeouts(handler, engine, ELOOP_ALL_CTX);
}

// Gives 0 for no engine, idle or provisioning, 2 for P2P_SEARCH and 1 for the other states.
// P2P_SD_DURING_FIND therefore gives 1, not 2.
int p2pcore_operation_running(P2pEngine* engine) {
    if (!engine || engine->state == P2P_IDLE || engine->state == P2P_PROVISIONING) return 0;
    return engine->state == P2P_SEARCH ? 2 : 1;
}

int p2pcore_get_listen_channel(const P2pEngine* engine) {
    // A channel that p2pcore_set_listen_channel has deferred does not show here until it is
    // applied.
    return engine->cfg->channel;
}

int p2pcore_config_random_social(const P2pEngineConfig* config, uint8_t* op_class,
                                 uint8_t* channel) {
    return p2pcore_random_social(&config->channels, op_class, channel);
}

int p2pcore_reject_peer(P2pEngine* engine, const uint8_t* address) {
    p2pcore_debug(engine, "Local request to reject connection attempts by peer " MAC_FMT,
                  MAC_OF(address));
    P2pPeer* peer = p2pcore_peer_find(engine, address);
    if (!peer) {
        p2pcore_debug(engine, "Peer " MAC_FMT " unknown", MAC_OF(address));
        return -1;
    }
    // Only marks the peer's record; nothing is sent or cancelled here.
    peer->status = P2P_SC_FAIL_REJECTED_BY_USER;
    peer->flags |= P2P_DEV_USER_REJECTED;
    return 0;
}

int p2pcore_unauthorize(P2pEngine* engine, const uint8_t* address) {
    p2pcore_debug(engine, "Unauthorizing " MAC_FMT, MAC_OF(address));
    P2pPeer* peer = p2pcore_peer_find(engine, address);
    if (!peer) return -1;
    // If the running negotiation is with this peer, its wait timeout is cancelled along with the
    // pointer, so it cannot fire for a negotiation that was dropped.
    if (engine->go_neg_peer == peer) {
        p2pcore_cancel_timeouts(engine, p2pcore_go_neg_wait_timeout);
        engine->go_neg_peer = nullptr;
    }
    peer->wps_method = P2pWpsMethod::NotReady;
    peer->oob_pw_id = 0;
    peer->flags &= ~(P2P_DEV_WAIT_GO_NEG_RESPONSE | P2P_DEV_WAIT_GO_NEG_CONFIRM);
    // A frame queued behind a scan would still go out to this peer afterwards. A frame for another
    // address stays queued.
    if (engine->after_scan_tx && memcmp(engine->after_scan_tx->dst, address, 6) == 0) {
        p2pcore_debug(engine, "Dropped pending Action frame to the unauthorized peer");
        free(engine->after_scan_tx);
        engine->after_scan_tx = nullptr;
    }
    return 0;
}

int p2pcore_peer_text(P2pEngine* engine, const P2pPeerInfo* info, char* buffer, size_t size) {
    if (!engine || !info) return -1;
    // Only the address is taken from info; the text comes from the peer's current table entry, and
    // a peer that has left the table gives -1.
    const P2pPeer* peer = p2pcore_peer_find(engine, info->p2p_device_addr);
    if (!peer) return -1;
    return p2pcore_peer_entry_text(peer, buffer, size);
}

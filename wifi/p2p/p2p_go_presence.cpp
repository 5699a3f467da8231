// The group owner's answers that go out in Action frames: the status of a client's Presence
// Request, and the GO Discoverability Request that asks a client to listen for a peer.
#include "wifi/p2p/p2p_go.h"

#include "wifi/helpers/text/hex_text.h"
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_build.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_go_member_find.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

namespace {

constexpr size_t GO_DISC_REQ_SIZE = 100;
constexpr unsigned int GO_DISC_REQ_WAIT_MS = 200;
constexpr int PENDING_GO_DISC_REQ = 12;

} // namespace

uint8_t p2pgo_presence_req_status(P2pGroup* group, const uint8_t* client_addr, const uint8_t*,
                                  size_t) {
    P2pEngine* engine = group->engine;
    const P2pGroupMember* member = p2pgo_member_by_iface(group, client_addr);
    if (!member || !member->client_info) {
        p2pcore_debug(engine, "Client was not in this group");
        return P2P_SC_FAIL_UNABLE_TO_ACCOMMODATE;
    }
    // The schedule the GO advertises now; the client's wish is not weighed against it.
    uint8_t noa[NOA_BUFFER_SIZE];
    const P2pEngineConfig* cfg = engine->cfg;
    int result = cfg->get_noa ? cfg->get_noa(cfg->cb_ctx, group->cfg->interface_addr, noa, sizeof noa)
                              : -1;
    if (result < 0)
        p2pcore_debug(engine, "Failed to fetch current NoA");
    else if (result == 0)
        p2pcore_debug(engine, "No NoA being advertized");
    return result > 0 || result == -1 ? P2P_SC_FAIL_UNABLE_TO_ACCOMMODATE : P2P_SC_SUCCESS;
}

int p2pgo_go_disc_req_send(P2pGroup* group, const uint8_t* dev_id, const uint8_t*, int freq) {
    P2pEngine* engine = group->engine;
    const uint8_t* own = group->cfg->interface_addr;
    const P2pGroupMember* member = p2pgo_member_by_dev(group, dev_id);
    if (!member || !member->client_info) {
        p2pcore_debug(engine, "Requested client was not in this group " MAC_FMT, MAC_ARGS(own));
        return -1;
    }
    if (!(member->dev_capab & P2P_DEV_CAPAB_CLIENT_DISCOVERABILITY)) {
        p2pcore_debug(engine, "Requested client does not support client discoverability");
        return -1;
    }
    p2pcore_debug(engine, "Schedule GO Discoverability Request to be sent to " MAC_FMT,
                  MAC_ARGS(dev_id));
    ByteBufferPtr request(bytebuf_new(GO_DISC_REQ_SIZE));
    if (!request) return -1;
    p2pcore_add_action_hdr(request.get(), P2P_GO_DISC_REQ, 0);
    engine->pending_action_state = PENDING_GO_DISC_REQ;
    const P2pEngineConfig* cfg = engine->cfg;
    int result = cfg->send_action ? cfg->send_action(cfg->cb_ctx, unsigned(freq), member->addr, own,
                                                     own, request->data, request->used,
                                                     GO_DISC_REQ_WAIT_MS)
                                  : -1;
    // The requester waits for an answer that only a sent request can bring.
    if (result < 0) {
        p2pcore_debug(engine, "Failed to send Action frame");
        return -1;
    }
    return 0;
}

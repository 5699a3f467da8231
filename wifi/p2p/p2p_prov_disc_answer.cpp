// Provision Discovery as a peer starts it: the checks of a received PD Request (plain, a new
// P2PS session, a deferred one, an advertiser's follow-on), the PD Response, and the reports
// to the glue.
#include "wifi/p2p/p2p_prov_disc.h"

#include "wifi/helpers/text/hex_text.h"
#include "wifi/p2p/p2p_build.h"
#include "wifi/p2p/p2p_bytes.h"
#include "wifi/p2p/p2p_channels.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_go.h"
#include "wifi/p2p/p2p_go_neg.h"
#include "wifi/p2p/p2p_group_params.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_prov_disc_internal.h"
#include "wifi/p2p/p2p_state.h"
#include "wifi/p2p/p2ps_provision.h"

#include <cstring>

using namespace provdisc;

namespace {

constexpr unsigned int PD_RESPONSE_WAIT_MS = 50;

// One received PD Request and what the engine made of it.
struct PdRequest {
    // The struct borrows its pointers and the parsed message by reference, so it must not outlive
    // the handler call that builds it.
    P2pEngine* engine;
    const uint8_t* src;
    const P2pMessage& msg;
    int freq;
    P2pPeer* peer = nullptr;

    uint8_t status = SC_SUCCESS;
    uint16_t reqmethod = 0; // the requested methods this device supports
    // Stays 0 when the request carries no supported method, which check_methods lets through for a
    // P2PS request that reports a final status.
    uint16_t settled = 0;   // the one method the exchange settles on
    int passwd_id = 0;

    bool p2ps = false;
    bool has_status = false;
    uint8_t req_status = 0;
    uint32_t adv_id = 0;
    uint32_t session_id = 0;
    uint8_t remote_conncap = 0;

    // This device's own role: its GO bit makes the Response offer a group and makes follow_on
    // select a GO channel. 0 means that no role was agreed.
    uint8_t conncap = 0; // the resulting connection capability
    uint8_t cpt = 0;     // the chosen coordination protocol transport
    bool auto_accept = false;
    bool deferred = false;
    // Set only after the record has matched the frame's advertisement and session, whereas
    // is_follow_on() merely says that the frame's status claims a follow-on.
    bool follow_on = false;

    // The persistent group the Response offers, when found.
    uint8_t persist_ssid[32] = {};
    // A non-zero length is what makes report_p2ps pass the SSID on. It is filled while the
    // Response is built, so the Response has to be built before the outcome is reported.
    size_t persist_ssid_len = 0;

    bool is_new_session() const { return p2ps && !has_status; }
    bool is_follow_on() const { return p2ps && has_status && req_status == SC_SUCCESS_DEFERRED; }
};

// A request without a Channel List counts as having no common channel. new_session relies on this
// to fall back to deferral, while follow_on tests for the list first so that its absence is not a
// refusal.
bool has_common_channel(PdRequest& pd) {
    const P2pMessage& msg = pd.msg;
    if (!msg.channel_list) return false;
    return p2pcore_peer_channels_check(pd.engine, &pd.engine->channels, pd.peer, msg.channel_list,
                                       msg.channel_list_len) == 0;
}

// The request's Operating Channel, added to the peer's list, is one of the negotiation list.
bool operating_channel_usable(PdRequest& pd) {
    // The attribute is a three-byte country string, then the operating class at index 3 and the
    // channel number at index 4. A request without it passes, since there is nothing to object to.
    const uint8_t* op = pd.msg.operating_channel;
    if (!op) return true;
    P2pChannels one{};
    one.reg_classes = 1;
    one.reg_class[0].reg_class = op[3];
    one.reg_class[0].channels = 1;
    one.reg_class[0].channel[0] = op[4];
    // The peer's list is extended even when the check below then fails, so a peer that names only
    // its operating channel still has that channel on record.
    p2pcore_channels_union_inplace(&pd.peer->channels, &one);
    return p2pcore_channels_includes(&pd.engine->channels, op[3], op[4]) != 0;
}

// Finds the sender, adding it from the frame when it is unknown: false when it is not there.
bool find_peer(PdRequest& pd, const uint8_t* body, size_t length) {
    P2pEngine* engine = pd.engine;
    pd.peer = p2pcore_peer_find(engine, pd.src);
    // An entry known only from a Probe Request is treated like an unknown sender and goes through
    // the add path, so that the attributes of this frame are recorded for it.
    if (pd.peer && !(pd.peer->flags & P2P_DEV_PROBE_REQ_ONLY)) return true;
    p2pcore_debug(engine, "Provision Discovery Request from unknown peer " MAC_FMT,
                  MAC_ARGS(pd.src));
    // The attributes start after the one-byte dialog token, hence the offset of one on both the
    // pointer and the length.
    if (p2pcore_peer_add(engine, pd.src, pd.freq, nullptr, 0, body + 1, length - 1, 0) < 0) {
        p2pcore_debug(engine, "Provision Discovery Request add device failed " MAC_FMT,
                      MAC_ARGS(pd.src));
        pd.peer = nullptr;
        return false;
    }
    pd.peer = p2pcore_peer_find(engine, pd.src);
    if (!pd.peer) {
        p2pcore_debug(engine, "Provision Discovery device not found " MAC_FMT, MAC_ARGS(pd.src));
        return false;
    }
    return true;
}

bool names_own_group(const P2pEngine* engine, const P2pMessage& msg) {
    for (size_t i = 0; i < engine->num_groups; i++)
        if (p2pgo_match_group_id(engine->groups[i], msg.group_id, msg.group_id_len)) return true;
    return false;
}

// The attributes a P2PS request must carry: 0, or -1 after naming the first one missing.
int p2ps_request_complete(PdRequest& pd) {
    P2pEngine* engine = pd.engine;
    const P2pMessage& msg = pd.msg;
    auto missing = [engine](const char* name) {
        p2pcore_debug(engine, "Not P2PS PD Request. Missing %s", name);
        return -1;
    };
    const struct {
        const void* attr;
        const char* name;
    } always[] = {{msg.session_id, "session_id"},
                  {msg.session_mac, "session_mac"},
                  {msg.adv_mac, "adv_mac"},
                  {msg.capability, "capability"},
                  {msg.p2p_device_info, "p2p_device_info"},
                  {msg.feature_cap, "feature_cap"}};
    for (const auto& required : always)
        if (!required.attr) return missing(required.name);
    if (msg.feature_cap_len < 2) {
        p2pcore_debug(engine, "P2PS: Invalid feature capability len");
        return -1;
    }
    // A request that only reports a final result, success or failure, sets up nothing more, so the
    // connection capability and the group attributes are not demanded of it.
    if (pd.has_status && pd.req_status != SC_SUCCESS_DEFERRED) return 0;
    if (!msg.conn_cap) return missing("conn_cap");

    enum : unsigned {
        GROUP_ID = 1,
        INTENDED = 2,
        OPER = 4,
        CHANNELS = 8,
        TIMEOUT = 16,
        LISTEN = 32
    };
    unsigned need;
    // Only these five values are accepted. Zero and other combinations, such as new together with
    // client, are rejected as invalid.
    switch (*msg.conn_cap) {
    case CONNCAP_NEW:
        need = GROUP_ID | INTENDED | OPER | CHANNELS | TIMEOUT | LISTEN;
        break;
    case CONNCAP_CLIENT:
        need = CHANNELS | LISTEN;
        break;
    case CONNCAP_GO:
        need = GROUP_ID | INTENDED | OPER;
        break;
    case CONNCAP_NEW | CONNCAP_GO:
    case CONNCAP_CLIENT | CONNCAP_GO:
        need = GROUP_ID | INTENDED | OPER | CHANNELS | TIMEOUT;
        break;
    default:
        p2pcore_debug(engine, "Invalid P2PS PD connection capability");
        return -1;
    }
    // A persistent group adds to the mask. With the client capability it starts as 8 + 32 = 40 and
    // becomes 56 with the channel list and timeout. If the sender itself is the named device, the
    // intended address and operating channel raise it to 62, leaving only the group ID optional.
    if (msg.persistent_dev) {
        need |= CHANNELS | TIMEOUT;
        if (memcmp(msg.persistent_dev, pd.src, 6) == 0) need |= INTENDED | OPER;
    }
    const struct {
        unsigned bit;
        const void* attr;
        const char* name;
    } by_conncap[] = {{GROUP_ID, msg.group_id, "group_id"},
                      {INTENDED, msg.intended_addr, "intended_addr"},
                      {OPER, msg.operating_channel, "operating_channel"},
                      {CHANNELS, msg.channel_list, "channel_list"},
                      {TIMEOUT, msg.config_timeout, "config_timeout"},
                      {LISTEN, msg.listen_channel, "listen_channel"}};
    for (const auto& required : by_conncap)
        if ((need & required.bit) && !required.attr) return missing(required.name);
    return 0;
}

// The request's methods this device supports: 0, or the failure status.
uint8_t check_methods(PdRequest& pd) {
    P2pEngine* engine = pd.engine;
    const P2pMessage& msg = pd.msg;
    if (!pd.p2ps) {
        // Masking drops the methods this device does not handle. The request fails only if nothing
        // remains, so a peer may list extra methods without harm.
        pd.reqmethod = msg.wps_config_methods & PLAIN_METHODS;
        if (!pd.reqmethod) {
            p2pcore_debug(engine, "Unsupported Config Methods in Provision Discovery Request");
            return SC_INCOMPATIBLE_PARAMS;
        }
        // A Group ID in a plain request has to match one of the groups this device runs. Without
        // the attribute the check does not apply.
        if (msg.group_id && !names_own_group(engine, msg)) {
            p2pcore_debug(engine, "PD request for unknown P2P Group ID - reject");
            return SC_INCOMPATIBLE_PARAMS;
        }
        return SC_SUCCESS;
    }
    if (p2ps_request_complete(pd) < 0) return SC_INVALID_PARAMS;
    pd.reqmethod = msg.wps_config_methods & P2PS_METHODS;
    // An empty method set is an error only for a new session or a follow-on, where a method still
    // has to be settled. A final status may come without one.
    if ((!pd.has_status || pd.req_status == SC_SUCCESS_DEFERRED) && !pd.reqmethod) {
        p2pcore_debug(engine, "Unsupported Config Methods in Provision Discovery Request");
        return SC_INCOMPATIBLE_PARAMS;
    }
    return SC_SUCCESS;
}

// What the peer asks this device to do with the PIN.
void settle_method(PdRequest& pd) {
    P2pEngine* engine = pd.engine;
    P2pPeer* peer = pd.peer;
    // Flags from an earlier exchange are cleared first; otherwise a peer that changes its method
    // would carry two contradictory marks.
    peer->flags &= ~(P2P_DEV_PD_PEER_DISPLAY | P2P_DEV_PD_PEER_KEYPAD | P2P_DEV_PD_PEER_P2PS);
    if (pd.reqmethod & METHOD_DISPLAY) {
        p2pcore_debug(engine, "Peer " MAC_FMT " requested us to show a PIN on display",
                      MAC_ARGS(pd.src));
        peer->flags |= P2P_DEV_PD_PEER_KEYPAD;
        pd.settled = METHOD_DISPLAY;
        pd.passwd_id = PASSWD_ID_DEFAULT;
    } else if (pd.reqmethod & METHOD_KEYPAD) {
        p2pcore_debug(engine, "Peer " MAC_FMT " requested us to write its PIN using keypad",
                      MAC_ARGS(pd.src));
        peer->flags |= P2P_DEV_PD_PEER_DISPLAY;
        pd.settled = METHOD_KEYPAD;
        pd.passwd_id = PASSWD_ID_REGISTRAR;
    } else if (pd.reqmethod & METHOD_P2PS) {
        p2pcore_debug(engine, "Peer " MAC_FMT " requesting P2PS PIN", MAC_ARGS(pd.src));
        peer->flags |= P2P_DEV_PD_PEER_P2PS;
        pd.settled = METHOD_P2PS;
        pd.passwd_id = PASSWD_ID_P2PS;
    } else if (pd.reqmethod & METHOD_PUSHBUTTON) {
        pd.settled = METHOD_PUSHBUTTON;
    }
}

void remove_stale_groups(PdRequest& pd) {
    const P2pEngineConfig* cfg = pd.engine->cfg;
    if (!cfg->remove_stale_groups) return;
    const P2pMessage& msg = pd.msg;
    // Without a persistent device the SSID is passed as null with length 0, so the callback can
    // tell that the peer named no persistent group.
    cfg->remove_stale_groups(cfg->cb_ctx, pd.peer->info.p2p_device_addr, msg.persistent_dev,
                             msg.persistent_dev ? msg.persistent_ssid : nullptr,
                             msg.persistent_dev ? msg.persistent_ssid_len : 0);
}

uint8_t group_capability(const P2pEngine* engine, uint8_t incoming, uint8_t role,
                         unsigned int* force_freq, unsigned int* pref_freq) {
    const P2pEngineConfig* cfg = engine->cfg;
    // Without the callback the result is 0, which the callers treat as a failed role resolution,
    // so P2PS sessions are then refused.
    if (!cfg->p2ps_group_capability) return 0;
    return cfg->p2ps_group_capability(cfg->cb_ctx, incoming, role, force_freq, pref_freq);
}

// A seeker's new session: accepted at once, deferred to the user, or refused.
void new_session(PdRequest& pd) {
    P2pEngine* engine = pd.engine;
    const P2pMessage& msg = pd.msg;
    unsigned int force_freq = 0;
    unsigned int pref_freq = 0;
    P2psAdvertisement* adv = nullptr;
    uint8_t status = SC_SUCCESS;

    // The advertisement is looked up only if the MAC is this device's own, so adv stays null on
    // either failure here and the code after the checks has to allow for that.
    if (memcmp(msg.adv_mac, engine->cfg->dev_addr, 6) != 0) {
        p2pcore_debug(engine, "P2PS PD adv mac does not match the local one");
        status = SC_INCOMPATIBLE_PARAMS;
    } else if (!(adv = p2pcore_asp_find(engine, pd.adv_id))) {
        p2pcore_debug(engine, "P2PS PD invalid adv_id=0x%X", pd.adv_id);
        status = SC_INCOMPATIBLE_PARAMS;
    } else {
        p2pcore_debug(engine, "adv_id: 0x%X, p2ps_adv: %p", pd.adv_id, static_cast<void*>(adv));
        pd.conncap =
            group_capability(engine, pd.remote_conncap, adv->auto_accept, &force_freq, &pref_freq);
        p2pcore_debug(engine, "Conncap: local:%d remote:%d result:%d", adv->auto_accept,
                      pd.remote_conncap, pd.conncap);
        p2pcore_prepare_channel(engine, pd.peer, force_freq, pref_freq, 0);
        // The choice goes by the advertisement's priority order, limited to the transports in the
        // peer's first feature capability byte. 0 means the two sides share none.
        pd.cpt = p2pcore_cpt_pick(adv->cpt_priority, msg.feature_cap[0]);
        p2pcore_debug(engine, "cpt: service:0x%x remote:0x%x result:0x%x", adv->cpt_mask,
                      msg.feature_cap[0], pd.cpt);
        if (!pd.cpt) {
            p2pcore_debug(engine, "Incompatible P2PS feature capability CPT bitmask");
            // An advertisement with config_methods of 0 sets no restriction, so the method test
            // applies only when it names some.
            status = SC_INCOMPATIBLE_PARAMS;
        } else if (adv->config_methods && !(adv->config_methods & pd.reqmethod)) {
            p2pcore_debug(engine,
                          "Unsupported config methods in Provision Discovery Request "
                          "(own=0x%x peer=0x%x)",
                          adv->config_methods, pd.reqmethod);
            status = SC_INCOMPATIBLE_PARAMS;
        } else if (adv->state == 0) {
            p2pcore_debug(engine, "P2PS state unavailable");
            status = SC_UNABLE_TO_ACCOMMODATE;
        } else if (!pd.conncap) {
            p2pcore_debug(engine, "Conncap resolution failed");
            status = SC_INCOMPATIBLE_PARAMS;
        }
    }

    if (status == SC_SUCCESS) {
        // auto_accept holds a role rather than a plain flag: the same value is handed to
        // group_capability as the local role. Any non-zero role means the session may be accepted
        // without asking.
        pd.auto_accept = adv->auto_accept != 0;
        bool offers_persistent = msg.persistent_dev != nullptr;
        // The user has to type in the PIN that the peer shows, so such a session cannot complete
        // unattended even if the advertisement accepts automatically.
        if (pd.settled == METHOD_KEYPAD) {
            p2pcore_debug(engine, "Keypad - always defer");
            pd.auto_accept = false;
        }
        // A channel mismatch does not refuse the session here, it only leaves the decision to the
        // user. The Channel List is not tested when the resulting capability is a new group.
        if (((pd.remote_conncap & (CONNCAP_NEW | CONNCAP_CLIENT)) || offers_persistent) &&
            pd.conncap != CONNCAP_NEW && !has_common_channel(pd)) {
            p2pcore_debug(engine, "No common channels - force deferred flow");
            pd.auto_accept = false;
        }
        if (((pd.remote_conncap & CONNCAP_GO) || offers_persistent) &&
            !operating_channel_usable(pd)) {
            p2pcore_debug(engine, "No common channels - force deferred flow");
            pd.auto_accept = false;
        }
    }

    // A refused session also gets a record, because send_response includes the full P2PS
    // attributes only when the engine's record matches the advertisement of the request. Any
    // record the engine held before is overwritten.
    if (status != SC_SUCCESS || pd.auto_accept) {
        if (p2pcore_p2ps_prov_init(engine, pd.adv_id, pd.session_id, pd.reqmethod, msg.session_mac,
                                   msg.adv_mac) < 0) {
            pd.status = SC_UNABLE_TO_ACCOMMODATE;
            return;
        }
        P2psProvision* prov = engine->p2ps_prov;
        prov->force_freq = force_freq;
        prov->pref_freq = pref_freq;
        // When no role was agreed, the record falls back to the advertisement's own role, or to 0
        // when no advertisement was found.
        prov->conncap = pd.conncap ? pd.conncap : uint8_t(adv ? adv->auto_accept : 0);
        prov->status = pd.conncap ? SC_SUCCESS : SC_INCOMPATIBLE_PARAMS;
        pd.status = status;
        return;
    }

    // Deferred: the user of the advertisement decides, and answers with a follow-on request.
    const P2psProvision* prov = engine->p2ps_prov;
    // A repeated request for the same advertisement keeps the existing record with its frequencies
    // and capability. Only the advertisement ID and MAC are compared here, not the session.
    bool own = prov && prov->adv_id == pd.adv_id && memcmp(prov->adv_mac, msg.adv_mac, 6) == 0;
    if (!own) {
        if (p2pcore_p2ps_prov_init(engine, pd.adv_id, pd.session_id, pd.reqmethod, msg.session_mac,
                                   msg.adv_mac) < 0) {
            pd.status = SC_UNABLE_TO_ACCOMMODATE;
            return;
        }
        P2psProvision* created = engine->p2ps_prov;
        created->force_freq = force_freq;
        created->pref_freq = pref_freq;
        created->conncap = pd.conncap;
        created->status = SC_INFO_UNAVAILABLE;
    }
    pd.deferred = true;
    // This status tells the peer to wait rather than give up: send_response counts it as accepted
    // and still returns the requested methods.
    pd.status = SC_INFO_UNAVAILABLE;
}

// The advertiser's follow-on to a session this device deferred: false when it belongs to no
// session of this device and is dropped.
bool follow_on(PdRequest& pd) {
    P2pEngine* engine = pd.engine;
    const P2pMessage& msg = pd.msg;
    P2psProvision* prov = engine->p2ps_prov;
    // The advertisement and the session must both match the record by ID and MAC. On a mismatch
    // the caller returns at once, so the peer gets no Response, nothing is reported and the record
    // stays as it was.
    if (!prov || prov->adv_id != pd.adv_id || memcmp(prov->adv_mac, msg.adv_mac, 6) != 0) {
        p2pcore_debug(engine, "P2PS Follow-on PD with mismatch Advertisement ID/MAC");
        return false;
    }
    if (prov->session_id != pd.session_id || memcmp(prov->session_mac, msg.session_mac, 6) != 0) {
        p2pcore_debug(engine, "P2PS Follow-on PD with mismatch Session ID/MAC");
        return false;
    }
    pd.follow_on = true;
    unsigned int force_freq = prov->force_freq;
    unsigned int pref_freq = prov->pref_freq;
    pd.conncap = group_capability(engine, prov->conncap, prov->role, &force_freq, &pref_freq);
    pd.cpt = p2pcore_cpt_pick(prov->cpt_priority, msg.feature_cap[0]);
    p2pcore_debug(engine, "cpt: local:0x%x remote:0x%x result:0x%x", prov->cpt_mask,
                  msg.feature_cap[0], pd.cpt);
    p2pcore_prepare_channel(engine, pd.peer, prov->force_freq, prov->pref_freq, 0);

    // The two sides hold opposite ends of the PIN, so the recorded method is mirrored before
    // comparing. A record with display needs the keypad bit in the request; a request with display
    // alone is refused as incompatible. Other methods must match as they are.
    uint16_t own_method = prov->method == METHOD_DISPLAY  ? METHOD_KEYPAD
                          : prov->method == METHOD_KEYPAD ? METHOD_DISPLAY
                                                          : prov->method;
    uint8_t status = SC_SUCCESS;
    if (!pd.conncap || !(own_method & pd.reqmethod)) {
        status = SC_INCOMPATIBLE_PARAMS;
    } else if (!pd.cpt) {
        p2pcore_debug(engine, "Incompatible P2PS feature capability CPT bitmask");
        status = SC_INCOMPATIBLE_PARAMS;
    } else if (pd.conncap != CONNCAP_NEW &&
               ((pd.remote_conncap & (CONNCAP_NEW | CONNCAP_CLIENT)) || msg.persistent_dev) &&
               msg.channel_list && !has_common_channel(pd)) {
        p2pcore_debug(engine, "No common channels in Follow-On Provision Discovery Request");
        status = SC_NO_COMMON_CHANNELS;
    }
    if (status == SC_SUCCESS) {
        // The peer's frequency is stored before the GO channel selection below, which is given the
        // peer. A class and channel pair that maps to no frequency leaves the old value in place.
        if (msg.operating_channel) {
            int oper_freq =
                p2pcore_chan_to_freq(msg.operating_channel[3], msg.operating_channel[4]);
            if (oper_freq > 0) pd.peer->oper_freq = oper_freq;
        }
        uint8_t channel_status = SC_SUCCESS;
        // Only a device that may become GO has to pick a channel. If that fails, the follow-on is
        // refused even though all earlier checks passed.
        if ((pd.conncap & CONNCAP_GO) &&
            p2pcore_go_select_channel(engine, pd.peer, &channel_status) < 0)
            status = SC_NO_COMMON_CHANNELS;
    }
    pd.status = status;
    prov->status = status;
    prov->conncap = pd.conncap;
    return true;
}

void add_response_p2ps_attrs(PdRequest& pd, ByteBuffer* buffer) {
    P2pEngine* engine = pd.engine;
    const P2pEngineConfig* cfg = engine->cfg;
    const P2pMessage& msg = pd.msg;
    // A successful follow-on is answered with SC_SUCCESS_DEFERRED instead of plain success, which
    // marks it as the completion of a deferred session. pd.status itself stays SC_SUCCESS for the
    // code that runs later.
    uint8_t status = pd.follow_on && pd.status == SC_SUCCESS ? SC_SUCCESS_DEFERRED : pd.status;
    p2pcore_add_status(buffer, status);
    uint8_t group_capab = PD_FLAGS_GROUP_CAPAB;
    if (cfg->p2p_intra_bss) group_capab |= P2P_GROUP_CAPAB_INTRA_BSS_DIST;
    if (engine->cross_connect) group_capab |= P2P_GROUP_CAPAB_CROSS_CONN;
    p2pcore_add_capability(
        buffer, uint8_t(engine->dev_capab & ~P2P_DEV_CAPAB_CLIENT_DISCOVERABILITY), group_capab);
    p2pcore_add_device_info(buffer, engine, pd.peer);

    bool persistent = false;
    // A persistent group is offered only if the peer named one, the session succeeds and the glue
    // finds a match. It then takes the place of both the new group information and the connection
    // capability attribute.
    if (msg.persistent_dev && (status == SC_SUCCESS || status == SC_SUCCESS_DEFERRED) &&
        cfg->get_persistent_group) {
        uint8_t go_dev_addr[6] = {};
        uint8_t intended_addr[6] = {};
        size_t ssid_len = 0;
        persistent =
            cfg->get_persistent_group(cfg->cb_ctx, pd.peer->info.p2p_device_addr,
                                      msg.persistent_ssid, msg.persistent_ssid_len, go_dev_addr,
                                      pd.persist_ssid, &ssid_len, intended_addr) != 0;
        if (persistent) {
            // The length comes from the callback and is capped at the 32 bytes of the buffer,
            // because it is used again when the outcome is reported.
            pd.persist_ssid_len =
                ssid_len <= sizeof pd.persist_ssid ? ssid_len : sizeof pd.persist_ssid;
            p2pcore_add_persistent_group(buffer, go_dev_addr, pd.persist_ssid, pd.persist_ssid_len);
            static const uint8_t zero[6] = {};
            // An all-zero address means that the callback supplied none, so the attribute is left
            // out.
            if (memcmp(intended_addr, zero, 6) != 0)
                p2pcore_add_intended_addr(buffer, intended_addr);
        }
    }
    if (!persistent && (pd.conncap & CONNCAP_GO))
        p2pcore_p2ps_add_group_info(engine, pd.peer, buffer);

    uint8_t op_class = engine->op_reg_class;
    uint8_t op_channel = engine->op_channel;
    // Class and channel are replaced as a pair: if either is 0, both come from the configuration,
    // so a class is not combined with a channel from another source.
    if (!op_class || !op_channel) {
        op_class = cfg->op_reg_class;
        op_channel = cfg->op_channel;
    }
    p2pcore_add_oper_channel(buffer, cfg->country, op_class, op_channel);
    // The Channel List and the configuration timeout go together. With a capability of new group
    // alone and no persistent group, both are left out.
    bool offers_group = persistent || (pd.conncap & (CONNCAP_CLIENT | CONNCAP_GO));
    if (offers_group) p2pcore_add_channel_list(buffer, cfg->country, &engine->channels);
    if (!persistent) p2pcore_add_conn_capab(buffer, pd.conncap);
    p2pcore_add_adv_id(buffer, pd.adv_id, msg.adv_mac);
    if (offers_group)
        p2pcore_add_config_timeout(buffer, engine->go_timeout, engine->client_timeout);
    p2pcore_add_session_id(buffer, pd.session_id, msg.session_mac);
    const uint8_t feature_cap[2] = {pd.cpt, 0};
    p2pcore_add_feature_capab(buffer, feature_cap, sizeof feature_cap);
}

// Picks one of three forms: the full P2PS attributes when the record belongs to this
// advertisement, a short element with the status on a refusal or for another P2PS request, and no
// P2P element at all for a plain success. A failed allocation or an element that cannot be closed
// means no Response is sent.
void send_response(PdRequest& pd) {
    P2pEngine* engine = pd.engine;
    const P2pEngineConfig* cfg = engine->cfg;
    const P2pMessage& msg = pd.msg;
    const ByteBuffer* vendor = p2pcore_vendor_elem(engine, VENDOR_ELEM_P2P_PD_RESP);
    ByteBufferPtr frame(bytebuf_new((vendor ? vendor->used : 0) + PD_FRAME_ROOM));
    if (!frame) return;
    ByteBuffer* buffer = frame.get();
    p2pcore_add_public_action_hdr(buffer, P2P_PROV_DISC_RESP, msg.dialog_token);

    const P2psProvision* prov = engine->p2ps_prov;
    // The peer is part of the test because the full attributes read its device address, and a
    // sender that could not be added has no entry.
    bool record_of_adv = pd.p2ps && prov && pd.peer && prov->adv_id == pd.adv_id &&
                         memcmp(prov->adv_mac, msg.adv_mac, 6) == 0;
    if (record_of_adv) {
        size_t length_pos = p2pcore_ie_start(buffer);
        add_response_p2ps_attrs(pd, buffer);
        if (p2pcore_ie_end(buffer, length_pos) < 0) return;
    } else if (pd.status != SC_SUCCESS || msg.adv_id) {
        size_t length_pos = p2pcore_ie_start(buffer);
        p2pcore_add_status(buffer, pd.status);
        if (prov) p2pcore_add_adv_id(buffer, prov->adv_id, prov->adv_mac);
        if (p2pcore_ie_end(buffer, length_pos) < 0) return;
    }
    bool accepted = pd.status == SC_SUCCESS || pd.status == SC_INFO_UNAVAILABLE;
    // Config Methods of 0 is how a Response signals refusal. A deferred session still echoes the
    // methods, since its outcome is open.
    p2pcore_buf_add_wps_config_methods(buffer, accepted ? pd.reqmethod : 0);
    p2pcore_buf_add_vendor_elems(buffer, vendor);

    p2pcore_debug(engine, "Sending Provision Discovery Response");
    // Without a receive frequency the Response goes out on the configured class and channel; if
    // these give no valid frequency either, nothing is sent.
    int freq = pd.freq > 0 ? pd.freq : p2pcore_chan_to_freq(cfg->reg_class, cfg->channel);
    if (freq <= 0) {
        p2pcore_debug(engine, "Unknown regulatory class/channel");
        return;
    }
    // The state is set before the frame is handed over, so that it is already in place when the
    // transmission is reported back.
    engine->pending_action_state = P2P_PENDING_PD_RESPONSE;
    if (p2pcore_send_action(engine, unsigned(freq), pd.src, cfg->dev_addr, cfg->dev_addr,
                            buffer->data, buffer->used, PD_RESPONSE_WAIT_MS) < 0)
        p2pcore_debug(engine, "Failed to send Action frame");
    else
        engine->send_action_in_progress |= P2P_SEND_ACTION_IN_FLIGHT;
}

// The P2PS outcome through the provisioning-complete callback.
struct P2psReport {
    uint8_t status = 0;
    // Selects how much is passed on: the intended address, password ID and feature capability go
    // out only with a full report. The connection capability also goes out for a failed follow-on.
    bool full = false;
    // Set only for a deferred session, where the callback has to start the user's decision instead
    // of finishing the setup.
    bool start = false;
    const char* session_info = nullptr;
    const uint8_t* group_ssid = nullptr;
    size_t group_ssid_len = 0;
};

void report_p2ps(PdRequest& pd, const P2psReport& report) {
    P2pEngine* engine = pd.engine;
    const P2pEngineConfig* cfg = engine->cfg;
    if (!cfg->p2ps_prov_complete) return;
    const P2pMessage& msg = pd.msg;
    unsigned int freq = 0;
    // A frequency is given only when this device is to be GO and the exchange succeeded; in other
    // cases, or if the channel does not map, it stays 0.
    if (pd.conncap == CONNCAP_GO && pd.status == SC_SUCCESS) {
        int oper = p2pcore_chan_to_freq(engine->op_reg_class, engine->op_channel);
        if (oper > 0) freq = unsigned(oper);
    }
    const uint8_t feature_cap[2] = {pd.cpt, 0};
    cfg->p2ps_prov_complete(
        cfg->cb_ctx, report.status, pd.src, msg.adv_mac, msg.session_mac,
        report.full ? msg.intended_addr : nullptr, pd.adv_id, pd.session_id,
        report.full || pd.follow_on ? pd.conncap : 0, report.full ? pd.passwd_id : 0,
        pd.persist_ssid_len ? pd.persist_ssid : nullptr, pd.persist_ssid_len, 0,
        report.start ? 1 : 0, report.session_info, report.full ? feature_cap : nullptr,
        report.full ? 2 : 0, freq, report.group_ssid, report.group_ssid_len);
}

// The branches are ordered: a failure sent by the peer comes first, then a follow-on, a final
// success, an accepted new session and a deferred one. A refused new session matches none of them
// and is not reported here.
void report_outcome(PdRequest& pd) {
    P2pEngine* engine = pd.engine;
    const P2pMessage& msg = pd.msg;
    P2psProvision* prov = engine->p2ps_prov;
    if (pd.has_status && pd.req_status != SC_SUCCESS && pd.req_status != SC_SUCCESS_DEFERRED) {
        pd.status = pd.req_status;
        P2psReport report;
        report.status = pd.req_status;
        report_p2ps(pd, report);
    } else if (pd.is_follow_on() && prov) {
        prov->conncap = pd.conncap;
        prov->status = pd.status;
        P2psReport report;
        report.status = pd.status == SC_SUCCESS ? SC_SUCCESS_DEFERRED : pd.status;
        report.full = pd.status == SC_SUCCESS;
        report_p2ps(pd, report);
    } else if (pd.has_status && pd.req_status == SC_SUCCESS && prov) {
        // A peer's request that failed its own checks reports nothing, not a success.
        if (pd.status != SC_SUCCESS) return;
        prov->status = SC_SUCCESS;
        P2psReport report;
        report.full = true;
        report_p2ps(pd, report);
    } else if (pd.is_new_session() && pd.status == SC_SUCCESS && pd.auto_accept) {
        P2psReport report;
        report.full = true;
        if (msg.persistent_dev) {
            report.group_ssid = msg.persistent_ssid;
            report.group_ssid_len = msg.persistent_ssid_len;
        }
        report_p2ps(pd, report);
    } else if (pd.is_new_session() && pd.deferred && prov) {
        // The record takes the peer's methods as sent, replacing the masked set stored when it was
        // created.
        prov->method = msg.wps_config_methods;
        TextPtr info;
        if (msg.session_info && msg.session_info_len) {
            // The escaped text is owned by info, and the report only borrows it, so info has to
            // live until report_p2ps returns.
            info = escaped_session_info(msg.session_info, msg.session_info_len);
            if (!info) return;
        }
        P2psReport report;
        report.full = true;
        report.start = true;
        report.session_info = info.get();
        report_p2ps(pd, report);
    }
}

// A plain request is reported whenever it succeeds, a P2PS request only when a PIN has to be shown
// or typed. An accepted new session is checked for the display case alone, because new_session
// defers each keypad request. A follow-on is reported only for the keypad case.
void report_request(PdRequest& pd) {
    const P2pEngineConfig* cfg = pd.engine->cfg;
    bool report;
    if (!pd.p2ps)
        report = pd.status == SC_SUCCESS;
    else if (pd.is_new_session())
        report = (pd.status == SC_SUCCESS && pd.passwd_id == PASSWD_ID_DEFAULT) ||
                 (pd.deferred &&
                  (pd.passwd_id == PASSWD_ID_DEFAULT || pd.passwd_id == PASSWD_ID_REGISTRAR));
    else
        report = pd.follow_on && pd.status == SC_SUCCESS && pd.passwd_id == PASSWD_ID_REGISTRAR;
    if (!report || !cfg->prov_disc_req) return;
    const P2pPeer* peer = pd.peer;
    cfg->prov_disc_req(cfg->cb_ctx, pd.src, pd.reqmethod, peer->info.p2p_device_addr,
                       peer->info.pri_dev_type, peer->info.device_name, peer->info.config_methods,
                       peer->info.dev_capab, peer->info.group_capab, pd.msg.group_id,
                       pd.msg.group_id ? pd.msg.group_id_len : 0);
}

// Turns this device's part into the opposite one for the two PIN methods: if this device displays
// the PIN, keypad is stored for the peer. Push button and P2PS are the same on both sides.
uint16_t provisioning_method(uint16_t settled) {
    switch (settled) {
    case METHOD_PUSHBUTTON:
        return METHOD_PUSHBUTTON;
    case METHOD_DISPLAY:
        return METHOD_KEYPAD;
    case METHOD_KEYPAD:
        return METHOD_DISPLAY;
    case METHOD_P2PS:
        return METHOD_P2PS;
    default:
        return 0;
    }
}

} // namespace

// Parses the frame, finds the peer, checks and settles the method, and decides a P2PS session.
// Only then does it send the Response, report to the glue and update the peer. Reporting comes
// after sending because the persistent SSID is found while the Response is built.
void p2pcore_prov_disc_req_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* body,
                              size_t length, int freq) {
    ParsedFrame parsed;
    const P2pMessage& msg = parsed.msg;
    // A frame that cannot be parsed is dropped without a Response, as there is no reliable dialog
    // token to answer with.
    if (p2pcore_parse(body, length, &parsed.msg) < 0) return;
    p2pcore_debug(engine,
                  "Received Provision Discovery Request from " MAC_FMT
                  " with config methods 0x%x (freq=%d)",
                  MAC_ARGS(src), msg.wps_config_methods, freq);

    PdRequest pd{engine, src, msg, freq};
    // The Advertisement ID alone decides whether the request is handled as P2PS. Absent optional
    // attributes leave their values at 0.
    pd.p2ps = msg.adv_id != nullptr;
    pd.has_status = msg.status != nullptr;
    pd.req_status = msg.status ? msg.status[0] : 0;
    if (msg.adv_id) pd.adv_id = p2p_get_le32(msg.adv_id);
    if (msg.session_id) pd.session_id = p2p_get_le32(msg.session_id);
    if (msg.conn_cap) pd.remote_conncap = msg.conn_cap[0];

    if (!find_peer(pd, body, length)) {
        pd.status = SC_INCOMPATIBLE_PARAMS;
    } else {
        pd.status = check_methods(pd);
        if (pd.status == SC_SUCCESS) {
            settle_method(pd);
            remove_stale_groups(pd);
            if (pd.is_new_session()) {
                new_session(pd);
            } else if (pd.is_follow_on() && !follow_on(pd)) {
                return;
            }
        }
    }

    // A request with a final status closes an exchange and gets no Response. A sender that could
    // not be added still gets a refusal, which is why the peer is tested only afterwards.
    if (!pd.has_status || pd.req_status == SC_SUCCESS_DEFERRED) send_response(pd);
    if (!pd.peer) return;
    bool peer_failed = pd.p2ps && pd.has_status && pd.req_status != SC_SUCCESS &&
                       pd.req_status != SC_SUCCESS_DEFERRED;
    // A failure reported by the peer can pass this device's own checks and leave pd.status at
    // success, so it is excluded separately. A deferred session counts as settled, so its method
    // and interface address are stored while the user decides.
    bool settled = !peer_failed && (pd.status == SC_SUCCESS || pd.deferred);
    if (pd.p2ps) report_outcome(pd);
    report_request(pd);
    if (settled) {
        pd.peer->wps_prov_info = provisioning_method(pd.settled);
        if (msg.intended_addr) memcpy(pd.peer->interface_addr, msg.intended_addr, 6);
    }
}

// Provision Discovery as this device starts it: the pending PD, the P2PS record the engine
// owns meanwhile, and the PD Request frame with its P2PS attributes.
#include "wifi/p2p/p2p_prov_disc.h"

#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/helpers/text/text_escape.h"
#include "wifi/p2p/p2p_build.h"
#include "wifi/p2p/p2p_bytes.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_go_neg.h"
#include "wifi/p2p/p2p_group_params.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_prov_disc_internal.h"
#include "wifi/p2p/p2p_state.h"
#include "wifi/p2p/p2ps_provision.h"

#include <cstring>

using namespace provdisc;

namespace {

// Builds and sends a PD Request and keeps the state by which the answer is recognised.
// p2pcore_prov_disc_req stores the methods and the P2PS record, then either leaves them stored
// while the engine is busy or passes the peer to p2pcore_prov_disc_req_send. That function picks
// the frequency, writes the frame and notes the peer's device address once the send is taken.
// Whether engine->p2ps_prov is set decides between a plain and a P2PS request throughout. The
// other functions prepare, reset or free that shared state, or write pieces of a frame.
constexpr int USER_PD_RETRIES = 120;
constexpr size_t P2PS_RECORD_ROOM = 45;
constexpr unsigned int PD_REQUEST_WAIT_MS = 200;
constexpr uint16_t WPS_ATTR_CONFIG_METHODS = 0x1008;
constexpr uint8_t WLAN_EID_VENDOR = 221;

// The method this device asks for in a P2PS request.
uint16_t p2ps_request_method(const P2psProvision* prov, const P2pPeer* peer) {
    // In a follow-on, prov->method is the method of the earlier record, copied by
    // p2pcore_prov_disc_req, so the two PIN roles swap: 0x0008 (display) becomes 0x0100 (keypad)
    // and the reverse. Anything else falls to P2PS.
    if (prov->status == SC_SUCCESS_DEFERRED) {
        if (prov->method == METHOD_DISPLAY) return METHOD_KEYPAD;
        if (prov->method == METHOD_KEYPAD) return METHOD_DISPLAY;
        return METHOD_P2PS;
    }
    // A method already set wins. Otherwise the peer's own methods decide, P2PS before display, and
    // keypad is the fallback even when the peer does not list it.
    if (prov->method) return prov->method;
    if (peer->info.config_methods & METHOD_P2PS) return METHOD_P2PS;
    if (peer->info.config_methods & METHOD_DISPLAY) return METHOD_DISPLAY;
    return METHOD_KEYPAD;
}

// A plain request carries 0; a P2PS request starts from 0x22 and adds the engine's two forwarding
// options.
uint8_t request_group_capab(const P2pEngine* engine, const P2psProvision* prov) {
    if (!prov) return 0;
    uint8_t group_capab = PD_FLAGS_GROUP_CAPAB;
    if (engine->cfg->p2p_intra_bss) group_capab |= P2P_GROUP_CAPAB_INTRA_BSS_DIST;
    if (engine->cross_connect) group_capab |= P2P_GROUP_CAPAB_CROSS_CONN;
    return group_capab;
}

// The P2PS attributes of a Request, in their order.
void add_p2ps_request_attrs(P2pEngine* engine, P2pPeer* peer, ByteBuffer* buffer) {
    // The record is read without a check, so the caller must have made sure that engine->p2ps_prov
    // is set.
    const P2pEngineConfig* cfg = engine->cfg;
    P2psProvision* prov = engine->p2ps_prov;
    // A first request, or the advertiser's answer to a deferred session, offers a group.
    bool fresh = prov->status == -1 || prov->status == SC_SUCCESS_DEFERRED;
    uint8_t conncap = prov->conncap;
    if (fresh && (conncap & (CONNCAP_NEW | CONNCAP_GO)))
        p2pcore_p2ps_add_group_info(engine, peer, buffer);
    // A first request keeps the method it asks for, which the advertiser's follow-on answers.
    if (prov->status == -1)
        prov->method = peer->req_config_methods;
    else
        p2pcore_add_status(buffer, uint8_t(prov->status));

    // Outside a fresh request this stays false, which also keeps the persistent group attributes
    // at the end out of the frame.
    bool shared = false;
    uint8_t go_dev_addr[6] = {};
    uint8_t ssid[32];
    size_t ssid_len = 0;
    uint8_t intended_addr[6] = {};
    if (fresh) {
        shared = cfg->get_persistent_group &&
                 cfg->get_persistent_group(cfg->cb_ctx, peer->info.p2p_device_addr, nullptr, 0,
                                           go_dev_addr, ssid, &ssid_len, intended_addr) != 0;
        // Keeps the later read of the SSID within the 32-byte local buffer.
        if (ssid_len > sizeof ssid) ssid_len = sizeof ssid;
        // With no shared persistent group, conncap 2 (client) gives a channel list but no
        // operating channel, 4 (GO) gives the operating channel but no list, and 1 (new) gives
        // both.
        if (shared || (conncap & (CONNCAP_NEW | CONNCAP_CLIENT)))
            p2pcore_add_channel_list(buffer, cfg->country, &engine->channels);
        if ((shared && !mac_is_zero(intended_addr)) || (conncap & (CONNCAP_NEW | CONNCAP_GO)))
            p2pcore_add_oper_channel(buffer, cfg->country, engine->op_reg_class,
                                     engine->op_channel);
    }
    if (prov->status == -1 && prov->info[0]) p2pcore_add_session_info(buffer, prov->info);
    if (fresh) p2pcore_add_conn_capab(buffer, conncap);
    p2pcore_add_adv_id(buffer, prov->adv_id, prov->adv_mac);
    if (fresh) {
        // The exact values 1, 5 and 6 bring the timeouts; client alone (2) or GO alone (4) does so
        // only with a shared persistent group.
        if (shared || conncap == CONNCAP_NEW || conncap == (CONNCAP_NEW | CONNCAP_GO) ||
            conncap == (CONNCAP_CLIENT | CONNCAP_GO))
            p2pcore_add_config_timeout(buffer, engine->go_timeout, engine->client_timeout);
        p2pcore_add_listen_channel(buffer, cfg->country, cfg->reg_class, cfg->channel);
    }
    p2pcore_add_session_id(buffer, prov->session_id, prov->session_mac);
    const uint8_t feature_cap[2] = {prov->cpt_mask, 0};
    p2pcore_add_feature_capab(buffer, feature_cap, sizeof feature_cap);
    if (shared) {
        p2pcore_add_persistent_group(buffer, go_dev_addr, ssid, ssid_len);
        // When conncap has the new or GO bit, p2pcore_p2ps_add_group_info has already written an
        // intended address, so this one is limited to 0 and 2 to avoid a second.
        if ((conncap == 0 || conncap == CONNCAP_CLIENT) && !mac_is_zero(intended_addr))
            p2pcore_add_intended_addr(buffer, intended_addr);
    }
}

} // namespace

namespace provdisc {

// Each byte may gain a backslash, hence the doubled room: three bytes a"b need four characters and
// the NUL, within the seven allocated.
TextPtr escaped_session_info(const uint8_t* info, size_t length) {
    TextPtr text(static_cast<char*>(malloc(2 * length + 1)));
    if (!text) return text;
    // Must come before the escaping, which is skipped for an empty text and would then leave the
    // buffer unset.
    text.get()[0] = '\0';
    // The text as given, up to its first NUL; an empty result is an empty text.
    size_t text_length = strnlen(reinterpret_cast<const char*>(info), length);
    if (text_length)
        text_escape_quotes(reinterpret_cast<const char*>(info), text_length, text.get(),
                           2 * length + 1);
    return text;
}

} // namespace provdisc

// The pointer is cleared because other functions test it to tell a P2PS exchange from a plain one.
void p2pcore_p2ps_prov_free(P2pEngine* engine) {
    p2ps_provision_free(engine->p2ps_prov);
    engine->p2ps_prov = nullptr;
}

// Starts the engine's record afresh with status 0, reusing the existing one if there is one.
// Returns -1 with no record set when the allocation fails.
int p2pcore_p2ps_prov_init(P2pEngine* engine, uint32_t adv_id, uint32_t session_id, uint16_t method,
                           const uint8_t* session_mac, const uint8_t* adv_mac) {
    P2psProvision* prov = engine->p2ps_prov;
    if (prov) {
        // The info buffer belongs to the record, so its pointer is saved across the memset, which
        // would otherwise lose it; only its text is emptied.
        char* info = prov->info;
        memset(prov, 0, sizeof *prov);
        prov->info = info;
        info[0] = '\0';
    } else {
        prov = p2ps_provision_alloc(0);
        if (!prov) return -1;
        engine->p2ps_prov = prov;
        prov->status = 0;
    }
    prov->adv_id = adv_id;
    prov->session_id = session_id;
    prov->method = method;
    // A null address is allowed; in a reused record that MAC then stays all zero from the memset.
    if (session_mac) memcpy(prov->session_mac, session_mac, 6);
    if (adv_mac) memcpy(prov->adv_mac, adv_mac, 6);
    return 0;
}

// The order of the list decides, not the bit order of the mask: with priorities {2, 1, 0}, mask 3
// gives 2 and mask 1 gives 1. A zero entry ends the list, and a result of 0 means nothing in
// common.
uint8_t p2pcore_cpt_pick(const uint8_t* priority, uint8_t mask) {
    for (size_t i = 0; i < P2PS_CPT_LIST_SIZE && priority[i]; i++)
        if (priority[i] & mask) return priority[i];
    return 0;
}

void p2pcore_buf_add_wps_config_methods(ByteBuffer* buffer, uint16_t config_methods) {
    constexpr size_t WPS_IE_LENGTH = 4 + 4 + 2; // OUI and type, attribute header, value
    // The element takes 12 bytes: two of header and ten of content. With less room nothing is
    // written, so no partial element can end up in the frame.
    if (p2p_buffer_room(buffer) < 2 + WPS_IE_LENGTH) return;
    p2p_put_u8(buffer, WLAN_EID_VENDOR);
    p2p_put_u8(buffer, WPS_IE_LENGTH);
    p2p_put_be32(buffer, OUI_TYPE_WPS);
    p2p_put_be16(buffer, WPS_ATTR_CONFIG_METHODS);
    p2p_put_be16(buffer, 2);
    p2p_put_be16(buffer, config_methods);
}

// Writes the group id and the intended address, from the glue's group if get_go_info returns
// nonzero, else from the engine's own SSID. It may also change the record's frequencies, so it is
// more than a frame writer.
void p2pcore_p2ps_add_group_info(P2pEngine* engine, P2pPeer* peer, ByteBuffer* buffer) {
    const P2pEngineConfig* cfg = engine->cfg;
    uint8_t intended_addr[6] = {};
    uint8_t ssid[32];
    size_t ssid_len = 0;
    int group_iface = 0;
    unsigned int freq = 0;
    if (cfg->get_go_info &&
        cfg->get_go_info(cfg->cb_ctx, intended_addr, ssid, &ssid_len, &group_iface, &freq)) {
        if (ssid_len > sizeof ssid) ssid_len = sizeof ssid;
        // The glue's channel becomes binding for the session and drops the preferred one. Requests
        // call this function before they write engine->op_channel, so the channel is prepared
        // first.
        if (freq && engine->p2ps_prov) {
            engine->p2ps_prov->force_freq = freq;
            engine->p2ps_prov->pref_freq = 0;
            if (peer) p2pcore_prepare_channel(engine, peer, freq, 0, 1);
        }
        p2pcore_add_group_id(buffer, cfg->dev_addr, ssid, ssid_len);
        p2pcore_add_intended_addr(buffer, group_iface ? engine->intended_addr : intended_addr);
        return;
    }
    // The SSID is built once and kept, so later calls offer the same group name.
    if (!engine->ssid_set) {
        p2pcore_build_ssid(engine, engine->ssid, &engine->ssid_len);
        engine->ssid_set = 1;
    }
    p2pcore_add_group_id(buffer, cfg->dev_addr, engine->ssid, engine->ssid_len);
    // group_iface counts here too, since the glue may set it and still return 0.
    p2pcore_add_intended_addr(buffer, group_iface ? engine->intended_addr : cfg->dev_addr);
}

void p2pcore_prov_disc_clear(P2pEngine* engine) {
    // A zero address means no peer is pending, so the lookup is skipped and only the engine's own
    // fields are reset.
    if (!mac_is_zero(engine->pending_pd_devaddr)) {
        P2pPeer* peer = p2pcore_peer_find(engine, engine->pending_pd_devaddr);
        // A peer with a PD for join keeps its methods, so its request still counts as open.
        if (peer && !(peer->flags & P2P_DEV_PD_FOR_JOIN)) peer->req_config_methods = 0;
    }
    engine->user_initiated_pd = 0;
    memset(engine->pending_pd_devaddr, 0, sizeof engine->pending_pd_devaddr);
    engine->pd_retries = 0;
    engine->pd_force_freq = 0;
}

// Takes ownership of p2ps_prov on every path. Returns -1 for an unusable peer or a plain request
// without methods, 0 when postponed, otherwise the result of the send.
int p2pcore_prov_disc_req(P2pEngine* engine, const uint8_t* peer_addr, P2psProvision* p2ps_prov,
                          uint16_t config_methods, int join, int force_freq,
                          int user_initiated_pd) {
    // Holding the record here frees it on the early returns, until release() hands it to the
    // engine.
    P2psProvisionPtr prov(p2ps_prov);
    P2pPeer* peer = p2pcore_peer_find(engine, peer_addr);
    if (!peer) peer = p2pcore_peer_find_by_iface(engine, peer_addr);
    if (!peer || (peer->flags & P2P_DEV_PROBE_REQ_ONLY)) {
        p2pcore_debug(engine, "Provision Discovery Request destination " MAC_FMT " not yet known",
                      MAC_ARGS(peer_addr));
        return -1;
    }
    p2pcore_debug(engine, "Provision Discovery Request with " MAC_FMT " (config methods 0x%x)",
                  MAC_ARGS(peer_addr), config_methods);
    if (config_methods == 0 && !prov) return -1;

    // The method has to be copied before the old record is freed below; p2ps_request_method later
    // swaps it for the follow-on.
    if (prov && prov->status == SC_SUCCESS_DEFERRED && engine->p2ps_prov)
        prov->method = engine->p2ps_prov->method;
    peer->wps_prov_info = 0;
    p2pcore_p2ps_prov_free(engine);
    engine->p2ps_prov = prov.release();
    peer->req_config_methods = config_methods;
    if (join)
        peer->flags |= P2P_DEV_PD_FOR_JOIN;
    else
        peer->flags &= ~P2P_DEV_PD_FOR_JOIN;

    // The record, methods and join flag are already stored at this point, but the dialog token,
    // retry count and forced frequency are left untouched. The 0 returned means accepted, not
    // sent.
    if (engine->state != P2P_IDLE && engine->state != P2P_SEARCH &&
        engine->state != P2P_LISTEN_ONLY) {
        p2pcore_debug(
            engine,
            "Busy with other operations; postpone Provision Discovery Request with " MAC_FMT
            " (config methods 0x%x)",
            MAC_ARGS(peer_addr), config_methods);
        return 0;
    }
    engine->pd_force_freq = force_freq;
    engine->user_initiated_pd = uint8_t(user_initiated_pd ? 1 : 0);
    if (user_initiated_pd) engine->pd_retries = USER_PD_RETRIES;
    // Zero is skipped when the token wraps, so a request started here never carries token 0.
    peer->dialog_token++;
    if (peer->dialog_token == 0) peer->dialog_token = 1;
    return p2pcore_prov_disc_req_send(engine, peer, join, force_freq);
}

int p2pcore_prov_disc_req_send(P2pEngine* engine, P2pPeer* peer, int join, int force_freq) {
    const P2pEngineConfig* cfg = engine->cfg;
    const uint8_t* dev_addr = peer->info.p2p_device_addr;
    // A forced frequency wins over the peer's listen frequency, and that over its operating one:
    // with 0, 0 and 2437 the frame goes out on 2437.
    int freq = force_freq > 0          ? force_freq
               : peer->listen_freq > 0 ? peer->listen_freq
                                       : peer->oper_freq;
    if (freq <= 0) {
        p2pcore_debug(engine,
                      "No Listen/Operating frequency known for the peer " MAC_FMT
                      " to send Provision Discovery Request",
                      MAC_ARGS(dev_addr));
        return -1;
    }
    if ((peer->flags & P2P_DEV_GROUP_CLIENT_ONLY) &&
        !(peer->info.dev_capab & P2P_DEV_CAPAB_CLIENT_DISCOVERABILITY)) {
        p2pcore_debug(engine,
                      "Cannot use PD with P2P Device " MAC_FMT
                      " that is in a group and is not discoverable",
                      MAC_ARGS(dev_addr));
        return -1;
    }

    P2psProvision* prov = engine->p2ps_prov;
    if (prov) {
        uint16_t method = p2ps_request_method(prov, peer);
        // Replaces the caller's methods, because the response handler accepts only an answer equal
        // to this field.
        peer->req_config_methods = method;
        p2pcore_debug(engine,
                      "Building PD Request based on P2PS config method 0x%x status %d --> "
                      "req_config_methods 0x%x",
                      prov->method, prov->status, method);
        if (p2pcore_prepare_channel(engine, peer, prov->force_freq, prov->pref_freq, 1) < 0)
            return -1;
    }

    const ByteBuffer* vendor = p2pcore_vendor_elem(engine, VENDOR_ELEM_P2P_PD_REQ);
    size_t room = (vendor ? vendor->used : 0) + PD_FRAME_ROOM;
    // The session text has no fixed length, so its size is added to the fixed room.
    if (prov) room += strlen(prov->info) + P2PS_RECORD_ROOM;
    ByteBufferPtr frame(bytebuf_new(room));
    if (!frame) return -1;
    ByteBuffer* buffer = frame.get();
    p2pcore_add_public_action_hdr(buffer, P2P_PROV_DISC_REQ, peer->dialog_token);

    size_t length_pos = p2pcore_ie_start(buffer);
    p2pcore_add_capability(buffer,
                           uint8_t(engine->dev_capab & ~P2P_DEV_CAPAB_CLIENT_DISCOVERABILITY),
                           request_group_capab(engine, prov));
    p2pcore_add_device_info(buffer, engine, peer);
    // Only a plain join names the peer's group here; a P2PS request brings its group attributes
    // through add_p2ps_request_attrs.
    if (!prov && join) {
        size_t ssid_len = peer->oper_ssid_len <= 32 ? peer->oper_ssid_len : 32;
        p2pcore_add_group_id(buffer, dev_addr, peer->oper_ssid, ssid_len);
    }
    if (prov) add_p2ps_request_attrs(engine, peer, buffer);
    if (p2pcore_ie_end(buffer, length_pos) < 0) return -1;
    // The WPS element stands on its own, so it is added only after the P2P element has been
    // closed.
    p2pcore_buf_add_wps_config_methods(buffer, peer->req_config_methods);
    p2pcore_buf_add_vendor_elems(buffer, vendor);

    if (engine->state != P2P_IDLE) p2pcore_stop_listen_for_freq(engine, freq);
    engine->pending_action_state = P2P_PENDING_PD;
    if (p2pcore_send_action(engine, unsigned(freq), dev_addr, cfg->dev_addr, dev_addr, buffer->data,
                            buffer->used, PD_REQUEST_WAIT_MS) < 0) {
        p2pcore_debug(engine, "Failed to send Action frame");
        return -1;
    }
    // Recorded only after a successful send. It is the device address even when the caller gave an
    // interface address, and the response handler compares it in that form.
    memcpy(engine->pending_pd_devaddr, dev_addr, 6);
    return 0;
}

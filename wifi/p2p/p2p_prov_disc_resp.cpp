// The peer's answer to this device's PD Request: the checks of a P2PS Response against the
// running P2PS record, the method the peer accepted, the outcome reported to the glue, and
// the GO Negotiation that a Provision-Discovery-first connection starts next.
#include "wifi/p2p/p2p_prov_disc.h"

#include "wifi/helpers/text/hex_text.h"
#include "wifi/p2p/p2p_bytes.h"
#include "wifi/p2p/p2p_channels.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_go_neg.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_prov_disc_internal.h"
#include "wifi/p2p/p2p_state.h"
#include "wifi/p2p/p2ps_provision.h"

#include <cstring>

using namespace provdisc;

namespace {

// A P2PS Response that belongs to the running record and carries what its outcome needs.
bool p2ps_response_valid(P2pEngine* engine, const P2psProvision* prov, const P2pMessage& msg) {
    // Every one of these must be present whatever the status. The first one missing is logged and
    // the response dropped, so the checks below can read the identifiers and the status without
    // testing for null.
    const struct {
        const void* attr;
        const char* name;
    } required[] = {{msg.status, "status"},
                    {msg.adv_id, "adv_id"},
                    {msg.adv_mac, "adv_mac"},
                    {msg.capability, "capability"},
                    {msg.p2p_device_info, "p2p_device_info"},
                    {msg.session_id, "session_id"},
                    {msg.session_mac, "session_mac"},
                    {msg.feature_cap, "feature_cap"}};
    for (const auto& attribute : required) {
        if (!attribute.attr) {
            p2pcore_debug(engine, "P2PS PD Response missing %s", attribute.name);
            return false;
        }
    }
    // All four identifiers must match the running record; an answer to another session is dropped
    // and leaves the record as it was.
    const char* mismatch = nullptr;
    if (p2p_get_le32(msg.session_id) != prov->session_id)
        mismatch = "Session ID";
    else if (memcmp(msg.session_mac, prov->session_mac, 6) != 0)
        mismatch = "Session MAC";
    else if (p2p_get_le32(msg.adv_id) != prov->adv_id)
        mismatch = "Advertisement ID";
    else if (memcmp(msg.adv_mac, prov->adv_mac, 6) != 0)
        mismatch = "Advertisement MAC";
    if (mismatch) {
        p2pcore_debug(engine, "Ignore PD Response with unexpected %s", mismatch);
        return false;
    }
    if (msg.listen_channel) {
        p2pcore_debug(engine, "Ignore malformed PD Response - unexpected Listen Channel");
        return false;
    }
    uint8_t status = msg.status[0];
    // The two presence tests are equal when both attributes are there or both are missing, so a
    // success must carry exactly one of them.
    if (status == SC_SUCCESS && (msg.conn_cap != nullptr) == (msg.persistent_dev != nullptr)) {
        p2pcore_debug(engine, "Ignore malformed PD Response - either conn_cap or persistent "
                              "group should be present");
        return false;
    }
    if (msg.persistent_dev && status != SC_SUCCESS) {
        p2pcore_debug(engine, "Ignore malformed PD Response - persistent group is present, but "
                              "the status isn't success");
        return false;
    }
    uint8_t conncap = msg.conn_cap ? msg.conn_cap[0] : 0;
    // With neither role bit nor a persistent group there is no group to describe, as in a refusal
    // or deferral without conn_cap.
    if (!(conncap & (CONNCAP_CLIENT | CONNCAP_GO)) && !msg.persistent_dev) return true;
    // A peer that is client (2) must bring the first two, as must a persistent group without
    // conn_cap; a peer that is GO (4) must bring all five.
    const struct {
        bool needed;
        const void* attr;
        const char* name;
    } group_attrs[] = {{true, msg.channel_list, "channel_list"},
                       {true, msg.config_timeout, "config_timeout"},
                       {(conncap & CONNCAP_GO) != 0, msg.group_id, "group_id"},
                       {(conncap & CONNCAP_GO) != 0, msg.intended_addr, "intended_addr"},
                       {(conncap & CONNCAP_GO) != 0, msg.operating_channel, "operating_channel"}};
    for (const auto& attribute : group_attrs) {
        if (attribute.needed && !attribute.attr) {
            p2pcore_debug(engine, "P2PS PD Response missing %s", attribute.name);
            return false;
        }
    }
    return true;
}

// This device's capability is the mirror of the peer's.
uint8_t mirrored_conncap(const P2pMessage& msg) {
    // Client (2) and GO (4) change places, while 0 or a missing attribute becomes new (1). Other
    // values, such as 1, pass unchanged.
    uint8_t conncap = msg.conn_cap ? msg.conn_cap[0] : 0;
    if (conncap == 0) return CONNCAP_NEW;
    if (conncap == CONNCAP_CLIENT) return CONNCAP_GO;
    if (conncap == CONNCAP_GO) return CONNCAP_CLIENT;
    return conncap;
}

// The group's channel for an accepted P2PS session: 0, or the failure status.
uint8_t settle_p2ps_channel(P2pEngine* engine, P2pPeer* peer, const P2pMessage& msg,
                            uint8_t conncap, unsigned int* freq) {
    if (msg.channel_list &&
        p2pcore_peer_channels_check(engine, &engine->channels, peer, msg.channel_list,
                                    msg.channel_list_len) < 0) {
        p2pcore_debug(engine, "P2PS PD Response - no common channels");
        return SC_NO_COMMON_CHANNELS;
    }
    // The peer's operating channel is only taken when both lists hold it.
    if (const uint8_t* op = msg.operating_channel) {
        // Bytes 3 and 4 are the operating class and channel, after the three-byte country string.
        // A channel outside either list is only logged; the session goes on with the peer's
        // earlier oper_freq.
        if (p2pcore_channels_includes(&engine->channels, op[3], op[4]) &&
            p2pcore_channels_includes(&peer->channels, op[3], op[4])) {
            int oper_freq = p2pcore_chan_to_freq(op[3], op[4]);
            if (oper_freq > 0) peer->oper_freq = oper_freq;
        } else {
            p2pcore_debug(engine, "P2PS PD Response - invalid operating channel");
        }
    }
    // Only the GO side chooses the channel. As a client this device leaves *freq untouched, so the
    // caller's 0 is what gets reported.
    if (conncap == CONNCAP_GO) {
        uint8_t status = SC_SUCCESS;
        // The status filled in by the selection is not passed on; each failure here is reported as
        // no common channels.
        if (p2pcore_go_select_channel(engine, peer, &status) < 0) {
            p2pcore_debug(engine, "P2PS PD channel selection failed");
            return SC_NO_COMMON_CHANNELS;
        }
        int oper_freq = p2pcore_chan_to_freq(engine->op_reg_class, engine->op_channel);
        if (oper_freq > 0) *freq = unsigned(oper_freq);
    }
    return SC_SUCCESS;
}

// Deferred success (12) counts as success. For any other nonzero status the group, capability and
// password fields are blanked, while the session and advertisement identifiers still tell the glue
// which session ended.
void report_p2ps_done(P2pEngine* engine, const uint8_t* src, const P2psProvision* prov,
                      const P2pMessage& msg, uint8_t status, uint8_t conncap, int passwd_id,
                      unsigned int freq) {
    const P2pEngineConfig* cfg = engine->cfg;
    if (!cfg->p2ps_prov_complete) return;
    bool success = status == SC_SUCCESS || status == SC_SUCCESS_DEFERRED;
    const uint8_t* group_ssid = nullptr;
    size_t group_ssid_len = 0;
    // A group id is a six-byte device address followed by the SSID, so 15 bytes give an SSID of 9,
    // and 6 or fewer give none.
    if (success && msg.group_id && msg.group_id_len > 6) {
        group_ssid = msg.group_id + 6;
        group_ssid_len = msg.group_id_len - 6;
    }
    // This device sends no Response of its own: a group it is to start may start at once.
    cfg->p2ps_prov_complete(cfg->cb_ctx, status, src, prov->adv_mac, prov->session_mac,
                            success ? msg.intended_addr : nullptr, prov->adv_id, prov->session_id,
                            success ? conncap : 0, success ? passwd_id : 0,
                            success && msg.persistent_dev ? msg.persistent_ssid : nullptr,
                            success && msg.persistent_dev ? msg.persistent_ssid_len : 0, 1, 0,
                            nullptr, success ? msg.feature_cap : nullptr,
                            success ? msg.feature_cap_len : 0, freq, group_ssid, group_ssid_len);
}

// Without a record the advertisement id is 0 and its MAC null. The record is read here, so callers
// free it only afterwards.
void report_failure(P2pEngine* engine, const uint8_t* src, int status, const P2psProvision* prov,
                    const char* session_info) {
    const P2pEngineConfig* cfg = engine->cfg;
    if (!cfg->prov_disc_fail) return;
    cfg->prov_disc_fail(cfg->cb_ctx, src, status, prov ? prov->adv_id : 0,
                        prov ? prov->adv_mac : nullptr, session_info);
}

} // namespace

// Runs in three stages: checks that drop the frame and leave the pending request alone, the
// outcome by method and status, and then the follow-up work. The request is closed only once the
// first stage has passed.
void p2pcore_prov_disc_resp_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* body,
                               size_t length) {
    ParsedFrame parsed;
    const P2pMessage& msg = parsed.msg;
    if (p2pcore_parse(body, length, &parsed.msg) < 0) return;
    // While a record is held, every response must pass the P2PS checks, even one from a peer that
    // has no request open.
    if (engine->p2ps_prov && !p2ps_response_valid(engine, engine->p2ps_prov, msg)) return;
    uint8_t conncap = mirrored_conncap(msg);

    p2pcore_debug(engine,
                  "Received Provision Discovery Response from " MAC_FMT " with config methods 0x%x",
                  MAC_ARGS(src), msg.wps_config_methods);
    P2pPeer* peer = p2pcore_peer_find(engine, src);
    // Zero methods mean no open request. The field is zeroed once an answer has been handled, so a
    // repeated response is dropped here.
    if (!peer || !peer->req_config_methods) {
        p2pcore_debug(
            engine, "Ignore Provision Discovery Response from " MAC_FMT " with no pending request",
            MAC_ARGS(src));
        return;
    }
    // A late answer to an earlier request has an older token and must not settle the current one.
    if (msg.dialog_token != peer->dialog_token) {
        p2pcore_debug(engine,
                      "Ignore Provision Discovery Response with unexpected Dialog Token %u "
                      "(expected %u)",
                      msg.dialog_token, peer->dialog_token);
        return;
    }

    // Whether this answers the pending PD is known before the pending address is dropped.
    bool pending_peer = memcmp(engine->pending_pd_devaddr, peer->info.p2p_device_addr, 6) == 0;
    // Zeroing the address first makes p2pcore_prov_disc_clear skip the peer, so req_config_methods
    // survives for the comparison below.
    if (engine->pending_action_state == P2P_PENDING_PD) {
        memset(engine->pending_pd_devaddr, 0, sizeof engine->pending_pd_devaddr);
        engine->pending_action_state = 0;
    }
    if (pending_peer) p2pcore_prov_disc_clear(engine);

    bool accepted = false;
    int passwd_id = 0;
    // A response without a status attribute counts as success; with a record the attribute was
    // already required.
    uint8_t status = msg.status ? msg.status[0] : SC_SUCCESS;
    P2psProvision* prov = engine->p2ps_prov;
    // Both facts are noted now because the record may be freed before the last decisions need
    // them.
    bool had_record = prov != nullptr;
    bool seeker = prov && (prov->seeker & 1);
    // The methods must be equal, not merely overlap: a peer asked for 0x0008 that answers 0 or
    // 0x0108 has refused.
    if (msg.wps_config_methods != peer->req_config_methods) {
        p2pcore_debug(engine,
                      "Peer rejected our Provision Discovery Request (received config_methods "
                      "0x%x expected 0x%x",
                      msg.wps_config_methods, peer->req_config_methods);
        // The report has to precede the free, since it passes a pointer into the record.
        report_failure(engine, src, SC_INCOMPATIBLE_PARAMS, prov, nullptr);
        p2pcore_p2ps_prov_free(engine);
    } else {
        // The flags tell the peer's role in this exchange, so those of an earlier one are dropped
        // first.
        peer->flags &= ~(P2P_DEV_PD_PEER_DISPLAY | P2P_DEV_PD_PEER_KEYPAD | P2P_DEV_PD_PEER_P2PS);
        if (msg.wps_config_methods & METHOD_DISPLAY) {
            p2pcore_debug(engine, "Peer " MAC_FMT " accepted to show a PIN on display",
                          MAC_ARGS(src));
            peer->flags |= P2P_DEV_PD_PEER_DISPLAY;
            // The password id is seen from this device: the peer shows the PIN, so it is entered
            // here (5). In the keypad case below the PIN is shown here (1).
            passwd_id = PASSWD_ID_REGISTRAR;
        } else if (msg.wps_config_methods & METHOD_KEYPAD) {
            p2pcore_debug(engine, "Peer " MAC_FMT " accepted to write our PIN using keypad",
                          MAC_ARGS(src));
            peer->flags |= P2P_DEV_PD_PEER_KEYPAD;
            passwd_id = PASSWD_ID_DEFAULT;
        } else if (msg.wps_config_methods & METHOD_P2PS) {
            p2pcore_debug(engine, "Peer " MAC_FMT " accepted P2PS PIN", MAC_ARGS(src));
            peer->flags |= P2P_DEV_PD_PEER_P2PS;
            passwd_id = PASSWD_ID_P2PS;
        }

        if (prov && (status == SC_SUCCESS || status == SC_SUCCESS_DEFERRED)) {
            unsigned int freq = 0;
            // A channel failure replaces the peer's status: a response with 0 but no common
            // channel is reported as 7, with the success fields blanked.
            uint8_t outcome = settle_p2ps_channel(engine, peer, msg, conncap, &freq);
            report_p2ps_done(engine, src, prov, msg, outcome == SC_SUCCESS ? status : outcome,
                             conncap, passwd_id, freq);
            // Freed only after the report, which hands the glue the record's two MAC addresses.
            p2pcore_p2ps_prov_free(engine);
            accepted = outcome == SC_SUCCESS;
        } else if (prov && status > SC_INFO_UNAVAILABLE) {
            // Reached with any status above 1 except 12, which the branch before has taken. The
            // session is over, so the record goes as well.
            report_p2ps_done(engine, src, prov, msg, status, conncap, passwd_id, 0);
            p2pcore_p2ps_prov_free(engine);
        } else if (prov) {
            // Deferred: the advertiser's user decides and comes back with a follow-on.
            const P2pEngineConfig* cfg = engine->cfg;
            if (cfg->remove_stale_groups)
                cfg->remove_stale_groups(cfg->cb_ctx, peer->info.p2p_device_addr, nullptr, nullptr,
                                         0);
            TextPtr info;
            // The text stays null when the response has none or when memory runs out, and the
            // deferral is reported either way.
            if (msg.session_info && msg.session_info_len)
                info = escaped_session_info(msg.session_info, msg.session_info_len);
            // The record is not freed here: a follow-on request still needs its method, which
            // p2pcore_prov_disc_req copies from it.
            report_failure(engine, src, SC_INVALID_PARAMS, prov, info.get());
            // A deferral counts as accepted so that the agreed method is stored in wps_prov_info
            // below.
            accepted = true;
        } else if (status != SC_SUCCESS) {
            p2pcore_debug(engine, "Peer rejected our Provision Discovery Request");
            report_failure(engine, src, SC_INCOMPATIBLE_PARAMS, nullptr, nullptr);
        } else {
            accepted = true;
        }
        if (accepted) {
            peer->wps_prov_info = msg.wps_config_methods;
            // Lets the peer be known by the interface address it means to use in the group.
            if (msg.intended_addr) memcpy(peer->interface_addr, msg.intended_addr, 6);
        }
    }

    // Closes the request on every outcome, refusals included.
    peer->req_config_methods = 0;
    const P2pEngineConfig* cfg = engine->cfg;
    if (cfg->send_action_done) cfg->send_action_done(cfg->cb_ctx);
    if (peer->flags & P2P_DEV_PD_BEFORE_GO_NEG) {
        p2pcore_debug(engine, "Start GO Neg after the PD-before-GO-Neg workaround with " MAC_FMT,
                      MAC_ARGS(peer->info.p2p_device_addr));
        // Cleared before the negotiation starts, so that a later response does not start it again.
        // This path returns without calling prov_disc_resp or resuming a find.
        peer->flags &= ~P2P_DEV_PD_BEFORE_GO_NEG;
        p2pcore_go_neg_req_send(engine, peer);
        return;
    }

    // The seeker's glue hears of PIN methods only. If the peer shows the PIN, it is told once the
    // session is accepted; if this device shows it, already on a deferral, as with method 0x0100
    // and status 1. Method 0x0008 with status 1 is not reported here.
    bool seeker_answer =
        seeker &&
        ((accepted && status != SC_INFO_UNAVAILABLE && passwd_id == PASSWD_ID_REGISTRAR) ||
         (status == SC_INFO_UNAVAILABLE && passwd_id == PASSWD_ID_DEFAULT));
    // Uses had_record instead of the engine's pointer, which may be null by now and would make a
    // finished P2PS session look plain.
    bool plain_success = !had_record && accepted;
    if ((plain_success || seeker_answer) && cfg->prov_disc_resp)
        cfg->prov_disc_resp(cfg->cb_ctx, src, msg.wps_config_methods);
    // The find was paused for this exchange, so its timeout is cancelled before the search goes
    // on.
    if (engine->state == P2P_PD_DURING_FIND) {
        p2pcore_clear_timeout(engine);
        p2pcore_continue_find(engine);
    }
}

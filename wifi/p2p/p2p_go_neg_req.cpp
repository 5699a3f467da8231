// GO Negotiation Request: the one this device sends to a peer, and the one a peer sends us
// with the Response it gets back. Without a connection authorized for the peer the answer is
// "not ready" (status 1) and the glue hears of the Request.
#include "wifi/p2p/p2p_go_neg.h"
#include "wifi/p2p/p2p_go_neg_internal.h"

#include "wifi/helpers/eloop.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_build.h"
#include "wifi/p2p/p2p_channels.h"
#include "wifi/p2p/p2p_connect_start.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_engine_timeouts.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_prov_disc.h"
#include "wifi/p2p/p2p_state.h"

#include <cstring>

namespace {

// Milliseconds passed to p2pcore_send_action along with a Request; the shorter value below goes
// with a Response.
constexpr unsigned int GO_NEG_REQ_WAIT_MS = 500;
constexpr unsigned int GO_NEG_RESP_WAIT_MS = 100;

// The WPS config method a Provision Discovery asks the peer for, 0 when none matches.
uint16_t pd_config_method(P2pWpsMethod method) {
    // The bit names what the peer has to do, so Display and Keypad look swapped against our own
    // role. A method without a case, such as Nfc or NotReady, gives 0, and p2pcore_go_neg_req_send
    // then returns -1 instead of starting a Provision Discovery.
    switch (method) {
    case P2pWpsMethod::Display: return 0x0100; // the peer enters our PIN on its keypad
    case P2pWpsMethod::Keypad: return 0x0008;  // the peer displays its PIN
    case P2pWpsMethod::PushButton: return 0x0080;
    case P2pWpsMethod::P2ps: return 0x1000;
    default: return 0;
    }
}

// Takes the first positive frequency in the order out-of-band, listen, operating. With 0, 2412 and
// 5180 the Request goes out on 2412. The last one is returned untested, so the caller has to
// refuse a result of 0 or less.
int peer_request_freq(const P2pPeer* peer) {
    if (peer->oob_go_neg_freq > 0) return peer->oob_go_neg_freq;
    if (peer->listen_freq > 0) return peer->listen_freq;
    return peer->oper_freq;
}

// Builds the whole frame and hands ownership to the caller. It gives nullptr when the allocation
// fails, the P2P element cannot be closed or the WPS element cannot be built; the smart pointer
// frees a half-built frame.
ByteBuffer* build_request(P2pEngine* engine, P2pPeer* peer) {
    const P2pEngineConfig* cfg = engine->cfg;
    const ByteBuffer* vendor = p2pcore_vendor_elem(engine, VENDOR_ELEM_P2P_GO_NEG_REQ);
    // The fixed room covers the standard elements only, so the configured vendor elements need
    // their own length added here.
    ByteBufferPtr buffer(bytebuf_new(GO_NEG_FRAME_ROOM + (vendor ? vendor->used : 0)));
    if (!buffer) return nullptr;
    ByteBuffer* b = buffer.get();
    p2pcore_add_public_action_hdr(b, P2P_GO_NEG_REQ, peer->dialog_token);

    // Remembers where the element's length belongs. It is known only once the attributes are
    // written, so p2pcore_ie_end must get this position before anything outside the P2P element is
    // appended.
    size_t length_pos = p2pcore_ie_start(b);
    p2pcore_add_capability(b, engine->dev_capab & ~P2P_DEV_CAPAB_CLIENT_DISCOVERABILITY,
                           p2pcore_go_neg_group_capab(engine, peer));
    // The intent sits in bits 7 to 1 and the tie breaker in bit 0: intent 7 with tie breaker 1
    // becomes 15. The mask keeps a larger tie_breaker value from spilling into the intent.
    p2pcore_add_go_intent(b, uint8_t(engine->go_intent << 1 | (peer->tie_breaker & 0x01)));
    p2pcore_add_config_timeout(b, engine->go_timeout, engine->client_timeout);
    p2pcore_add_listen_channel(b, cfg->country, cfg->reg_class, cfg->channel);
    if (engine->ext_listen_interval)
        p2pcore_add_ext_listen(b, uint16_t(engine->ext_listen_period),
                               uint16_t(engine->ext_listen_interval));
    p2pcore_add_intended_addr(b, engine->intended_addr);
    p2pcore_add_channel_list(b, cfg->country, &engine->channels);
    p2pcore_add_device_info(b, engine, peer);
    p2pcore_add_oper_channel(b, cfg->country, engine->op_reg_class, engine->op_channel);
    if (p2pcore_ie_end(b, length_pos) < 0) return nullptr;

    // Preferred channels, WPS data and vendor elements are elements of their own and follow the
    // closed P2P element.
    p2pcore_add_own_pref_chan(b, engine);
    if (p2pcore_build_wps_ie(engine, b, p2pcore_go_neg_peer_pw_id(peer), 0) < 0) {
        p2pcore_debug(engine, "Failed to build WPS IE for GO Negotiation Request");
        return nullptr;
    }
    p2pcore_buf_add_vendor_elems(b, vendor);
    return buffer.release();
}

} // namespace

// Returns -1 only while nothing has been changed here. Once the state is P2P_CONNECT the result is
// 0 even if the send fails, because the timeout then takes over the retry.
int p2pcore_go_neg_req_send(P2pEngine* engine, P2pPeer* peer) {
    const uint8_t* peer_addr = peer->info.p2p_device_addr;
    // For such a peer a Provision Discovery goes out in place of the Request, and its result is
    // returned. The negotiation state and counters below stay untouched.
    if (peer->flags & P2P_DEV_PD_BEFORE_GO_NEG) {
        p2pcore_debug(engine, "Use PD-before-GO-Neg workaround for " MAC_FMT, MAC_ARGS(peer_addr));
        uint16_t methods = pd_config_method(peer->wps_method);
        if (!methods) return -1;
        return p2pcore_prov_disc_req(engine, peer_addr, nullptr, methods, 0, 0, 1);
    }
    int freq = peer_request_freq(peer);
    if (freq <= 0) {
        p2pcore_debug(engine,
                      "No Listen/Operating frequency known for the peer " MAC_FMT
                      " to send GO Negotiation Request",
                      MAC_ARGS(peer_addr));
        return -1;
    }
    ByteBufferPtr request(build_request(engine, peer));
    if (!request) return -1;

    p2pcore_debug(engine, "Sending GO Negotiation Request");
    // State, pending action and current peer are set before the frame is handed over, so they
    // already describe this Request when its outcome is handled.
    p2pcore_set_state(engine, P2P_CONNECT);
    engine->pending_action_state = P2P_PENDING_GO_NEG_REQUEST;
    engine->go_neg_peer = peer;
    eloop_remove_timeouts(p2pcore_go_neg_wait_timeout, engine, nullptr);
    peer->flags |= P2P_DEV_WAIT_GO_NEG_RESPONSE;
    // Counts attempts, including failed sends. go_neg_req_sent below counts only accepted sends,
    // since process_request may stay silent when that one is non-zero.
    peer->connect_reqs++;
    const uint8_t* own = engine->cfg->dev_addr;
    if (p2pcore_send_action(engine, unsigned(freq), peer_addr, own, peer_addr, request->data,
                            request->used, GO_NEG_REQ_WAIT_MS) < 0) {
        p2pcore_debug(engine, "Failed to send Action frame");
        // The state timeout tries again.
        p2pcore_set_timeout(engine, 0, 0);
    } else {
        peer->go_neg_req_sent++;
    }
    return 0;
}

void p2pcore_add_own_pref_chan(ByteBuffer* buffer, const P2pEngine* engine) {
    int freqs[P2P_MAX_PREF_FREQS];
    // The count is capped at the size of the local array, so a longer configured list is cut to
    // its first entries. An empty list passes a count of 0.
    unsigned int count = engine->num_pref_freq < P2P_MAX_PREF_FREQS ? engine->num_pref_freq
                                                                    : unsigned(P2P_MAX_PREF_FREQS);
    for (unsigned int i = 0; i < count; i++) freqs[i] = int(engine->pref_freq_list[i]);
    p2pcore_add_pref_chan_list(buffer, freqs, count);
}

void p2pcore_go_neg_resp_send(P2pEngine* engine, P2pPeer* peer, const uint8_t* src,
                              const P2pMessage* request, uint8_t status, int freq) {
    // The peer may be null for a refusal, as with a malformed Request from an unknown sender.
    // Status success needs a peer, because its flags are written further down. If building fails,
    // the function returns without sending anything.
    const P2pEngineConfig* cfg = engine->cfg;
    p2pcore_debug(engine, "Building GO Negotiation Response");
    const ByteBuffer* vendor = p2pcore_vendor_elem(engine, VENDOR_ELEM_P2P_GO_NEG_RESP);
    ByteBufferPtr buffer(bytebuf_new(GO_NEG_FRAME_ROOM + (vendor ? vendor->used : 0)));
    if (!buffer) return;
    ByteBuffer* b = buffer.get();
    // The Response repeats the token of the Request so that the sender can match the two.
    p2pcore_add_public_action_hdr(b, P2P_GO_NEG_RESP, request->dialog_token);

    // go_state 1 means this device becomes group owner, 2 means the peer does. With no peer or any
    // other value both are false, and the attributes specific to a group owner are left out.
    bool own_go = peer && peer->go_state == 1;
    bool peer_go = peer && peer->go_state == 2;
    size_t length_pos = p2pcore_ie_start(b);
    p2pcore_add_status(b, status);
    p2pcore_add_capability(b, engine->dev_capab & ~P2P_DEV_CAPAB_CLIENT_DISCOVERABILITY,
                           own_go ? p2pcore_go_neg_group_capab(engine, peer) : 0);
    // The Response carries the opposite of the received tie breaker, so equal intents still give
    // one winner. A received 15 (intent 7, bit 1) turns into bit 0, and with our intent 7 the
    // octet sent is 14. Without a GO Intent attribute the bit is 1.
    uint8_t tie_breaker = request->go_intent ? uint8_t(!(request->go_intent[0] & 0x01)) : 1;
    p2pcore_add_go_intent(b, uint8_t(engine->go_intent << 1 | tie_breaker));
    p2pcore_add_config_timeout(b, engine->go_timeout, engine->client_timeout);
    // When the peer will own the group, the operating channel is its choice, so ours is sent only
    // if we have preferred frequencies to express.
    if (peer_go && engine->num_pref_freq == 0)
        p2pcore_debug(engine, "Omit Operating Channel attribute");
    else
        p2pcore_add_oper_channel(b, cfg->country, engine->op_reg_class, engine->op_channel);
    p2pcore_add_intended_addr(b, engine->intended_addr);
    // As group owner we may offer only channels both sides support: 1, 6, 11 against 6, 11, 36
    // leaves 6 and 11. In the other cases our full list is sent.
    if (status == GO_NEG_SC_SUCCESS && own_go) {
        P2pChannels common;
        p2pcore_channels_intersect(&engine->channels, &peer->channels, &common);
        p2pcore_add_channel_list(b, cfg->country, &common);
    } else {
        p2pcore_add_channel_list(b, cfg->country, &engine->channels);
    }
    p2pcore_add_device_info(b, engine, peer);
    // The group is identified by its owner's device address and SSID, so only the owner can supply
    // this attribute.
    if (own_go) p2pcore_add_group_id(b, cfg->dev_addr, engine->ssid, engine->ssid_len);
    if (p2pcore_ie_end(b, length_pos) < 0) return;

    if (p2pcore_build_wps_ie(engine, b, p2pcore_go_neg_peer_pw_id(peer), 0) < 0) {
        p2pcore_debug(engine, "Failed to build WPS IE for GO Negotiation Response");
        return;
    }
    p2pcore_buf_add_vendor_elems(b, vendor);

    p2pcore_debug(engine, "Sending GO Negotiation Response");
    // Without a known receive frequency the answer goes out on our own configured listen channel;
    // class 81, channel 6 gives 2437 MHz. If that pair has no frequency, nothing is sent and no
    // pending state is set.
    if (freq <= 0) {
        freq = p2pcore_chan_to_freq(cfg->reg_class, cfg->channel);
        if (freq < 0) {
            p2pcore_debug(engine, "Unknown regulatory class/channel");
            return;
        }
    }
    // The pending state tells a refusal from an acceptance when the send completes. Only an
    // acceptance is followed by a Confirm, so only it sets the waiting flag.
    if (status != GO_NEG_SC_SUCCESS) {
        engine->pending_action_state = P2P_PENDING_GO_NEG_RESPONSE_FAILURE;
    } else {
        engine->pending_action_state = P2P_PENDING_GO_NEG_RESPONSE;
        peer->flags |= P2P_DEV_WAIT_GO_NEG_CONFIRM;
        // If both sides sent a Request, the one with the higher address answers. When the peer's
        // address is lower, that is us, and we stop waiting for a Response to our own Request. The
        // comparison is bytewise: 0x10 against 0x20 in the first differing byte makes the peer
        // lower.
        if (memcmp(peer->info.p2p_device_addr, cfg->dev_addr, 6) < 0)
            peer->flags &= ~P2P_DEV_WAIT_GO_NEG_RESPONSE;
    }
    if (p2pcore_send_action(engine, unsigned(freq), src, cfg->dev_addr, cfg->dev_addr, b->data,
                            b->used, GO_NEG_RESP_WAIT_MS) < 0)
        p2pcore_debug(engine, "Failed to send Action frame");
}

namespace {

// The attribute a Request cannot do without that it lacks, logged; nullptr when complete.
const char* missing_request_attribute(const P2pMessage& msg) {
    // The first gap found is the one reported. process_request reads the operating channel,
    // channel list and intended address without testing them, so this check has to come first.
    if (!msg.listen_channel) return "No Listen Channel attribute received";
    if (!msg.operating_channel) return "No Operating Channel attribute received";
    if (!msg.channel_list) return "No Channel List attribute received";
    if (!msg.intended_addr) return "No Intended P2P Interface Address attribute received";
    if (!msg.p2p_device_info) return "No P2P Device Info attribute received";
    return nullptr;
}

// The peer entry of a Request's sender, created or refreshed from the Request.
P2pPeer* peer_from_request(P2pEngine* engine, P2pPeer* peer, const uint8_t* src,
                           const P2pMessage& msg) {
    // An unknown sender or one known from a Probe Request alone goes straight to the peer table. A
    // reported entry with either frequency known is returned as it is: listen 0 with operating
    // 2437 is enough. Other entries are marked for a refresh first.
    if (peer && !(peer->flags & P2P_DEV_PROBE_REQ_ONLY)) {
        bool reported = peer->flags & P2P_DEV_REPORTED;
        bool no_freq = !peer->listen_freq && !peer->oper_freq;
        if (reported && !no_freq) return peer;
        if (reported)
            p2pcore_debug(engine,
                          "Update peer " MAC_FMT
                          " based on GO Neg Req since listen/oper freq not known",
                          MAC_ARGS(src));
        // The peer table refreshes an entry that it knows only from a Probe Request.
        peer->flags |= P2P_DEV_PROBE_REQ_ONLY;
    }
    return p2pcore_peer_from_go_neg_req(engine, src, &msg);
}

bool authorized(const P2pEngine* engine, P2pPeer* peer, const P2pMessage& msg) {
    // A method already chosen for the peer counts as authorization.
    if (peer->wps_method != P2pWpsMethod::NotReady) return true;
    // An authorized id of 0 means none is set. The presence flag is tested as well, so an absent
    // password id is not compared.
    if (!engine->authorized_oob_dev_pw_id || !msg.dev_password_id_present ||
        msg.dev_password_id != engine->authorized_oob_dev_pw_id)
        return false;
    // A match changes the peer entry, so later steps use NFC with this id and the next Request
    // passes the first test above.
    peer->wps_method = P2pWpsMethod::Nfc;
    peer->oob_pw_id = engine->authorized_oob_dev_pw_id;
    return true;
}

// Negative, so it cannot equal a status code. It must be tested before the status is narrowed to
// uint8_t.
constexpr int NO_ANSWER = -1;

// Steps from the peer entry on: the status to answer, or NO_ANSWER.
int process_request(P2pEngine* engine, P2pPeer*& peer, const uint8_t* src, const P2pMessage& msg,
                    int freq) {
    // The peer is handed back by reference, so the caller can store the status and build the
    // answer for it even when a later check refuses. The steps run from refusals that need little
    // of the message to the commit at the end.
    const P2pEngineConfig* cfg = engine->cfg;
    peer = p2pcore_peer_find(engine, src);
    if (msg.status && *msg.status) {
        p2pcore_debug(engine, "Unexpected Status attribute (%d) in GO Negotiation Request",
                      *msg.status);
        // A non-zero status is acted on only when the current negotiation partner reports a
        // rejection by its user. That ends the negotiation, and the glue is told its send is done
        // first. From anyone else it is an invalid Request.
        if (peer && peer == engine->go_neg_peer && *msg.status == GO_NEG_SC_REJECTED_BY_USER) {
            if (cfg->send_action_done) cfg->send_action_done(cfg->cb_ctx);
            p2pcore_go_neg_failed(engine, GO_NEG_SC_REJECTED_BY_USER);
            return NO_ANSWER;
        }
        return GO_NEG_SC_INVALID_PARAMS;
    }
    peer = peer_from_request(engine, peer, src, msg);
    if (!peer) return GO_NEG_SC_INVALID_PARAMS;
    // The awaited peer has now spoken, so the wait for it ends whatever the checks below decide.
    if (peer == engine->go_neg_peer) eloop_remove_timeouts(p2pcore_go_neg_wait_timeout, engine, nullptr);

    if (peer->flags & P2P_DEV_USER_REJECTED) {
        p2pcore_debug(engine, "User has rejected this peer");
        return GO_NEG_SC_REJECTED_BY_USER;
    }
    if (!authorized(engine, peer, msg)) {
        p2pcore_debug(engine, "Not ready for GO negotiation with " MAC_FMT, MAC_ARGS(src));
        // The intent is shifted down to drop the tie breaker, so an octet of 15 is reported as
        // intent 7; a missing attribute is reported as 0.
        if (cfg->go_neg_req_rx)
            cfg->go_neg_req_rx(cfg->cb_ctx, src, uint16_t(msg.dev_password_id),
                               msg.go_intent ? uint8_t(*msg.go_intent >> 1) : 0);
        return GO_NEG_SC_INFO_UNAVAILABLE;
    }
    // There is one go_neg_peer for the engine, so a second peer is turned away until the current
    // negotiation is over.
    if (engine->go_neg_peer && engine->go_neg_peer != peer) {
        p2pcore_debug(engine, "Already in Group Formation with another peer");
        return GO_NEG_SC_UNABLE_TO_ACCOMMODATE;
    }
    // No negotiation is under way, so the engine may still hold channels from an earlier one. They
    // are reset from the configuration, except for a peer with a forced frequency, whose settings
    // must survive.
    if (!engine->go_neg_peer) {
        p2pcore_debug(engine, "Starting GO Negotiation with previously authorized peer");
        if (peer->flags & P2P_DEV_FORCE_FREQ) {
            p2pcore_debug(engine, "Use previously configured forced channel settings");
        } else {
            p2pcore_debug(engine, "Use default channel settings");
            engine->op_reg_class = cfg->op_reg_class;
            engine->op_channel = cfg->op_channel;
            engine->channels = cfg->channels;
        }
    }
    peer->flags &= ~P2P_DEV_NOT_YET_READY;
    int peer_intent = p2pcore_go_neg_peer_intent(engine, &msg);
    if (peer_intent < 0) return GO_NEG_SC_INVALID_PARAMS;
    // Both sides have sent a Request. The lower address stays silent and waits for its Response
    // while the higher one answers, so just one exchange goes on. A failed send of ours does not
    // count and does not silence us.
    if (peer->go_neg_req_sent) {
        if (memcmp(src, cfg->dev_addr, 6) > 0) {
            p2pcore_debug(engine, "Do not reply since peer has higher address and GO Neg Request already sent");
            return NO_ANSWER;
        }
        if (peer->flags & P2P_DEV_PEER_WAITING_RESPONSE) {
            p2pcore_debug(engine, "Do not reply since peer is waiting for us to start a new GO Negotiation and GO Neg Request already sent");
            return NO_ANSWER;
        }
    }
    // Intent 15 means a device insists on being group owner, so two of them cannot be settled by
    // the tie breaker. 15 against 14 goes on.
    if (engine->go_intent == GO_INTENT_MAX && peer_intent == GO_INTENT_MAX) {
        p2pcore_debug(engine, "Incompatible GO Intent");
        return GO_NEG_SC_BOTH_GO_INTENT_15;
    }
    // The peer's octet is passed unshifted because its low bit decides between equal intents.
    int go = p2pcore_go_neg_own_go(engine->go_intent, *msg.go_intent);
    if (p2pcore_peer_channels_check(engine, &engine->channels, peer, msg.channel_list,
                                    msg.channel_list_len) < 0) {
        p2pcore_debug(engine, "No common channels found");
        return GO_NEG_SC_NO_COMMON_CHANNELS;
    }
    if (p2pcore_go_neg_check_pw_id(engine, peer, &msg, false) < 0)
        return GO_NEG_SC_INCOMPATIBLE_PROV_METHOD;
    // Only the owner picks the operating channel. If that fails, the reason comes back through
    // status and becomes the answer.
    if (go) {
        uint8_t status = GO_NEG_SC_SUCCESS;
        if (p2pcore_go_select_channel(engine, peer, &status) < 0) return status;
    }
    // Set only after the refusals above are past, and before the answer is built, since
    // p2pcore_go_neg_resp_send chooses its attributes by this role.
    peer->go_state = go ? 1 : 2;

    // Bytes 0 to 2 of the attribute are the country string, 3 the operating class and 4 the
    // channel; 81 and 6 give 2437 MHz.
    peer->oper_freq = p2pcore_chan_to_freq(msg.operating_channel[3], msg.operating_channel[4]);
    p2pcore_debug(engine, "Peer operating channel preference: %d MHz", peer->oper_freq);
    p2pcore_check_pref_chan(engine, go, peer, &msg);
    // The group owner timeout comes first, then the client's, each in units of 10 ms: 100 and 20
    // mean 1 s and 200 ms. If the attribute is missing, the peer keeps its earlier values.
    if (msg.config_timeout) {
        peer->go_timeout = msg.config_timeout[0];
        peer->client_timeout = msg.config_timeout[1];
    }

    p2pcore_debug(engine, "GO Negotiation with " MAC_FMT, MAC_ARGS(src));
    if (engine->state != P2P_IDLE) p2pcore_stop_find_for_freq(engine, freq);
    p2pcore_set_state(engine, P2P_GO_NEG);
    // Drops the timeout of the state just left, so that it cannot fire in the middle of this
    // negotiation.
    p2pcore_clear_timeout(engine);
    peer->dialog_token = msg.dialog_token;
    memcpy(peer->intended_addr, msg.intended_addr, 6);
    engine->go_neg_peer = peer;
    // The earlier removal applied only if this peer was already the current one; here it may have
    // just become so.
    eloop_remove_timeouts(p2pcore_go_neg_wait_timeout, engine, nullptr);
    return GO_NEG_SC_SUCCESS;
}

} // namespace

void p2pcore_go_neg_req_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* body,
                           size_t length, int freq) {
    p2pcore_debug(engine, "Received GO Negotiation Request from " MAC_FMT "(freq=%d)",
                  MAC_ARGS(src), freq);
    P2pMessage msg;
    if (p2pcore_parse(body, length, &msg) < 0) return;
    // These three gaps are only logged here and do not by themselves refuse the Request at this
    // point.
    if (!msg.capability)
        p2pcore_debug(engine, "Mandatory Capability attribute missing from GO Negotiation Request");
    if (!msg.go_intent)
        p2pcore_debug(engine, "Mandatory GO Intent attribute missing from GO Negotiation Request");
    if (!msg.config_timeout)
        p2pcore_debug(engine, "Mandatory Configuration Timeout attribute missing from GO Negotiation Request");

    P2pPeer* peer = nullptr;
    int status;
    // On this path and the address mismatch below, peer stays null: the sender gets a refusal, but
    // no peer entry is looked up or created.
    if (const char* missing = missing_request_attribute(msg)) {
        p2pcore_debug(engine, "%s", missing);
        status = GO_NEG_SC_INVALID_PARAMS;
    } else if (!msg.p2p_device_addr || memcmp(msg.p2p_device_addr, src, 6) != 0) {
        // Stands in for an absent device address in the log line only.
        static const uint8_t none[6] = {};
        const uint8_t* dev = msg.p2p_device_addr ? msg.p2p_device_addr : none;
        p2pcore_debug(engine, "Unexpected GO Negotiation Request SA=" MAC_FMT " != dev_addr=" MAC_FMT,
                      MAC_ARGS(src), MAC_ARGS(dev));
        status = GO_NEG_SC_INVALID_PARAMS;
    } else {
        status = process_request(engine, peer, src, msg, freq);
    }
    if (status != NO_ANSWER) {
        // Stored before the Response is built, for refusals as well as for success.
        if (peer) peer->status = status;
        p2pcore_go_neg_resp_send(engine, peer, src, &msg, uint8_t(status), freq);
    }
    // Must come after the answer, which still reads the token and intent from the parsed message.
    p2pcore_parse_free(&msg);
}

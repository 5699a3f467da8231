// The invited side of an invitation: a peer's Invitation Request checked (sender, attributes,
// common channels), the glue's decision, the operating channel chosen, the Invitation
// Response, and the glue told of the invitation once the Response went out.
#include "wifi/p2p/p2p_invite.h"

#include "wifi/helpers/text/hex_text.h"
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_build.h"
#include "wifi/p2p/p2p_channels.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_go_neg.h"
#include "wifi/p2p/p2p_invite_internal.h"
#include "wifi/p2p/p2p_requests.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_state.h"

#include <cstring>


namespace {

// How long p2pcore_send_action is asked to wait with the Response; the tests expect this 50 on the
// answer, against 500 on an Invitation Request.
constexpr unsigned int INVITE_RESP_WAIT_MS = 50;
// A P2P Group ID is the GO's 6-byte device address followed directly by the SSID, with no separate
// SSID length, so both helpers below work from this offset.
constexpr size_t GROUP_ID_ADDR_LEN = 6;

// One Invitation Request being answered.
struct Answer {
    // The pointers and the reference are borrowed. msg points into the parsed frame on the stack
    // of p2pcore_invite_req_rx, so an Answer must not outlive that call.
    P2pEngine* engine;
    const uint8_t* src;
    const P2pMessage& msg;
    // Null until find_peer returns true; the channel steps dereference it without a check, so they
    // may run only after that.
    P2pPeer* peer = nullptr;
    // First the overlap with own plus client-only channels, then narrowed by process_request to
    // the overlap with own channels if the glue makes this device GO.
    P2pChannels channels{}; // the intersection the Response offers
    int go = 0;             // the glue makes this device GO
    // Filled by the glue. All zero means no BSSID, and build_response then leaves the attribute
    // out.
    uint8_t group_bssid[6] = {};
    int op_freq = 0; // MHz of the chosen operating channel, 0 when none
};

// Needs a non-null group_id; both users test the pointer first.
const uint8_t* group_id_ssid(const P2pMessage& msg) {
    return msg.group_id + GROUP_ID_ADDR_LEN;
}

// The subtraction is unsigned, so group_id_len must be at least 6. A 15-byte Group ID gives an
// SSID of 9 bytes.
size_t group_id_ssid_len(const P2pMessage& msg) {
    return msg.group_id_len - GROUP_ID_ADDR_LEN;
}

// Finds the sender, adding it from the frame when it is unknown: false when it is not there.
bool find_peer(Answer& a, const uint8_t* body, size_t length, int freq) {
    P2pEngine* engine = a.engine;
    a.peer = p2pcore_peer_find(engine, a.src);
    // An entry flagged P2P_DEV_PROBE_REQ_ONLY counts as unknown, so such a peer also goes through
    // the add below and gets its details from this frame.
    if (a.peer && !(a.peer->flags & P2P_DEV_PROBE_REQ_ONLY)) return true;
    p2pcore_debug(engine, "Invitation Request from unknown peer " MAC_FMT, MAC_ARGS(a.src));
    // The first body byte is skipped so that the add sees what follows the dialog token.
    if (p2pcore_peer_add(engine, a.src, freq, nullptr, 0, body + 1, length - 1, 0) < 0) {
        p2pcore_debug(engine, "Invitation Request add device failed " MAC_FMT, MAC_ARGS(a.src));
        return false;
    }
    // The add reports just success or failure, so the entry is looked up again and has to pass the
    // same test as before. A sender that still fails is answered with SC_INFO_UNAVAILABLE.
    a.peer = p2pcore_peer_find(engine, a.src);
    if (!a.peer || (a.peer->flags & P2P_DEV_PROBE_REQ_ONLY)) {
        p2pcore_debug(engine, "Reject Invitation Request from unknown peer " MAC_FMT,
                      MAC_ARGS(a.src));
        return false;
    }
    return true;
}

// The peer's channels against ours (own and client-only): the status.
uint8_t check_channels(Answer& a) {
    P2pEngine* engine = a.engine;
    const P2pEngineConfig* cfg = engine->cfg;
    P2pChannels own;
    // The role is not known yet, so client-only channels count here. With own channels alone, an
    // invitation that this device could join as a client would be refused before the glue is
    // asked.
    p2pcore_channels_union(&cfg->channels, &cfg->cli_channels, &own);
    // A failure here ends the request before the glue hears of it. In the tests a peer that lists
    // just channel 13 of class 81 is answered with status 7.
    if (p2pcore_peer_channels_check(engine, &own, a.peer, a.msg.channel_list,
                                    a.msg.channel_list_len) < 0) {
        p2pcore_debug(engine, "No common channels found");
        return invite::SC_NO_COMMON_CHANNELS;
    }
    p2pcore_channels_dump(engine, "own channels", &cfg->channels);
    p2pcore_channels_dump(engine, "own client channels", &cfg->cli_channels);
    p2pcore_channels_dump(engine, "peer channels", &a.peer->channels);
    p2pcore_channels_intersect(&own, &a.peer->channels, &a.channels);
    p2pcore_channels_dump(engine, "intersection", &a.channels);
    return invite::SC_SUCCESS;
}

// Lets the glue accept or refuse. Its return value goes into the Response unchanged, so a glue
// answer of 8 is sent as status 8. It also fills the role, the group BSSID and the forced
// frequency, where 0 leaves the channel to choose_channel. Without a callback the invitation is
// refused.
uint8_t ask_glue(Answer& a, int persistent, int* force_freq) {
    const P2pEngineConfig* cfg = a.engine->cfg;
    if (!cfg->invitation_process) return invite::SC_INFO_UNAVAILABLE;
    return cfg->invitation_process(cfg->cb_ctx, a.src, a.msg.group_id, group_id_ssid(a.msg),
                                   group_id_ssid_len(a.msg), &a.go, a.group_bssid, force_freq,
                                   persistent, &a.channels);
}

// Takes the glue's frequency only if it maps to a channel in the intersection, which is already
// the narrower one when this device is GO. With channels 1, 6 and 11 shared, 2462 MHz (channel 11)
// is accepted, while 2472 MHz (channel 13) and 1234 MHz (no channel) give SC_NO_COMMON_CHANNELS.
uint8_t use_forced_freq(Answer& a, int force_freq) {
    P2pEngine* engine = a.engine;
    p2pcore_debug(engine, "Invitation processing forced frequency %d MHz", force_freq);
    uint8_t op_class;
    uint8_t channel;
    if (p2pcore_freq_to_chan(force_freq, &op_class, &channel) < 0) {
        p2pcore_debug(engine, "Unknown forced freq %d MHz from invitation_process()", force_freq);
        return invite::SC_NO_COMMON_CHANNELS;
    }
    if (!p2pcore_channels_includes(&a.channels, op_class, channel)) {
        p2pcore_debug(engine, "forced freq %d MHz not in the supported channels intersection",
                      force_freq);
        return invite::SC_NO_COMMON_CHANNELS;
    }
    // Written after both tests, so a refused frequency leaves the engine's operating channel as it
    // was.
    engine->op_reg_class = op_class;
    engine->op_channel = channel;
    a.op_freq = force_freq;
    return invite::SC_SUCCESS;
}

// The operating channel when the glue forced none: own default, the peer's preference when we
// share it, reselected by a GO that cannot use it.
uint8_t choose_channel(Answer& a) {
    P2pEngine* engine = a.engine;
    const P2pEngineConfig* cfg = engine->cfg;
    p2pcore_debug(engine, "No forced channel from invitation processing - figure out best one to use");
    // The choice is made in the engine's own fields, because the reselection below and
    // build_response read them there. The previous operating channel is overwritten even if this
    // invitation ends up refused.
    engine->op_reg_class = cfg->op_reg_class;
    engine->op_channel = cfg->op_channel;
    p2pcore_debug(engine, "Own default op_class %d channel %d", engine->op_reg_class,
                  engine->op_channel);
    // The attribute is three country bytes, then the operating class at 3 and the channel at 4.
    // 'X', 'X', 4, 81, 6 asks for channel 6, 2437 MHz.
    if (const uint8_t* op = a.msg.operating_channel) {
        p2pcore_debug(engine, "Peer operating channel preference: %d MHz",
                      p2pcore_chan_to_freq(op[3], op[4]));
        if (p2pcore_channels_includes(&a.channels, op[3], op[4])) {
            engine->op_reg_class = op[3];
            engine->op_channel = op[4];
            p2pcore_debug(engine, "Use peer preference op_class %d channel %d", op[3], op[4]);
        } else {
            p2pcore_debug(engine, "Cannot use peer channel preference");
        }
    }
    // The GO runs the group's channel, so it has to pick one from the intersection. A client's
    // choice skips this block.
    if (a.go) {
        if (!p2pcore_channels_includes(&a.channels, engine->op_reg_class, engine->op_channel)) {
            p2pcore_debug(engine,
                          "Initially selected channel (op_class %d channel %d) not in channel "
                          "intersection - try to reselect",
                          engine->op_reg_class, engine->op_channel);
            // Reselection changes the engine's fields and gives no result that is looked at here,
            // so the same membership test is repeated afterwards.
            p2pcore_reselect_channel(engine, &a.channels);
            p2pcore_debug(engine, "Re-selection result: op_class %d channel %d",
                          engine->op_reg_class, engine->op_channel);
            if (!p2pcore_channels_includes(&a.channels, engine->op_reg_class, engine->op_channel)) {
                p2pcore_debug(engine,
                              "Peer does not support selected operating channel (reg_class=%u "
                              "channel=%u)",
                              engine->op_reg_class, engine->op_channel);
                return invite::SC_NO_COMMON_CHANNELS;
            }
        } else if (!(a.peer->flags & P2P_DEV_FORCE_FREQ) && !cfg->cfg_op_channel) {
            // The channel is already shared, but nothing pins it: neither the peer's
            // P2P_DEV_FORCE_FREQ flag nor cfg_op_channel. The reselection may therefore still look
            // for a better one among the shared channels.
            p2pcore_debug(engine,
                          "Try to reselect channel selection with peer information received; "
                          "previously selected op_class %u channel %u",
                          engine->op_reg_class, engine->op_channel);
            p2pcore_reselect_channel(engine, &a.channels);
        }
    }
    // Comes before the conversion to MHz, so that op_freq matches the class and channel the engine
    // holds after this call.
    p2pcore_check_pref_chan(engine, a.go, a.peer, &a.msg);
    int freq = p2pcore_chan_to_freq(engine->op_reg_class, engine->op_channel);
    if (freq <= 0) {
        p2pcore_debug(engine, "Unknown operational channel (country=%c%c reg_class=%u channel=%u)",
                      cfg->country[0], cfg->country[1], engine->op_reg_class, engine->op_channel);
        return invite::SC_NO_COMMON_CHANNELS;
    }
    p2pcore_debug(engine, "Selected operating channel - %d MHz", freq);
    a.op_freq = freq;
    return invite::SC_SUCCESS;
}

// Steps after the sender is known: the status to answer.
uint8_t process_request(Answer& a) {
    P2pEngine* engine = a.engine;
    const P2pMessage& msg = a.msg;
    // Has to come first: check_channels reads the Channel List and ask_glue the Group ID, neither
    // testing for null.
    if (!msg.group_id || !msg.channel_list) {
        p2pcore_debug(engine, "Mandatory attribute missing in Invitation Request from " MAC_FMT,
                      MAC_ARGS(a.src));
        return invite::SC_INVALID_PARAMS;
    }
    // A request without Invitation Flags is handled as a persistent group. Otherwise bit 0
    // decides: flags 0 give 0, flags 1 give 1.
    int persistent = 1;
    if (msg.invitation_flags)
        persistent = msg.invitation_flags[0] & 0x01;
    else
        p2pcore_debug(engine, "Mandatory Invitation Flags attribute missing from Invitation Request");

    uint8_t status = check_channels(a);
    if (status != invite::SC_SUCCESS) return status;
    int force_freq = 0;
    status = ask_glue(a, persistent, &force_freq);
    if (status != invite::SC_SUCCESS) return status;
    // The first intersection may hold client-only channels, on which this device must not be GO,
    // so it is rebuilt from its own channels alone. If channel 36 is shared only as a client-only
    // channel, a client accepts at 5180 MHz, while a GO is left with no class and answers
    // SC_NO_COMMON_CHANNELS.
    if (a.go) {
        P2pChannels go_channels;
        p2pcore_channels_intersect(&engine->cfg->channels, &a.peer->channels, &go_channels);
        a.channels = go_channels;
        p2pcore_channels_dump(engine, "intersection(GO)", &a.channels);
        if (a.channels.reg_classes == 0) {
            p2pcore_debug(engine, "No common channels found (GO)");
            return invite::SC_NO_COMMON_CHANNELS;
        }
    }
    if (force_freq) return use_forced_freq(a, force_freq);
    return choose_channel(a);
}

// Returns a buffer the caller owns, or null when allocation or closing the P2P element fails. A
// refusal carries just the status and a zero configuration timeout, plus vendor elements; channel,
// BSSID and channel list go out on acceptance.
ByteBuffer* build_response(const Answer& a, uint8_t status) {
    P2pEngine* engine = a.engine;
    const P2pEngineConfig* cfg = engine->cfg;
    const ByteBuffer* vendor = p2pcore_vendor_elem(engine, VENDOR_ELEM_P2P_INV_RESP);
    ByteBufferPtr buffer(bytebuf_new(INVITE_FRAME_ROOM + (vendor ? vendor->used : 0)));
    if (!buffer) return nullptr;
    ByteBuffer* b = buffer.get();
    p2pcore_add_public_action_hdr(b, P2P_INVITATION_RESP, a.msg.dialog_token);
    size_t length_pos = p2pcore_ie_start(b);
    p2pcore_add_status(b, status);
    p2pcore_add_config_timeout(b, 0, 0);
    bool accepted = status == invite::SC_SUCCESS;
    if (accepted && a.op_freq > 0)
        p2pcore_add_oper_channel(b, cfg->country, engine->op_reg_class, engine->op_channel);
    if (accepted && a.go && !mac_is_zero(a.group_bssid)) p2pcore_add_group_bssid(b, a.group_bssid);
    if (accepted) p2pcore_add_channel_list(b, cfg->country, &a.channels);
    if (p2pcore_ie_end(b, length_pos) < 0) return nullptr;
    // Added after p2pcore_ie_end, so the vendor elements follow the P2P element and do not count
    // towards its length.
    p2pcore_buf_add_vendor_elems(b, vendor);
    return buffer.release();
}

// What the glue hears of the invitation once the Response went out.
void keep_for_tx_status(const Answer& a, uint8_t status) {
    P2pEngine* engine = a.engine;
    const P2pMessage& msg = a.msg;
    // Copied into the engine because the request's memory is not kept until the TX status arrives.
    memcpy(engine->inv_sa, a.src, 6);
    engine->inv_rx_bssid_set = msg.group_bssid != nullptr;
    if (msg.group_bssid) memcpy(engine->inv_rx_bssid, msg.group_bssid, 6);
    // Cleared first, so an SSID longer than P2P_SSID_MAX, or a missing Group ID, is reported with
    // length 0 and not with that of an earlier invitation.
    engine->inv_rx_ssid_len = 0;
    memset(engine->inv_go_dev_addr, 0, 6);
    if (msg.group_id) {
        memcpy(engine->inv_go_dev_addr, msg.group_id, 6);
        size_t ssid_len = group_id_ssid_len(msg);
        if (ssid_len <= P2P_SSID_MAX) {
            memcpy(engine->inv_rx_ssid, group_id_ssid(msg), ssid_len);
            engine->inv_rx_ssid_len = ssid_len;
        }
    }
    engine->inv_status = status;
    engine->inv_op_freq = a.op_freq;
}

void send_response(const Answer& a, uint8_t status, int freq) {
    P2pEngine* engine = a.engine;
    const P2pEngineConfig* cfg = engine->cfg;
    ByteBufferPtr response(build_response(a, status));
    if (!response) return;
    // Without a receive frequency the Response goes out on the configured class and channel. If
    // those give none either, nothing is sent and the engine's invitation record stays untouched.
    if (freq <= 0) {
        freq = p2pcore_chan_to_freq(cfg->reg_class, cfg->channel);
        if (freq <= 0) {
            p2pcore_debug(engine, "Unknown regulatory class/channel");
            return;
        }
    }
    // The record and the pending state are in place before the send, so the TX status that follows
    // finds this invitation.
    keep_for_tx_status(a, status);
    engine->pending_action_state = P2P_PENDING_INVITATION_RESPONSE;
    if (p2pcore_send_action(engine, unsigned(freq), a.src, cfg->dev_addr, cfg->dev_addr,
                            response->data, response->used, INVITE_RESP_WAIT_MS) < 0)
        p2pcore_debug(engine, "Failed to send Action frame");
}

} // namespace

// Parses, identifies the sender, decides and answers, with one Answer carried through these steps.
// The glue is told later, from p2pcore_invite_resp_tx_status.
void p2pcore_invite_req_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* body,
                           size_t length, int freq) {
    p2pcore_debug(engine, "Received Invitation Request from " MAC_FMT " (freq=%d)", MAC_ARGS(src),
                  freq);
    P2pParsedFrame frame;
    // A frame that cannot be parsed gets no Response at all.
    if (!invite::parse(frame, body, length)) return;
    Answer answer{engine, src, frame.msg};
    // The status for a sender that find_peer cannot settle: it is still answered, with a refusal.
    uint8_t status = invite::SC_INFO_UNAVAILABLE;
    if (find_peer(answer, body, length, freq)) status = process_request(answer);
    send_response(answer, status, freq);
}

// Closes the pending action, then reports the record left by keep_for_tx_status, refusals
// included. A missing Ack does not hold the report back, since the peer may have acted on the
// Response anyway.
void p2pcore_invite_resp_tx_status(P2pEngine* engine, int success) {
    p2pcore_debug(engine, "Invitation Response TX callback: success=%d", success);
    p2pcore_action_done(engine);
    if (!success)
        p2pcore_debug(engine,
                      "Assume Invitation Response was actually received by the peer even though "
                      "Ack was not reported");
    const P2pEngineConfig* cfg = engine->cfg;
    if (cfg->invitation_received)
        cfg->invitation_received(cfg->cb_ctx, engine->inv_sa,
                                 engine->inv_rx_bssid_set ? engine->inv_rx_bssid : nullptr,
                                 engine->inv_go_dev_addr, engine->inv_rx_ssid,
                                 engine->inv_rx_ssid_len, engine->inv_status, engine->inv_op_freq);
}

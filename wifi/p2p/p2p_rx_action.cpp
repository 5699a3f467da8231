// Action frames the engine receives: the Public Action dispatcher (P2P subtypes to GO
// Negotiation, Invitation, Device Discoverability and Provision Discovery, GAS to service
// discovery) and the P2P vendor Action frames (Presence Request and Response, GO
// Discoverability Request). Also the Presence Request a client sends its group
// owner, and the notices of a Deauthentication or Disassociation.
#include "wifi/p2p/p2p_rx.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_build.h"
#include "wifi/p2p/p2p_bytes.h"
#include "wifi/p2p/p2p_engine_notices.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_go.h"
#include "wifi/p2p/p2p_go_neg.h"
#include "wifi/p2p/p2p_invite.h"
#include "wifi/p2p/p2p_prov_disc.h"
#include "wifi/p2p/p2p_sd_gas.h"
#include "wifi/p2p/p2p_state.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstring>

namespace {

constexpr uint8_t CATEGORY_VENDOR = 127;
constexpr uint8_t PUBLIC_VENDOR_SPECIFIC = 9;
constexpr uint8_t GAS_INITIAL_REQ = 10;
constexpr uint8_t GAS_INITIAL_RESP = 11;
constexpr uint8_t GAS_COMEBACK_REQ = 12;
constexpr uint8_t GAS_COMEBACK_RESP = 13;
// Three OUI bytes and the type byte, compared as one number through be32.
constexpr size_t OUI_TYPE_LEN = 4;
constexpr uint8_t STATUS_INVALID_PARAMS = 4;
// Room for a presence frame without the NoA data of the get_noa callback, which is added on top.
constexpr size_t PRESENCE_FRAME_ROOM = 100;
constexpr unsigned int PRESENCE_WAIT_MS = 200;

// Bytes 01 02 03 04 give 0x01020304. The casts come before the shifts because a plain byte would
// be promoted to int, and 0x80 or more shifted by 24 does not fit there. Reads four bytes
// unchecked, so callers test the length first.
uint32_t be32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

void p2p_public_action(P2pEngine* engine, const uint8_t* src, const uint8_t* body, size_t length,
                       int freq) {
    // body: action code, OUI and type, subtype, then the dialog token onwards.
    if (length < 1 + OUI_TYPE_LEN || be32(body + 1) != OUI_TYPE_P2P) return;
    p2pcore_debug(engine, "RX P2P Public Action from " MAC_FMT, MAC_ARGS(src));
    // With 5 bytes there is no subtype to read, and data_len below would wrap round from 5 - 6.
    // From here on length is at least 6.
    if (length == 1 + OUI_TYPE_LEN) return;
    uint8_t subtype = body[1 + OUI_TYPE_LEN];
    const uint8_t* data = body + 2 + OUI_TYPE_LEN;
    // A body of 20 bytes leaves 14, starting at body + 6 with the dialog token; a body of 6 leaves
    // 0, which the handlers must accept.
    size_t data_len = length - 2 - OUI_TYPE_LEN;
    switch (subtype) {
    case P2P_GO_NEG_REQ: p2pcore_go_neg_req_rx(engine, src, data, data_len, freq); break;
    case P2P_GO_NEG_RESP: p2pcore_go_neg_resp_rx(engine, src, data, data_len, freq); break;
    case P2P_GO_NEG_CONF: p2pcore_go_neg_conf_rx(engine, src, data, data_len); break;
    case P2P_INVITATION_REQ: p2pcore_invite_req_rx(engine, src, data, data_len, freq); break;
    case P2P_INVITATION_RESP: p2pcore_invite_resp_rx(engine, src, data, data_len); break;
    case P2P_DEV_DISC_REQ: p2pcore_dev_disc_req_rx(engine, src, data, data_len, freq); break;
    case P2P_DEV_DISC_RESP: p2pcore_dev_disc_resp_rx(engine, src, data, data_len); break;
    case P2P_PROV_DISC_REQ: p2pcore_prov_disc_req_rx(engine, src, data, data_len, freq); break;
    case P2P_PROV_DISC_RESP: p2pcore_prov_disc_resp_rx(engine, src, data, data_len); break;
    default: p2pcore_debug(engine, "Unsupported P2P Public Action frame type %d", subtype); break;
    }
}

// The P2P branch gets the body with its action code, since p2p_public_action counts its offsets
// from there; the GAS handlers start one byte later and may get length 0. Other action codes are
// dropped without a log line.
void public_action(P2pEngine* engine, const uint8_t* src, const uint8_t* body, size_t length,
                   int freq) {
    if (length < 1) return;
    switch (body[0]) {
    case PUBLIC_VENDOR_SPECIFIC: p2p_public_action(engine, src, body, length, freq); break;
    case GAS_INITIAL_REQ: p2pcore_gas_initial_req_rx(engine, src, body + 1, length - 1, freq); break;
    case GAS_INITIAL_RESP: p2pcore_gas_initial_resp_rx(engine, src, body + 1, length - 1, freq); break;
    case GAS_COMEBACK_REQ: p2pcore_gas_comeback_req_rx(engine, src, body + 1, length - 1, freq); break;
    case GAS_COMEBACK_RESP: p2pcore_gas_comeback_resp_rx(engine, src, body + 1, length - 1, freq); break;
    default: break;
    }
}

// Matches on the group's interface address. The result still belongs to the engine; nullptr means
// that no group uses this address.
P2pGroup* group_of_iface(P2pEngine* engine, const uint8_t* iface_addr) {
    for (size_t i = 0; i < engine->num_groups; i++)
        if (memcmp(p2pgo_iface_addr(engine->groups[i]), iface_addr, 6) == 0) return engine->groups[i];
    return nullptr;
}

// The destination address picks the group, and a request for an unknown one gets no reply. A
// request that parses but lacks the NoA attribute is still answered, with STATUS_INVALID_PARAMS,
// so the client learns of the refusal.
void presence_req_rx(P2pEngine* engine, const uint8_t* dst, const uint8_t* src,
                     const uint8_t* data, size_t length, int freq) {
    const P2pEngineConfig* cfg = engine->cfg;
    p2pcore_debug(engine, "Received P2P Action - P2P Presence Request");
    P2pGroup* group = group_of_iface(engine, dst);
    if (!group) {
        p2pcore_debug(engine, "Ignore P2P Presence Request for unknown group " MAC_FMT, MAC_ARGS(dst));
        return;
    }
    P2pMessage msg;
    uint8_t status;
    bool parsed = p2pcore_parse(data, length, &msg) == 0;
    if (!parsed) {
        p2pcore_debug(engine, "Failed to parse P2P Presence Request");
        status = STATUS_INVALID_PARAMS;
    } else if (!msg.noa) {
        p2pcore_debug(engine, "No NoA attribute in P2P Presence Request");
        status = STATUS_INVALID_PARAMS;
    } else {
        status = p2pgo_presence_req_status(group, src, msg.noa, msg.noa_len);
    }
    uint8_t dialog_token = msg.dialog_token;
    // Comes after the status is worked out, because that step reads msg.noa. A message that failed
    // to parse is not freed, here or in the other handlers.
    if (parsed) p2pcore_parse_free(&msg);

    uint8_t noa[NOA_BUFFER_SIZE];
    // Asks for the schedule of the group's interface, not the one the client requested. Without a
    // callback the length is -1, which the code below treats like an empty schedule.
    int noa_len = cfg->get_noa ? cfg->get_noa(cfg->cb_ctx, dst, noa, sizeof noa) : -1;
    // A callback may report more than the buffer holds; unclamped, bytebuf_put would read past the
    // end of noa.
    if (noa_len > int(sizeof noa)) noa_len = int(sizeof noa);
    // A length of 30 gives 130 bytes. The test keeps -1 from turning into a huge size_t.
    ByteBufferPtr resp(bytebuf_new(PRESENCE_FRAME_ROOM + (noa_len > 0 ? size_t(noa_len) : 0)));
    if (!resp) return;
    ByteBuffer* b = resp.get();
    p2pcore_add_action_hdr(b, P2P_PRESENCE_RESP, dialog_token);
    size_t length_pos = p2pcore_ie_start(b);
    p2pcore_add_status(b, status);
    // The callback's bytes go in as the attribute's body, so the identifier and the little-endian
    // length are written by hand. Otherwise p2pcore_add_noa is called without descriptors.
    if (noa_len > 0) {
        p2p_put_u8(b, P2P_ATTR_NOTICE_OF_ABSENCE);
        p2p_put_le16(b, uint16_t(noa_len));
        bytebuf_put(b, noa, size_t(noa_len));
    } else {
        p2pcore_add_noa(b, 0, 0, 0, nullptr, nullptr);
    }
    if (p2pcore_ie_end(b, length_pos) < 0) return;
    // From the group's address to the requester; the BSSID is the group's.
    engine->pending_action_state = 0;
    if (p2pcore_send_action(engine, unsigned(freq), src, dst, dst, b->data, b->used,
                            PRESENCE_WAIT_MS) < 0)
        p2pcore_debug(engine, "Failed to send Action frame");
}

void presence_resp_rx(P2pEngine* engine, const uint8_t* src, const uint8_t* data, size_t length) {
    const P2pEngineConfig* cfg = engine->cfg;
    p2pcore_debug(engine, "Received P2P Action - P2P Presence Response");
    P2pMessage msg;
    if (p2pcore_parse(data, length, &msg) < 0) {
        p2pcore_debug(engine, "Failed to parse P2P Presence Response");
        return;
    }
    // Both are pointers, null when the attribute is absent, so this check must precede the
    // dereference of msg.status below.
    if (!msg.status || !msg.noa) {
        p2pcore_debug(engine, "No Status or NoA attribute in P2P Presence Response");
        p2pcore_parse_free(&msg);
        return;
    }
    // Refusals are reported too, as the status goes along. The call comes before
    // p2pcore_parse_free, while msg can still be read.
    if (cfg->presence_resp) cfg->presence_resp(cfg->cb_ctx, src, *msg.status, msg.noa, msg.noa_len);
    if (*msg.status)
        p2pcore_debug(engine, "P2P Presence Request was rejected: status %u", *msg.status);
    else
        p2pcore_debug(engine, "P2P Presence Request was accepted");
    p2pcore_parse_free(&msg);
}

// Unlike a public action body, this one has no action code in front: the OUI and type start at 0,
// the subtype is at 4 and the data at 5. So 12 bytes leave 7 of data, and a body of exactly 4 must
// return before the subtraction wraps.
void vendor_action(P2pEngine* engine, const uint8_t* dst, const uint8_t* src, const uint8_t* body,
                   size_t length, int freq) {
    if (length < OUI_TYPE_LEN || be32(body) != OUI_TYPE_P2P) return;
    p2pcore_debug(engine, "RX P2P Action from " MAC_FMT, MAC_ARGS(src));
    if (length == OUI_TYPE_LEN) return;
    const uint8_t* data = body + OUI_TYPE_LEN + 1;
    size_t data_len = length - OUI_TYPE_LEN - 1;
    switch (body[OUI_TYPE_LEN]) {
    case P2P_NOA: p2pcore_debug(engine, "Received P2P Action - Notice of Absence"); break;
    case P2P_PRESENCE_REQ: presence_req_rx(engine, dst, src, data, data_len, freq); break;
    case P2P_PRESENCE_RESP: presence_resp_rx(engine, src, data, data_len); break;
    case P2P_GO_DISC_REQ: p2pcore_go_disc_req_rx(engine, src, data, data_len, freq); break;
    default:
        p2pcore_debug(engine, "Received P2P Action - unknown type %u", body[OUI_TYPE_LEN]);
        break;
    }
}

// Only logs. A notice without elements, with elements that do not parse, or without a minor reason
// code leaves no line from here.
void notification(P2pEngine* engine, const char* kind, const uint8_t* bssid, uint16_t reason,
                  const uint8_t* ies, size_t length) {
    if (!ies) return;
    P2pMessage msg{};
    if (p2pcore_parse_ies(ies, length, &msg) < 0) return;
    if (msg.minor_reason_code)
        p2pcore_debug(engine, "%s notification BSSID " MAC_FMT " reason_code=%u minor_reason_code=%u",
                      kind, MAC_ARGS(bssid), reason, *msg.minor_reason_code);
    p2pcore_parse_free(&msg);
}

} // namespace

// The BSSID is not used; presence_req_rx takes the group's address from dst instead. Categories
// other than these two are ignored.
void p2pcore_rx_action(P2pEngine* engine, const uint8_t* dst, const uint8_t* src, const uint8_t*,
                       uint8_t category, const uint8_t* body, size_t length, int freq) {
    if (category == WLAN_ACTION_PUBLIC)
        public_action(engine, src, body, length, freq);
    else if (category == CATEGORY_VENDOR)
        vendor_action(engine, dst, src, body, length, freq);
}

int p2pcore_presence_req_send(P2pEngine* engine, const uint8_t* go_interface_addr,
                              const uint8_t* own_interface_addr, int freq, uint32_t duration1,
                              uint32_t interval1, uint32_t duration2, uint32_t interval2) {
    p2pcore_debug(engine,
                  "Send Presence Request to GO " MAC_FMT " (own interface " MAC_FMT
                  ") freq=%u dur1=%u int1=%u dur2=%u int2=%u",
                  MAC_ARGS(go_interface_addr), MAC_ARGS(own_interface_addr), unsigned(freq),
                  duration1, interval1, duration2, interval2);
    ByteBufferPtr req(bytebuf_new(PRESENCE_FRAME_ROOM));
    if (!req) return -1;
    P2pNoaDesc desc[2];
    unsigned int count = 0;
    // A pair counts as given when either value is nonzero. If only the second is given, it fills
    // desc[0] but keeps its leading 2, and count is 1.
    if (duration1 || interval1) desc[count++] = {1, duration1, interval1, 0};
    if (duration2 || interval2) desc[count++] = {2, duration2, interval2, 0};
    ByteBuffer* b = req.get();
    p2pcore_add_action_hdr(b, P2P_PRESENCE_REQ, 1);
    size_t length_pos = p2pcore_ie_start(b);
    // Unfilled slots are passed as nullptr; with no pair given the attribute carries no
    // descriptor.
    p2pcore_add_noa(b, 0, 0, 0, count > 0 ? &desc[0] : nullptr, count > 1 ? &desc[1] : nullptr);
    if (p2pcore_ie_end(b, length_pos) < 0) return -1;
    // Cleared before sending, as for the response, so that no state from an earlier action frame
    // stays set during this one.
    engine->pending_action_state = 0;
    if (p2pcore_send_action(engine, unsigned(freq), go_interface_addr, own_interface_addr,
                            go_interface_addr, b->data, b->used, PRESENCE_WAIT_MS) < 0)
        p2pcore_debug(engine, "Failed to send Action frame");
    // A failed send is only logged, so 0 means the request was built, not that it went out.
    return 0;
}

// Differs from p2pcore_disassoc_notif only in the word put into the log line.
void p2pcore_deauth_notif(P2pEngine* engine, const uint8_t* bssid, uint16_t reason,
                          const uint8_t* ies, size_t length) {
    notification(engine, "Deauthentication", bssid, reason, ies, length);
}

void p2pcore_disassoc_notif(P2pEngine* engine, const uint8_t* bssid, uint16_t reason,
                            const uint8_t* ies, size_t length) {
    notification(engine, "Disassociation", bssid, reason, ies, length);
}

// The pieces of GO Negotiation that the Request, Response and Confirm share: the WPS method
// tables, the vendor elements of a frame, the role decision, the Device Password ID check and
// the group capability announced.
#include "wifi/p2p/p2p_go_neg.h"
#include "wifi/p2p/p2p_go_neg_internal.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/security/wps/attr/wsc_attrs.h"

const char* p2pcore_wps_method_text(int method) {
    switch (P2pWpsMethod(method)) {
    case P2pWpsMethod::Display: return "Display";
    case P2pWpsMethod::Keypad: return "Keypad";
    case P2pWpsMethod::PushButton: return "PBC";
    case P2pWpsMethod::Nfc: return "NFC";
    case P2pWpsMethod::P2ps: return "P2PS";
    default: return "??";
    }
}

// The identifier is seen from this device: Display announces the registrar-specified one, which
// the peer's check answers with Keypad, and Keypad announces the user-specified one, which it
// answers with Display. Keep this table and p2pcore_go_neg_check_pw_id in step.
uint16_t p2pcore_wps_method_pw_id(int method) {
    switch (P2pWpsMethod(method)) {
    case P2pWpsMethod::Display: return DEV_PW_REGISTRAR_SPECIFIED;
    case P2pWpsMethod::Keypad: return DEV_PW_USER_SPECIFIED;
    case P2pWpsMethod::PushButton: return DEV_PW_PUSHBUTTON;
    case P2pWpsMethod::Nfc: return DEV_PW_NFC_CONNECTION_HANDOVER;
    case P2pWpsMethod::P2ps: return DEV_PW_P2PS_DEFAULT;
    default: return 0;
    }
}

uint16_t p2pcore_go_neg_peer_pw_id(const P2pPeer* peer) {
    if (!peer) return 0;
    // An out-of-band password ID stored for the peer takes precedence over the method's fixed one;
    // 0 means that none is stored.
    if (peer->oob_pw_id) return peer->oob_pw_id;
    return p2pcore_wps_method_pw_id(int(peer->wps_method));
}

void p2pcore_buf_add_vendor_elems(ByteBuffer* buffer, const ByteBuffer* vendor_elems) {
    if (vendor_elems) bytebuf_put(buffer, vendor_elems->data, vendor_elems->used);
}

int p2pcore_go_neg_own_go(uint8_t own_intent, uint8_t peer_intent_byte) {
    // The upper seven bits are the intent, bit 0 the tie-breaker.
    uint8_t peer_intent = peer_intent_byte >> 1;
    if (own_intent != peer_intent) return own_intent > peer_intent;
    // With own intent 7, a peer byte of 0x0E (7, bit 0) makes this device GO and 0x0F does not.
    // The two sides must send opposite bits, or both would reach the same role.
    return (peer_intent_byte & 0x01) == 0;
}

int p2pcore_go_neg_check_pw_id(P2pEngine* engine, const P2pPeer* peer, const P2pMessage* msg,
                               bool response) {
    // The method this device must have chosen for the peer's identifier to fit, so the PIN cases
    // are mirrored: a peer that typed a PIN needs us to have displayed it.
    P2pWpsMethod wanted;
    switch (msg->dev_password_id) {
    case DEV_PW_USER_SPECIFIED:
        p2pcore_debug(engine, "Peer entered PIN on Keypad");
        wanted = P2pWpsMethod::Display;
        break;
    case DEV_PW_REGISTRAR_SPECIFIED:
        p2pcore_debug(engine, "PIN from peer Display");
        wanted = P2pWpsMethod::Keypad;
        break;
    case DEV_PW_PUSHBUTTON:
        p2pcore_debug(engine, "Peer using pushbutton");
        wanted = P2pWpsMethod::PushButton;
        break;
    case DEV_PW_P2PS_DEFAULT:
        p2pcore_debug(engine, response ? "P2P: Peer using P2PS default pin" : "Peer using P2PS pin");
        wanted = P2pWpsMethod::P2ps;
        break;
    default:
        // The identifier must be nonzero, since otherwise a message without one would match a peer
        // entry that has no out-of-band ID.
        if (msg->dev_password_id && msg->dev_password_id == peer->oob_pw_id) {
            p2pcore_debug(engine, "Peer using NFC");
            wanted = P2pWpsMethod::Nfc;
            break;
        }
        p2pcore_debug(engine, "Unsupported Device Password ID %d", msg->dev_password_id);
        return -1;
    }
    if (peer->wps_method != wanted) {
        p2pcore_debug(engine, "We have wps_method=%s -> incompatible",
                      p2pcore_wps_method_text(int(peer->wps_method)));
        return -1;
    }
    return 0;
}

// Unlike p2pgo_group_capab this sets no Group Owner bit, and the persistent wish comes from the
// peer entry's flags, not from a group configuration.
uint8_t p2pcore_go_neg_group_capab(const P2pEngine* engine, const P2pPeer* peer) {
    uint8_t capab = 0;
    if (peer->flags & P2P_DEV_PREFER_PERSISTENT_GROUP) {
        capab |= P2P_GROUP_CAPAB_PERSISTENT_GROUP;
        if (peer->flags & P2P_DEV_PREFER_PERSISTENT_RECONN)
            capab |= P2P_GROUP_CAPAB_PERSISTENT_RECONN;
    }
    if (engine->cross_connect) capab |= P2P_GROUP_CAPAB_CROSS_CONN;
    if (engine->cfg->p2p_intra_bss) capab |= P2P_GROUP_CAPAB_INTRA_BSS_DIST;
    return capab;
}

int p2pcore_go_neg_peer_intent(const P2pEngine* engine, const P2pMessage* msg) {
    if (!msg->go_intent) {
        p2pcore_debug(engine, "No GO Intent attribute received");
        return -1;
    }
    // The shift drops the tie-breaker before the range check: 0x1F gives 15 and passes, 0x20 gives
    // 16 and is refused.
    int intent = *msg->go_intent >> 1;
    if (intent > GO_INTENT_MAX) {
        p2pcore_debug(engine, "Invalid GO Intent value (%u) received", unsigned(intent));
        return -1;
    }
    return intent;
}

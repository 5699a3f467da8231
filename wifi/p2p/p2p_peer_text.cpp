// The peer listing's further lines of one peer-table entry.
#include "wifi/p2p/p2p_peers.h"

#include "wifi/helpers/text/text_escape.h"

#include <cstdio>

#define MAC_FMT "%02x:%02x:%02x:%02x:%02x:%02x"
// Evaluates its argument six times, so pass a plain array or pointer; it supplies the six values
// one MAC_FMT consumes.
#define MAC_OF(a) (a)[0], (a)[1], (a)[2], (a)[3], (a)[4], (a)[5]

const char* p2pcore_peer_wps_method_text(P2pWpsMethod method) {
    static const char* const names[] = {"not-ready", "Display", "Keypad", "PBC", "NFC", "P2PS"};
    int index = int(method);
    return index >= 0 && index <= 5 ? names[index] : "??";
}

static const char* go_state_text(int state) {
    static const char* const names[] = {"unknown", "local", "remote"};
    return state >= 0 && state <= 2 ? names[state] : "??";
}

// Returns the text length without its terminator, -1 for a null peer, and 0 when the first block
// does not fit. The optional lines are written whole or left out.
int p2pcore_peer_entry_text(const P2pPeer* peer, char* buffer, size_t size) {
    if (!peer) return -1;
    OsTime now;
    os_clock_now(&now);
    uint32_t f = peer->flags;
    // A clear bit prints as an empty string, which keeps the argument count fixed. A new flag
    // needs both another %s in the format and an argument at the same position.
    auto flag = [f](uint32_t bit, const char* word) { return (f & bit) ? word : ""; };
    // An unset country is shown as underscores, since a zero octet printed with %c would end the
    // text early for its readers.
    auto country = [](char c) { return c ? c : '_'; };
    int n = snprintf(
        buffer, size,
        "age=%d\nlisten_freq=%d\nwps_method=%s\ninterface_addr=" MAC_FMT "\nmember_in_go_dev=" MAC_FMT
        "\nmember_in_go_iface=" MAC_FMT "\ngo_neg_req_sent=%d\ngo_state=%s\ndialog_token=%u\n"
        "intended_addr=" MAC_FMT "\ncountry=%c%c\noper_freq=%d\nreq_config_methods=0x%x\n"
        "flags=%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s\nstatus=%d\ninvitation_reqs=%u\n",
        int(now.sec - peer->last_seen.sec), peer->listen_freq,
        p2pcore_peer_wps_method_text(peer->wps_method), MAC_OF(peer->interface_addr),
        MAC_OF(peer->member_in_go_dev), MAC_OF(peer->member_in_go_iface), peer->go_neg_req_sent,
        go_state_text(peer->go_state), peer->dialog_token, MAC_OF(peer->intended_addr),
        country(peer->country[0]), country(peer->country[1]), peer->oper_freq,
        peer->req_config_methods, flag(P2P_DEV_PROBE_REQ_ONLY, "[PROBE_REQ_ONLY]"),
        flag(P2P_DEV_REPORTED, "[REPORTED]"), flag(P2P_DEV_NOT_YET_READY, "[NOT_YET_READY]"),
        flag(P2P_DEV_PD_PEER_DISPLAY, "[PD_PEER_DISPLAY]"),
        flag(P2P_DEV_PD_PEER_KEYPAD, "[PD_PEER_KEYPAD]"), flag(P2P_DEV_PD_PEER_P2PS, "[PD_PEER_P2PS]"),
        flag(P2P_DEV_USER_REJECTED, "[USER_REJECTED]"),
        flag(P2P_DEV_PEER_WAITING_RESPONSE, "[PEER_WAITING_RESPONSE]"),
        flag(P2P_DEV_PREFER_PERSISTENT_GROUP, "[PREFER_PERSISTENT_GROUP]"),
        flag(P2P_DEV_WAIT_GO_NEG_RESPONSE, "[WAIT_GO_NEG_RESPONSE]"),
        flag(P2P_DEV_WAIT_GO_NEG_CONFIRM, "[WAIT_GO_NEG_CONFIRM]"),
        flag(P2P_DEV_GROUP_CLIENT_ONLY, "[GROUP_CLIENT_ONLY]"), flag(P2P_DEV_FORCE_FREQ, "[FORCE_FREQ]"),
        flag(P2P_DEV_PD_FOR_JOIN, "[PD_FOR_JOIN]"),
        flag(P2P_DEV_LAST_SEEN_AS_GROUP_CLIENT, "[LAST_SEEN_AS_GROUP_CLIENT]"), peer->status,
        peer->invitation_reqs);
    // snprintf returns the length it needed, so n equal to size is already a truncation: the
    // terminator took the last place.
    if (n < 0 || size_t(n) >= size) {
        if (size) buffer[0] = 0;
        return 0;
    }
    size_t length = size_t(n);
    if (peer->ext_listen_period) {
        n = snprintf(buffer + length, size - length, "ext_listen_period=%u\next_listen_interval=%u\n",
                     peer->ext_listen_period, peer->ext_listen_interval);
        // Cuts the text back to the last complete line, dropping the partly written one, and still
        // returns what came before it.
        if (n < 0 || size_t(n) >= size - length) {
            buffer[length] = 0;
            return int(length);
        }
        length += size_t(n);
    }
    if (peer->oper_ssid_len) {
        n = snprintf(buffer + length, size - length, "oper_ssid=%s\n",
                     ssid_to_text(peer->oper_ssid, peer->oper_ssid_len));
        // The same cut-back, so an oper_ssid line that does not fit leaves the earlier lines
        // intact.
        if (n < 0 || size_t(n) >= size - length) {
            buffer[length] = 0;
            return int(length);
        }
        length += size_t(n);
    }
    return int(length);
}

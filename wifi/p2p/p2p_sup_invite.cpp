// "P2P_INVITE": inviting a peer into a stored persistent group (re-invoking it as its group
// owner or as its client) or into a group that runs here, with the frequencies chosen as for
// "P2P_CONNECT" and the invitation handed to the engine.
#include "wifi/p2p/p2p_sup_internal.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/p2p/p2p_engine.h"
#include "wifi/p2p/p2p_groups.h"
#include "wifi/p2p/p2p_invite.h"
#include "wifi/p2p/p2p_sup_transport.h"
#include "wifi/supplicant/config/supp_config.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/supplicant/supp_iface.h"
#include "wifi/helpers/text/hex_text.h"

#include <cstring>

namespace {

// Drops a group interface reserved for an invitation that did not go out.
void drop_reserved(SuppIface* iface, bool reserved) {
    // Does nothing when no interface was asked for, so both failure exits of send_invite can call
    // it for either role.
    if (reserved) p2psup_group_iface_drop_pending(iface, IfaceKind::P2pGo);
}

// The frequencies for the engine, then the invitation: 0, a negative channel code, or -1.
int send_invite(SuppIface* iface, const uint8_t* peer, int role, const uint8_t* bssid,
                const NetworkBlock* network, int freq, int caller_pref_freq,
                const uint8_t* go_dev_addr, bool persistent, bool reserved) {
    int force_freq = 0;
    int pref_freq = 0;
    // The third argument is true for a stored or running group owner and false for a client. Both
    // outputs start at 0, which stands for no choice.
    int chosen = p2psup_choose_neg_freqs(iface, freq, role != P2P_INVITE_ROLE_CLIENT, &force_freq,
                                         &pref_freq);
    // The negative channel code is passed on unchanged, so a caller can tell a channel problem
    // from the plain -1 of a refused invitation.
    if (chosen < 0) {
        drop_reserved(iface, reserved);
        return chosen;
    }
    // The caller's preference replaces the computed one unless a frequency is forced. With
    // caller_pref_freq 5180 and force_freq 0 the engine gets 5180 as preference; with force_freq
    // 2437 the computed preference stays.
    if (caller_pref_freq > 0 && !force_freq) pref_freq = caller_pref_freq;
    const SuppIface* p2pdev = iface->p2pdev ? iface->p2pdev : iface;
    // A preference computed from channels in use is dropped when the configuration ignores them
    // and the radio can open another channel. A preference the caller named itself is kept.
    if (p2pdev->conf->p2p_ignore_shared_freq && caller_pref_freq <= 0 &&
        iface->num_multichan_concurrent > 1 && p2psup_radio_has_free_channel(iface))
        pref_freq = 0;
    // The search stops only once the frequencies are settled, so a channel failure above leaves a
    // running search alone.
    p2psup_find_stop_core(iface);
    if (p2pcore_invite(iface->global->p2p, peer, role, bssid, network->ssid, network->ssid_len,
                       unsigned(force_freq), go_dev_addr, persistent ? 1 : 0, unsigned(pref_freq),
                       -1) < 0) {
        drop_reserved(iface, reserved);
        return -1;
    }
    // Success means that the engine took the invitation; the peer's answer arrives later in
    // p2psup_invitation_result_cb. A reserved interface stays pending until then.
    return 0;
}

} // namespace

int p2psup_invite(SuppIface* iface, const P2pInviteRequest& request) {
    SuppGlobal* global = iface->global;
    NetworkBlock* network = request.network;
    P2pSupIface* state = p2psup_iface_state(iface);
    if (!p2p_enabled(global) || !state || !network || network->disabled != NETWORK_P2P_PERSISTENT)
        return -1;
    global->p2p_invite_group = nullptr;
    // invitation_process later accepts a request from this recorded peer as the answer to this
    // invitation. All zeros mean that no peer is recorded.
    if (request.has_peer)
        memcpy(iface->p2p_auth_invite, request.peer, 6);
    else
        memset(iface->p2p_auth_invite, 0, 6);
    // These values are kept because the group starts only after the peer accepts, when
    // p2psup_invitation_result_cb reads them back.
    P2pSupInvite& invite = state->invite;
    invite.freq = request.freq;
    invite.freq2 = request.freq2;
    invite.ht40 = request.ht40;
    invite.vht = request.vht;
    invite.max_oper_chwidth = request.max_oper_chwidth;

    int role;
    const uint8_t* peer;
    const uint8_t* bssid = nullptr;
    uint8_t own[6] = {};
    bool reserved = false;
    if (network->mode == NETWORK_MODE_P2P_GO) {
        // A group this device owns does not say whom to invite, so the request must name the peer.
        if (!request.has_peer) return -1;
        reserved = p2psup_wants_group_iface(iface);
        if (p2psup_persistent_go_address(iface, own) < 0) return -1;
        role = P2P_INVITE_ROLE_GO;
        peer = request.peer;
        bssid = own;
    } else {
        role = P2P_INVITE_ROLE_CLIENT;
        // In a stored client group bssid holds the group owner's address, so the owner is the one
        // invited.
        peer = network->bssid;
    }
    invite.persistent_id = network->id;
    return send_invite(iface, peer, role, bssid, network, request.freq, request.pref_freq,
                       request.has_go_dev_addr ? request.go_dev_addr : nullptr, true, reserved);
}

int p2psup_invite_to_group(SuppIface* iface, const char* ifname, const uint8_t peer[6],
                           const uint8_t* go_dev_addr) {
    SuppGlobal* global = iface->global;
    P2pSupIface* state = p2psup_iface_state(iface);
    if (!p2p_enabled(global) || !state) return -1;
    // Clears the restart values of an earlier invitation, since this group already runs.
    state->invite = P2pSupInvite{};
    SuppIface* group = supp_iface_by_name(global, ifname);
    NetworkBlock* network = group ? group->current_ssid : nullptr;
    if (!network) return -1;
    // The result callback finds the group through this pointer when persistent_id is -1.
    global->p2p_invite_group = group;
    SuppIface* p2pdev = group->p2pdev ? group->p2pdev : group;
    // The invitation counts as persistent only if the running group is persistent and a stored
    // group matches this peer and SSID.
    bool persistent = network->p2p_persistent_group &&
                      p2psup_find_persistent(p2pdev, peer, network->ssid, network->ssid_len);
    int role;
    const uint8_t* bssid;
    int freq;
    if (network->mode == NETWORK_MODE_P2P_GO) {
        role = P2P_INVITE_ROLE_ACTIVE_GO;
        bssid = group->own_addr;
        freq = network->frequency;
        if (!go_dev_addr) go_dev_addr = global->p2p_dev_addr;
    } else {
        // A client can pass on the group's BSSID and frequency only once it is associated.
        if (group->wpa_state < WpaState::Associated) return -1;
        role = P2P_INVITE_ROLE_CLIENT;
        bssid = group->bssid;
        if (!go_dev_addr && !mac_is_zero(group->go_dev_addr)) go_dev_addr = group->go_dev_addr;
        // The scan entry's frequency is preferred; without an entry the one used to associate
        // serves.
        freq = group->current_bss ? group->current_bss->freq : group->assoc_freq;
    }
    state->invite.persistent_id = -1;
    return send_invite(iface, peer, role, bssid, network, freq, 0, go_dev_addr, persistent, false);
}

// The engine's invitation and persistent-group callbacks: the decision on a peer's Invitation
// Request (slot 18) with the role and frequencies of the group, the received invitation with
// its events and the restart or join it leads to (slot 19), the result of this device's own
// invitation (slot 20), and the look-ups of Provision Discovery: a stored group with a peer,
// the group owner this device would offer, and the removal of groups a peer no longer has
// (slots 25-27).
//
// An Invitation Request counts as the answer to this device's own invitation only when it
// comes from the recorded invitation peer: the Group BSSID in the request is the sender's
// choice and proves nothing.
#include "wifi/p2p/p2p_sup_internal.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/p2p/p2p_channels.h"
#include "wifi/p2p/p2p_discovery.h"
#include "wifi/p2p/p2p_engine.h"
#include "wifi/p2p/p2p_groups.h"
#include "wifi/p2p/p2p_sup_callbacks.h"
#include "wifi/supplicant/config/supp_config.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstring>

namespace {

// The one failure that p2psup_invitation_received_cb reports as an event, leaving the decision to
// the user.
constexpr uint8_t P2P_SC_FAIL_INFO_UNAVAILABLE = 1;
// As the answer to this device's own invitation, this code means the peer has forgotten the group,
// and p2psup_invitation_result_cb then takes it off the client list.
constexpr uint8_t P2P_SC_FAIL_UNKNOWN_GROUP = 8;
// How long the supplicant waits after a successful persistent invitation before the group
// starts, so that the peer is ready for it.
constexpr unsigned RESTART_PAUSE_US = 50000;

// The invitation answers this device's own: the inviter is the recorded invitation peer. The
// record is used up.
bool answers_own_invitation(SuppIface* iface, const uint8_t* inviter) {
    // The zero test comes first so that an empty record matches no sender, not even an all-zero
    // address.
    if (mac_is_zero(iface->p2p_auth_invite) || memcmp(inviter, iface->p2p_auth_invite, 6) != 0)
        return false;
    // One invitation allows one answer: a second request from the same peer is judged like any
    // other. A mismatch returns earlier and leaves the record for the real peer.
    memset(iface->p2p_auth_invite, 0, 6);
    return true;
}

// A stored group with that group owner and SSID (either role), or nullptr.
NetworkBlock* stored_group(SuppIface* iface, const uint8_t* go_dev_addr, const uint8_t* ssid,
                           size_t ssid_len) {
    // The owner must match as well as the SSID, since two owners may use the same name. Lengths
    // are compared before the bytes, so memcmp stays within both SSIDs.
    for (NetworkBlock* network = iface->conf->ssid; network; network = network->next)
        if (network->disabled == NETWORK_P2P_PERSISTENT && network->ssid &&
            memcmp(network->bssid, go_dev_addr, 6) == 0 && network->ssid_len == ssid_len &&
            memcmp(network->ssid, ssid, ssid_len) == 0)
            return network;
    return nullptr;
}

// A stored group with that SSID, or nullptr.
NetworkBlock* stored_by_ssid(SuppIface* iface, const uint8_t* ssid, size_t ssid_len) {
    for (NetworkBlock* network = iface->conf->ssid; network; network = network->next)
        if (network->disabled == NETWORK_P2P_PERSISTENT && network->ssid &&
            network->ssid_len == ssid_len && memcmp(network->ssid, ssid, ssid_len) == 0)
            return network;
    return nullptr;
}

// A network still in group formation counts as group owner too, so callers must not test for
// NETWORK_MODE_P2P_GO alone.
bool is_go(const NetworkBlock* network) {
    return network->mode == NETWORK_MODE_P2P_GO ||
           network->mode == NETWORK_MODE_P2P_GROUP_FORMATION;
}

// The stored group owner the peer asks to re-invoke: the group BSSID of this device as GO.
uint8_t become_go(SuppIface* iface, uint8_t* group_bssid) {
    // With a separate group interface, the address told to the peer is that of the reserved
    // interface, so it is read only after the reservation has succeeded.
    if (p2psup_wants_group_iface(iface)) {
        if (p2psup_group_iface_reserve(iface, IfaceKind::P2pGo) < 0)
            return P2P_SC_FAIL_UNABLE_TO_ACCOMMODATE;
        memcpy(group_bssid, iface->pending_interface_addr, 6);
        return P2P_SC_SUCCESS;
    }
    // Without a separate interface the group has to run on this one, which is possible only while
    // it is idle or scanning; a state beyond that would mean breaking a connection in progress.
    if (iface->wpa_state > WpaState::Scanning) return P2P_SC_FAIL_UNABLE_TO_ACCOMMODATE;
    memcpy(group_bssid, iface->own_addr, 6);
    return P2P_SC_SUCCESS;
}

// The own preferred and the forced frequency of an accepted invitation.
void invitation_freqs(SuppIface* iface, bool go, int* force_freq, const P2pChannels* channels) {
    P2pEngine* engine = iface->global->p2p;
    // Reset first, so that a preference from an earlier invitation does not survive when no usable
    // frequency is found below.
    p2pcore_set_own_freq_preference(engine, 0);
    SharedFreqData used[MAX_USED_FREQS] = {};
    int count = radio_shared_freqs_data(iface, used, MAX_USED_FREQS);
    if (count < 0) count = 0;
    // Supported entries move to the front of the same array. With 2412, 5180 and 2437 in use and
    // 5180 unsupported, the array begins 2412, 2437 and usable is 2, while count stays 3. Since
    // usable never passes i, no unread entry is overwritten.
    int usable = 0;
    for (int i = 0; i < count; i++)
        if (p2pcore_supported_freq(engine, unsigned(used[i].freq))) used[usable++] = used[i];
    // A radio that reports 0 concurrent channels is treated as having one.
    int channels_total = iface->num_multichan_concurrent ? int(iface->num_multichan_concurrent) : 1;
    // Uses count and not usable, because a channel the engine does not support still occupies the
    // radio.
    bool free_channel = count < channels_total;
    int best = usable ? p2psup_pick_shared_freq(iface, used, usable) : 0;
    if (best > 0) {
        p2pcore_set_own_freq_preference(engine, best);
        // The shared frequency is binding only when the radio cannot open another channel. With
        // two channels and one in use on 2437, 2437 is just the preference; with a single channel
        // it is forced.
        if (!free_channel || channels_total == 1) *force_freq = best;
    }
    // When a channel is free, best was not forced above, so this concerns a value the caller
    // passed in. It is dropped for a client, and for a group owner unless the channel list
    // contains it.
    if (*force_freq > 0 && free_channel && (!go || !p2psup_freq_in_channels(channels, *force_freq)))
        *force_freq = 0;
}

void report_received(SuppIface* iface, const uint8_t* sa, const uint8_t* bssid,
                     const uint8_t* go_dev_addr, const NetworkBlock* stored, int op_freq) {
    SuppIface* p2pdev = iface->p2pdev ? iface->p2pdev : iface;
    // The frequency is given only for a group this device would own and when op_freq is known. A
    // stored client group, or op_freq 0, gets the shorter event with the id alone.
    if (stored && is_go(stored) && op_freq)
        event_msg_global(p2pdev, MSG_INFO,
                         "P2P-INVITATION-RECEIVED sa=" MAC_FMT " persistent=%d freq=%d",
                         MAC_ARGS(sa), stored->id, op_freq);
    else if (stored)
        event_msg_global(p2pdev, MSG_INFO, "P2P-INVITATION-RECEIVED sa=" MAC_FMT " persistent=%d",
                         MAC_ARGS(sa), stored->id);
    else if (bssid)
        event_msg_global(p2pdev, MSG_INFO,
                         "P2P-INVITATION-RECEIVED sa=" MAC_FMT " go_dev_addr=" MAC_FMT
                         " bssid=" MAC_FMT " unknown-network",
                         MAC_ARGS(sa), MAC_ARGS(go_dev_addr), MAC_ARGS(bssid));
    else
        event_msg_global(p2pdev, MSG_INFO,
                         "P2P-INVITATION-RECEIVED sa=" MAC_FMT " go_dev_addr=" MAC_FMT
                         " unknown-network",
                         MAC_ARGS(sa), MAC_ARGS(go_dev_addr));
}

// Joins the running group the accepted invitation named.
void join_invited_group(SuppIface* iface, const uint8_t* bssid, const uint8_t* go_dev_addr,
                        const uint8_t* ssid, size_t ssid_len, int op_freq) {
    // The join reuses the connect state of the interface, so each field that an earlier join may
    // have left behind is set again before the scan starts.
    P2pSupConnect* state = p2psup_connect_state(iface);
    if (!state) return;
    state->flags &= ~P2P_CONNECT_USER_PD;
    // The join takes the WPS method already held in the connect state, because the invitation
    // carries none.
    state->join_wps_method = state->wps_method;
    memcpy(state->join_iface_addr, bssid, 6);
    memcpy(state->join_dev_addr, go_dev_addr, 6);
    state->pd_before_join = 0;
    state->join_scan_count = 0;
    // The search is stopped before the join scan is started.
    p2psup_stop_find(iface);
    p2psup_join_scan(iface, op_freq, ssid, ssid_len);
}

} // namespace

uint8_t invitation_process(void* context, const uint8_t* sa, const uint8_t* go_dev_addr,
                           const uint8_t* ssid, size_t ssid_len, int* go, uint8_t* group_bssid,
                           int* force_freq, int persistent_group, const P2pChannels* channels) {
    SuppIface* iface = supp_iface_of(context);
    SuppGlobal* global = iface->global;
    // Outputs are written only where a branch has a value for them: go, group_bssid and force_freq
    // otherwise keep what the caller put in.
    if (!global->p2p) return P2P_SC_FAIL_INFO_UNAVAILABLE;
    if (persistent_group) {
        // A persistent request is tested in order: a group already running, then the answer to an
        // own invitation, then a stored group. A running group is accepted without
        // persistent_reconnect, and the record of the own invitation is left unused.
        SuppIface* running = p2psup_running_group_with_ssid(global, ssid, ssid_len);
        if (running) {
            if (is_go(running->current_ssid)) *go = 1;
            memcpy(group_bssid, running->own_addr, 6);
        } else if (!answers_own_invitation(iface, sa)) {
            // Without persistent_reconnect the peer may not restart a group by itself; this status
            // makes the received callback report the invitation to the user.
            if (!iface->conf->persistent_reconnect) return P2P_SC_FAIL_INFO_UNAVAILABLE;
            // Without an owner address no stored group can be identified, so the request ends as
            // an unknown group.
            NetworkBlock* stored =
                go_dev_addr ? stored_group(iface, go_dev_addr, ssid, ssid_len) : nullptr;
            if (!stored) return P2P_SC_FAIL_UNKNOWN_GROUP;
            // For a stored client group neither go nor group_bssid is touched, as the peer
            // supplies the group's address.
            if (is_go(stored)) {
                *go = 1;
                uint8_t status = become_go(iface, group_bssid);
                if (status != P2P_SC_SUCCESS) return status;
            }
        }
    } else if (!answers_own_invitation(iface, sa)) {
        // A request for a group that is not persistent has no stored consent to rely on, so
        // persistent_reconnect does not help here.
        return P2P_SC_FAIL_INFO_UNAVAILABLE;
    }
    // Reached only by accepted requests, so a refused one leaves the engine's frequency preference
    // as it was.
    invitation_freqs(iface, *go != 0, force_freq, channels);
    return P2P_SC_SUCCESS;
}

void p2psup_invitation_received_cb(void* context, const uint8_t* sa, const uint8_t* bssid,
                                   const uint8_t* go_dev_addr, const uint8_t* ssid, size_t ssid_len,
                                   int status, int op_freq) {
    SuppIface* iface = supp_iface_of(context);
    NetworkBlock* stored = stored_by_ssid(iface, ssid, ssid_len);
    static const uint8_t none[6] = {};
    // The event texts print the owner address byte by byte, so a missing one is replaced by zeros.
    if (!go_dev_addr) go_dev_addr = none;
    if (status) {
        // Only an invitation that waits for the user's decision is reported.
        if (status == P2P_SC_FAIL_INFO_UNAVAILABLE)
            report_received(iface, sa, bssid, go_dev_addr, stored, op_freq);
        return;
    }
    SuppIface* p2pdev = iface->p2pdev ? iface->p2pdev : iface;
    if (stored) {
        bool go = is_go(stored);
        if (go)
            event_msg_global(p2pdev, MSG_INFO,
                             "P2P-INVITATION-ACCEPTED sa=" MAC_FMT " persistent=%d freq=%d",
                             MAC_ARGS(sa), stored->id, op_freq);
        else
            event_msg_global(p2pdev, MSG_INFO,
                             "P2P-INVITATION-ACCEPTED sa=" MAC_FMT " persistent=%d", MAC_ARGS(sa),
                             stored->id);
        // The group restarts on op_freq, with no wider channel settings and no channel list. As
        // group owner it waits P2P_REINVOKE_GO_WAIT_S for its first client; as client it passes 0.
        p2psup_group_add_persistent(iface, stored, 0, op_freq, 0, false, false, 0, nullptr,
                                    go ? P2P_REINVOKE_GO_WAIT_S : 0, true);
        return;
    }
    // With neither a stored group nor a BSSID there is nothing to restart or join, so even the
    // accepted event is left out.
    if (!bssid) return;
    event_msg_global(p2pdev, MSG_INFO,
                     "P2P-INVITATION-ACCEPTED sa=" MAC_FMT " go_dev_addr=" MAC_FMT " bssid=" MAC_FMT
                     " unknown-network",
                     MAC_ARGS(sa), MAC_ARGS(go_dev_addr), MAC_ARGS(bssid));
    join_invited_group(iface, bssid, go_dev_addr, ssid, ssid_len, op_freq);
}

void p2psup_invitation_result_cb(void* context, int status, const uint8_t* bssid,
                                 const P2pChannels* channels, const uint8_t* addr, int freq,
                                 int peer_oper_freq) {
    SuppIface* iface = supp_iface_of(context);
    SuppGlobal* global = iface->global;
    SuppIface* p2pdev = iface->p2pdev ? iface->p2pdev : iface;
    // Without a BSSID the event text still ends in a space, which a reader comparing whole lines
    // has to expect.
    if (bssid)
        event_msg_global(p2pdev, MSG_INFO, "P2P-INVITATION-RESULT status=%d " MAC_FMT, status,
                         MAC_ARGS(bssid));
    else
        event_msg_global(p2pdev, MSG_INFO, "P2P-INVITATION-RESULT status=%d ", status);
    P2pSupIface* state = p2psup_iface_state(iface);
    if (!state) return;
    // Taken as a copy, so the values used for the restart stay the same even if a call below
    // changes the interface's state.
    const P2pSupInvite invite = state->invite;

    // A negative id marks an invitation into a running group, set by p2psup_invite_to_group.
    // Nothing is started here; only a group owner has follow-up work, on its client list or its
    // waiting time.
    if (invite.persistent_id < 0) {
        SuppIface* group = global->p2p_invite_group;
        NetworkBlock* network = group ? group->current_ssid : nullptr;
        if (!network || network->mode != NETWORK_MODE_P2P_GO) return;
        // The running network is not the stored record, so the stored group with the same SSID is
        // looked up and the peer is removed there.
        if (status == P2P_SC_FAIL_UNKNOWN_GROUP && network->p2p_persistent_group && addr) {
            if (NetworkBlock* stored =
                    p2psup_find_persistent(iface, nullptr, network->ssid, network->ssid_len))
                p2psup_persistent_group_remove_client(iface, stored, addr);
        } else if (status == P2P_SC_SUCCESS) {
            // Notes when the invited peer accepted, the start of the wait for it to join.
            os_clock_now(&global->p2p_go_wait_client);
        }
        return;
    }
    // Looked up again by id because the stored group may have been removed or changed while the
    // peer was deciding.
    NetworkBlock* stored = supp_config_network_by_id(iface->conf, invite.persistent_id);
    if (!stored || stored->disabled != NETWORK_P2P_PERSISTENT || status != P2P_SC_SUCCESS) {
        if (stored && stored->disabled == NETWORK_P2P_PERSISTENT &&
            status == P2P_SC_FAIL_UNKNOWN_GROUP && addr)
            p2psup_persistent_group_remove_client(iface, stored, addr);
        // The group will not start, so the interface p2psup_invite may have reserved for it is
        // released.
        p2psup_group_iface_drop_pending(iface, IfaceKind::P2pGo);
        return;
    }
    // The peer needs a moment before the group starts; the whole supplicant thread waits.
    os_pause(0, RESTART_PAUSE_US);
    bool go = is_go(stored);
    // The group owner uses its own negotiated frequency, a client the one the peer operates on.
    // With freq 2412 and peer_oper_freq 2437 an owner starts on 2412 and a client on 2437. A
    // frequency outside the channel list leaves 0, which names none.
    int use_freq = 0;
    if (go && p2psup_freq_in_channels(channels, freq))
        use_freq = freq;
    else if (!go && p2psup_freq_in_channels(channels, peer_oper_freq))
        use_freq = peer_oper_freq;
    p2psup_group_add_persistent(iface, stored, invite.freq, use_freq, invite.freq2,
                                invite.ht40 != 0, invite.vht != 0, invite.max_oper_chwidth,
                                channels, go ? P2P_REINVOKE_GO_WAIT_S : 0, true);
}

int p2psup_get_persistent_group_cb(void* context, const uint8_t* addr, const uint8_t* ssid,
                                   size_t ssid_len, uint8_t* go_dev_addr, uint8_t* ret_ssid,
                                   size_t* ret_ssid_len, uint8_t* intended_iface_addr) {
    SuppIface* iface = supp_iface_of(context);
    NetworkBlock* stored = p2psup_find_persistent(iface, addr, ssid, ssid_len);
    if (!stored) return 0;
    // The peer is told the address this device would use as group owner. If none can be had, the
    // answer is 0, as if no group were stored.
    if (is_go(stored)) {
        if (p2psup_persistent_go_address(iface, intended_iface_addr) < 0) return 0;
    } else {
        // As a client this device names no interface address yet, and zeros say so.
        memset(intended_iface_addr, 0, 6);
    }
    memcpy(go_dev_addr, stored->bssid, 6);
    // An SSID has at most 32 bytes, so the caller's buffer must hold 32; a longer stored length is
    // cut rather than written past it.
    size_t length = stored->ssid_len < 32 ? stored->ssid_len : 32;
    memcpy(ret_ssid, stored->ssid, length);
    *ret_ssid_len = length;
    return 1;
}

int p2psup_get_go_info_cb(void* context, uint8_t* intended_addr, uint8_t* ssid, size_t* ssid_len,
                          int* group_iface, unsigned int* freq) {
    SuppIface* iface = supp_iface_of(context);
    const NetworkBlock* network;
    // A running group owner comes before a stored one, because the peer can join it at once: it
    // has its interface, so group_iface is 0, and its frequency is known.
    if (SuppIface* go = p2psup_find_running_persistent_go(iface->global)) {
        network = go->current_ssid;
        memcpy(intended_addr, go->own_addr, 6);
        *group_iface = 0;
        *freq = unsigned(network->frequency);
    } else {
        network = p2psup_stored_persistent_go(iface);
        if (!network) return 0;
        // The group does not run yet, so the stored owner address is given, group_iface tells
        // whether a separate interface would be made, and freq 0 means not chosen.
        memcpy(intended_addr, network->bssid, 6);
        *group_iface = p2psup_wants_group_iface(iface) ? 1 : 0;
        *freq = 0;
    }
    size_t length = network->ssid_len < 32 ? network->ssid_len : 32;
    memcpy(ssid, network->ssid, length);
    *ssid_len = length;
    return 1;
}

int p2psup_remove_stale_groups_cb(void* context, const uint8_t* peer, const uint8_t* go,
                                  const uint8_t* ssid, size_t ssid_len) {
    SuppIface* iface = supp_iface_of(context);
    // Every pass returns, shortens a client list or removes a stored group, so the loop ends.
    for (;;) {
        NetworkBlock* stored = p2psup_find_persistent(iface, peer, nullptr, 0);
        if (!stored) return 0;
        // The group the peer still names is kept, and 1 is returned as soon as it comes up; groups
        // the search has not reached by then are left alone.
        if (go && ssid && memcmp(stored->bssid, go, 6) == 0 && stored->ssid_len == ssid_len &&
            memcmp(stored->ssid, ssid, ssid_len) == 0)
            return 1;
        // The count is taken before the removal to show whether the peer was really in the list.
        // An owner group with two clients drops to one and stays for the other; if the count is
        // still two, the group is removed.
        size_t clients = stored->num_p2p_clients;
        // With a single client the list is not edited, as the whole group is removed below.
        if (stored->mode == NETWORK_MODE_P2P_GO && clients > 1)
            p2psup_persistent_group_remove_client(iface, stored, peer);
        // A group that still names the peer (as its owner) goes whole, so the search ends.
        if (stored->mode != NETWORK_MODE_P2P_GO || clients <= 1 ||
            stored->num_p2p_clients == clients)
            supp_config_network_remove(iface->conf, stored->id);
    }
}

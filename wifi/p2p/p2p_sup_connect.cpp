// "P2P_CONNECT": the stored connection parameters, the PIN, a join of a running group or a GO
// Negotiation with its frequencies and reserved group interface, the fallback from a join to
// GO Negotiation, and "P2P_CANCEL", "P2P_REJECT" and "P2P_UNAUTHORIZE".
#include "wifi/p2p/p2p_sup_internal.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/drivers/ieee80211_channels.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/p2p/p2p_connect.h"
#include "wifi/p2p/p2p_connect_start.h"
#include "wifi/p2p/p2p_discovery.h"
#include "wifi/p2p/p2p_engine.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_scan.h"
#include "wifi/p2p/p2p_supplicant.h"
#include "wifi/security/wps/wsc_texts.h"
#include "wifi/supplicant/config/supp_config.h"
#include "wifi/supplicant/radio/offchannel.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The highest GO intent: this side insists on being the group owner, so the role is known before
// the negotiation.
constexpr int GO_INTENT_GO = 15;
// The engine's configuration timeouts, in units of 10 ms.
constexpr uint8_t GO_CONFIG_TIMEOUT = 100;
// The longest wait the byte can hold, 2.55 s against the usual 1 s, used when the request asks for
// HT40.
constexpr uint8_t GO_CONFIG_TIMEOUT_HT40 = 255;
// 200 ms for the client role.
constexpr uint8_t CLIENT_CONFIG_TIMEOUT = 20;

// A failed query counts as no frequency in use, so callers can use the result as a loop bound.
int used_freqs(SuppIface* iface, SharedFreqData* used) {
    int count = radio_shared_freqs_data(iface, used, MAX_USED_FREQS);
    return count < 0 ? 0 : count;
}

// An interface that reports no multichannel support (0) still has one channel.
int channels_total(const SuppIface* iface) {
    return iface->num_multichan_concurrent ? int(iface->num_multichan_concurrent) : 1;
}

// The PIN of the request into the stored parameters: the made PIN (display without a PIN),
// 0, or -1 when no PIN can be made.
int store_pin(P2pSupConnect* state, const P2pConnectRequest& request) {
    // A PIN in the request wins over the method, so none is generated for Display and the P2PS
    // default is not used.
    if (request.pin) {
        snprintf(state->pin, sizeof state->pin, "%s", request.pin);
        return 0;
    }
    if (request.wps_method == P2pWpsMethod::Display) {
        unsigned pin = 0;
        if (wsc_pin_generate(&pin) < 0) return -1;
        // Padded to eight digits: a generated 123456 is stored as "00123456" but returned as the
        // number 123456, so whoever shows the result has to pad it again.
        snprintf(state->pin, sizeof state->pin, "%08u", pin);
        int result = int(pin);
        os_wipe(&pin, sizeof pin);
        return result;
    }
    if (request.wps_method == P2pWpsMethod::P2ps) {
        snprintf(state->pin, sizeof state->pin, "%s", P2PS_DEFAULT_PIN);
        return 0;
    }
    // Clears a PIN left by an earlier request; p2psup_connect_rerun reads an empty text as no PIN.
    state->pin[0] = '\0';
    return 0;
}

// Keeps what p2psup_connect_rerun needs to repeat the request. go_intent is the resolved value,
// not the possibly negative one of the request, and flags is rewritten whole, which drops bits of
// an earlier attempt.
void store_request(P2pSupConnect* state, const P2pConnectRequest& request, int go_intent) {
    memcpy(state->peer, request.peer, 6);
    state->wps_method = int(request.wps_method);
    state->go_intent = go_intent;
    state->freq = request.freq;
    state->persistent_id = request.persistent_id;
    state->freq2 = request.freq2;
    state->max_oper_chwidth = request.max_oper_chwidth;
    state->flags = (request.persistent ? P2P_CONNECT_PERSISTENT : 0) |
                   (request.provdisc ? P2P_CONNECT_PD_FIRST : 0) |
                   (request.ht40 ? P2P_CONNECT_HT40 : 0) | (request.vht ? P2P_CONNECT_VHT : 0);
}

void start_join(SuppIface* iface, P2pSupConnect* state, const P2pConnectRequest& request) {
    P2pEngine* engine = iface->global->p2p;
    uint8_t iface_addr[6];
    uint8_t dev_addr[6];
    memcpy(dev_addr, request.peer, 6);
    // The request may name the peer by device or by interface address. If no interface address is
    // found for it, it is taken as the interface address and the device address is looked up
    // instead; if that fails too, both are the address as given.
    if (p2pcore_get_interface_addr(engine, request.peer, iface_addr) < 0) {
        memcpy(iface_addr, request.peer, 6);
        if (p2pcore_get_dev_addr(engine, request.peer, dev_addr) < 0) memcpy(dev_addr, request.peer, 6);
    }
    if (request.auto_join) os_clock_now(&state->auto_join_start);
    memcpy(state->join_iface_addr, iface_addr, 6);
    memcpy(state->join_dev_addr, dev_addr, 6);
    state->join_wps_method = int(request.wps_method);
    state->flags = (state->flags & ~(P2P_CONNECT_AUTO_JOIN | P2P_CONNECT_AUTO_PD)) |
                   (request.auto_join ? P2P_CONNECT_AUTO_JOIN : 0) | P2P_CONNECT_USER_PD;
    state->pd_before_join = 0;
    // The running find is ended before the join scan starts, and the scan count begins again at
    // zero for this join.
    p2psup_stop_find(iface);
    state->join_scan_count = 0;
    p2psup_join_scan(iface, request.freq, request.ssid_len ? request.ssid : nullptr,
                     request.ssid_len);
}

// The own address a negotiation announces, reserving a group interface when the interface
// wants one: 0, or -1.
int negotiation_address(SuppIface* iface, P2pSupConnect* state, int go_intent, uint8_t address[6]) {
    // Cleared first, so a failed reservation leaves no mark from an earlier attempt and
    // p2psup_connect knows whether it has an interface to give back.
    state->reserved_group_iface = 0;
    if (p2psup_wants_group_iface(iface)) {
        // With intent 15 the interface can be made as a GO at once; with a lower one the outcome
        // is open, so the neutral group kind is reserved.
        IfaceKind kind = go_intent == GO_INTENT_GO ? IfaceKind::P2pGo : IfaceKind::P2pGroup;
        if (p2psup_group_iface_reserve(iface, kind) < 0) return -1;
        state->reserved_group_iface = 1;
        memcpy(address, iface->pending_interface_addr, 6);
        return 0;
    }
    // Without a separate group interface the group runs on an existing one. A management interface
    // with a distinct parent announces the parent's address rather than its own.
    const SuppIface* own = iface->p2p_mgmt && iface->parent && iface->parent != iface ? iface->parent : iface;
    memcpy(address, own->own_addr, 6);
    memset(iface->go_dev_addr, 0, 6);
    return 0;
}

} // namespace

// The result points into the interface's own P2P state, so callers must not free it; it is null
// when there is no such state.
P2pSupConnect* p2psup_connect_state(SuppIface* iface) {
    P2pSupIface* state = p2psup_iface_state(iface);
    return state ? &state->connect : nullptr;
}

// Compares the frequencies in use with the channels the radio can serve: with one in use, a
// single-channel radio has none free and a two-channel radio has one.
bool p2psup_radio_has_free_channel(SuppIface* iface) {
    SharedFreqData used[MAX_USED_FREQS] = {};
    return used_freqs(iface, used) < channels_total(iface);
}

bool p2psup_radio_uses_freq(SuppIface* iface, int freq) {
    SharedFreqData used[MAX_USED_FREQS] = {};
    int count = used_freqs(iface, used);
    for (int i = 0; i < count; i++)
        if (used[i].freq == freq) return true;
    return false;
}

// The method is named from the peer's side: when the PIN is displayed here the peer has to enter
// it, so Display asks for the keypad, and Keypad asks for the display. An unknown method gives 0.
uint16_t p2psup_join_pd_config_method(int wps_method) {
    switch (P2pWpsMethod(wps_method)) {
    case P2pWpsMethod::Display:
        return P2P_CONFIG_KEYPAD;
    case P2pWpsMethod::Keypad:
        return P2P_CONFIG_DISPLAY;
    case P2pWpsMethod::PushButton:
        return P2P_CONFIG_PUSHBUTTON;
    case P2pWpsMethod::P2ps:
        return P2P_CONFIG_P2PS;
    default:
        return 0;
    }
}

// Gives a forced frequency, a preferred one or neither, and tells the engine the matching
// preference. Returns 0, -3 when the requested frequency is not allowed for the role, or -2 when
// no channel is left for it. With 2437 in use and no driver list, a request without a frequency
// may force 2437 on a single-channel radio but merely prefer it on a two-channel one.
int p2psup_choose_neg_freqs(SuppIface* iface, int freq, bool go, int* force_freq, int* pref_freq) {
    SuppGlobal* global = iface->global;
    SharedFreqData used[MAX_USED_FREQS] = {};
    int count = used_freqs(iface, used);
    bool free_channel = count < channels_total(iface);
    unsigned int pref_list[MAX_PREF_FREQS] = {};
    unsigned int pref_count = 0;
    *force_freq = 0;
    *pref_freq = 0;

    if (freq > 0) {
        bool allowed = go ? p2pcore_supported_freq_go(global->p2p, unsigned(freq))
                          : p2pcore_supported_freq_cli(global->p2p, unsigned(freq));
        // A radar frequency the engine refuses is still accepted when the driver handles DFS
        // itself.
        if (!allowed && !(iface->drv_flags.has(DriverFlag::DfsOffload) && ieee80211_freq_is_radar(freq)))
            return -3;
        bool in_use = false;
        for (int i = 0; i < count; i++)
            in_use = in_use || used[i].freq == freq;
        // With every channel taken, a frequency already in use can still be shared; another one
        // cannot be served.
        if (!free_channel && !in_use) return -2;
        *force_freq = freq;
    } else {
        int candidate = p2psup_pick_shared_freq(iface, used, count);
        // The driver's list is asked for when the configuration names no preferred channels. Its
        // first frequency that is not disallowed replaces the shared candidate; if none qualifies,
        // the shared one stays.
        if (!iface->conf->num_p2p_pref_chan && iface->driver->freq_pref_list_get) {
            unsigned int n = MAX_PREF_FREQS;
            if (iface->driver->freq_pref_list_get(iface->drv_priv,
                                                  go ? IfaceKind::P2pGo : IfaceKind::P2pClient, &n,
                                                  pref_list) == 0) {
                // The driver writes its count into n, so it is capped at the size of the array
                // before the loop.
                pref_count = n < MAX_PREF_FREQS ? n : MAX_PREF_FREQS;
                for (unsigned int i = 0; i < pref_count; i++) {
                    if (p2psup_freq_disallowed(global, int(pref_list[i]))) continue;
                    candidate = int(pref_list[i]);
                    break;
                }
            }
        }
        if (candidate > 0) {
            // A free channel leaves room to settle on another frequency, so the candidate is a
            // wish; without one it is binding.
            if (free_channel)
                *pref_freq = candidate;
            else
                *force_freq = candidate;
        } else if (!free_channel) {
            return -2;
        }
    }
    // Sharing is ignored when the configuration asks for it and a multichannel radio has a channel
    // to spare. The engine then gets 0 as its preference, while the caller still receives the
    // chosen frequency.
    bool ignore_shared = iface->conf->p2p_ignore_shared_freq && iface->num_multichan_concurrent > 1 &&
                         free_channel;
    p2pcore_set_own_freq_preference(global->p2p,
                                    ignore_shared ? 0 : (*force_freq ? *force_freq : *pref_freq));
    p2pcore_set_own_pref_freq_list(global->p2p, pref_list, pref_count);
    return 0;
}

// Does nothing unless a remain-on-channel is active or a listen is pending. The driver operation
// is optional, but both marks are cleared either way.
void p2psup_roc_cancel(SuppIface* iface) {
    auto* state = static_cast<P2pSupIface*>(iface->p2p);
    if (!state || (!state->roc_freq && !state->pending_listen_freq)) return;
    if (iface->driver->remain_on_channel_cancel) iface->driver->remain_on_channel_cancel(iface->drv_priv);
    state->roc_freq = 0;
    state->pending_listen_freq = 0;
}

void p2psup_pending_group_iface_remove(SuppIface* iface) {
    if (!iface->pending_interface_name[0]) return;
    P2pSupConnect* state = p2psup_connect_state(iface);
    // The kind is derived from the stored intent by the same rule as in negotiation_address, so
    // the drop names the kind that was reserved.
    IfaceKind kind = state && state->go_intent == GO_INTENT_GO ? IfaceKind::P2pGo : IfaceKind::P2pGroup;
    p2psup_group_iface_drop_pending(iface, kind);
    if (state) state->reserved_group_iface = 0;
}

// Checks the request, stores it, then joins a running group or starts or authorizes a GO
// Negotiation. Returns the generated PIN or 0 on success; -1 is a general failure, and -2 and -3
// come from the frequency choice.
int p2psup_connect(SuppIface* iface, const P2pConnectRequest& request) {
    SuppGlobal* global = iface->global;
    if (!p2p_enabled(global)) return -1;
    P2pSupConnect* state = p2psup_connect_state(iface);
    if (!state) return -1;
    NetworkBlock* stored = nullptr;
    // Checked before anything is changed, so a bad persistent id leaves the earlier connection
    // state intact.
    if (request.persistent_id >= 0) {
        stored = supp_config_network_by_id(iface->conf, request.persistent_id);
        if (!stored || stored->disabled != NETWORK_P2P_PERSISTENT || stored->mode != NETWORK_MODE_P2P_GO)
            return -1;
    }
    // Drops the client PSK kept from an earlier formation so that it is not taken for one of the
    // new group. The pointer must become null, because pending_psk_set allocates when it finds
    // null.
    if (global->add_psk) {
        os_wipe(global->add_psk, 32);
        free(global->add_psk);
        global->add_psk = nullptr;
    }
    global->p2p_fail_on_wps_complete = 0;
    global->pending_p2ps_group = 0;
    global->pending_p2ps_group_freq = 0;
    iface->p2ps_default_pin_mark = 0;

    int go_intent = request.go_intent < 0 ? iface->conf->p2p_go_intent : request.go_intent;
    store_request(state, request, go_intent);
    if (!request.auth) iface->p2p_long_listen = 0;
    int result = store_pin(state, request);
    if (result < 0) return -1;

    if (request.join || request.auto_join) {
        // An authorized join starts nothing: the peer is remembered here, and neither a scan nor a
        // negotiation begins.
        if (request.auth) {
            memcpy(iface->p2p_auth_invite, request.peer, 6);
            return result;
        }
        start_join(iface, state, request);
        return result;
    }

    // From here on the request is a GO Negotiation. The frequencies are settled before an
    // interface is reserved, so a refusal at this point has nothing to undo.
    int force_freq = 0;
    int pref_freq = 0;
    int chosen = p2psup_choose_neg_freqs(iface, request.freq, go_intent == GO_INTENT_GO, &force_freq,
                                         &pref_freq);
    if (chosen < 0) return chosen;
    uint8_t own_addr[6];
    if (negotiation_address(iface, state, go_intent, own_addr) < 0) return -1;
    // 0 is a group that is not persistent, 1 a persistent one, and 2 a persistent one with
    // reconnect allowed by the configuration.
    int persistent = request.persistent ? (iface->conf->persistent_reconnect ? 2 : 1) : 0;
    const uint8_t* ssid = stored ? stored->ssid : nullptr;
    size_t ssid_len = stored ? stored->ssid_len : 0;
    int started;
    // Authorizing prepares for a negotiation the peer starts; the other branch starts it from this
    // side.
    if (request.auth) {
        started = p2pcore_authorize(global->p2p, request.peer, int(request.wps_method), go_intent,
                                    own_addr, unsigned(force_freq), persistent, ssid, ssid_len,
                                    unsigned(pref_freq), 0);
    } else {
        p2pcore_set_config_timeout(global->p2p,
                                   request.ht40 ? GO_CONFIG_TIMEOUT_HT40 : GO_CONFIG_TIMEOUT,
                                   CLIENT_CONFIG_TIMEOUT);
        started = p2pcore_connect(global->p2p, request.peer, int(request.wps_method), go_intent,
                                  own_addr, unsigned(force_freq), persistent, ssid, ssid_len,
                                  request.provdisc ? 1 : 0, unsigned(pref_freq), 0);
    }
    if (started < 0) {
        // The engine refused, so an interface reserved for this attempt is given back.
        if (state->reserved_group_iface) p2psup_pending_group_iface_remove(iface);
        return -1;
    }
    return result;
}

// Repeats the last stored request as a GO Negotiation. A PIN made the first time comes back as a
// given one, so the user's PIN stays valid, and the result is then 0 instead of the PIN.
int p2psup_connect_rerun(SuppIface* iface) {
    P2pSupConnect* state = p2psup_connect_state(iface);
    if (!state) return -1;
    // A copy is needed because p2psup_connect writes state->pin from request.pin, and source and
    // target must not be the same buffer.
    char pin[sizeof state->pin];
    memcpy(pin, state->pin, sizeof pin);
    P2pConnectRequest request;
    memcpy(request.peer, state->peer, 6);
    request.pin = pin[0] ? pin : nullptr;
    request.wps_method = P2pWpsMethod(state->wps_method);
    request.persistent = (state->flags & P2P_CONNECT_PERSISTENT) != 0;
    request.go_intent = state->go_intent;
    request.freq = state->freq;
    request.freq2 = state->freq2;
    request.persistent_id = state->persistent_id;
    request.provdisc = (state->flags & P2P_CONNECT_PD_FIRST) != 0;
    request.ht40 = (state->flags & P2P_CONNECT_HT40) != 0;
    request.vht = (state->flags & P2P_CONNECT_VHT) != 0;
    request.max_oper_chwidth = state->max_oper_chwidth;
    int result = p2psup_connect(iface, request);
    os_wipe(pin, sizeof pin);
    return result;
}

// Ends the failed join and runs the stored request again as a GO Negotiation. Returns 1 when the
// group interface was removed, so the caller knows it must not use it any more; the result of the
// rerun is not passed on.
int p2psup_fallback_to_go_neg(SuppIface* iface, bool remove_group) {
    SuppGlobal* global = iface->global;
    SuppIface* group = global->p2p_group_formation ? global->p2p_group_formation : iface;
    // Both interfaces are picked before the delete, since the group may be the very interface
    // passed in.
    SuppIface* init = global->p2p_init_iface ? global->p2p_init_iface : iface->p2pdev;
    offchan_tx_finish(init);
    int removed = 0;
    if (remove_group) removed = p2psup_group_delete(group, P2pRemoveReason::Silent) == 1 ? 1 : 0;
    p2psup_connect_rerun(init);
    return removed;
}

// Undoes whatever stage the connection has reached, from a reserved interface to a forming group
// or an invitation. Returns 0 when something was cancelled and -1 when there was nothing; stopping
// the find alone does not count.
int p2psup_cancel_formation(SuppIface* iface) {
    SuppGlobal* global = iface->global;
    if (!global->p2p) return -1;
    bool undone = false;
    if (iface->pending_interface_name[0]) {
        p2psup_pending_group_iface_remove(iface);
        undone = true;
    }
    if (const P2pPeerInfo* peer = p2pcore_get_go_neg_peer(global->p2p)) {
        p2pcore_unauthorize(global->p2p, peer->p2p_device_addr);
        undone = true;
    }
    if (p2psup_join_scan_handler_cancel(iface)) undone = true;
    P2pSupConnect* state = p2psup_connect_state(iface);
    if (state && state->pd_before_join) {
        state->pd_before_join = 0;
        undone = true;
    }
    p2psup_stop_find(iface);

    SuppIface* forming = global->p2p_group_formation;
    if (forming && (forming->p2p_in_provisioning || forming->p2p_group_interface == P2P_GROUP_IFACE_CLIENT)) {
        // The formation timer is removed first, so it cannot fire later for a group that has
        // already been ended.
        eloop_remove_timeouts(p2psup_formation_timeout_cb, forming->p2pdev, nullptr);
        // A group still in provisioning ends as a failed formation; a client group past that stage
        // is deleted as if by request.
        if (forming->p2p_in_provisioning)
            p2psup_formation_failed(forming, false);
        else
            p2psup_group_delete(forming, P2pRemoveReason::Requested);
        return 0;
    }
    // Without such a forming group, the first interface busy with an invitation is ended.
    // Returning at once also means each->next is not read after that call.
    for (SuppIface* each = global->ifaces; each; each = each->next) {
        if (!each->p2p_in_invitation) continue;
        p2psup_formation_failed(each, false);
        return 0;
    }
    return undone ? 0 : -1;
}

int p2psup_reject(SuppIface* iface, const uint8_t peer[6]) {
    SuppGlobal* global = iface->global;
    if (!p2p_enabled(global)) return -1;
    // Rejecting a peer also ends the long listen.
    iface->p2p_long_listen = 0;
    return p2pcore_reject_peer(global->p2p, peer);
}

// The address arrives as text; a missing or malformed one gives -1 before the engine is asked.
int p2psup_unauthorize(SuppIface* iface, const char* address) {
    SuppGlobal* global = iface->global;
    uint8_t peer[6];
    if (!p2p_enabled(global) || !address || mac_addr_parse(address, peer) < 0) return -1;
    return p2pcore_unauthorize(global->p2p, peer);
}

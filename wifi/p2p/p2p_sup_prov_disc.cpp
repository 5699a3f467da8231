// Provision Discovery as the glue drives and reports it: "P2P_PROV_DISC" (before GO
// Negotiation, before a join, automatic, or P2PS), a peer's request ("P2P-PROV-DISC-PBC-REQ",
// "-SHOW-PIN", "-ENTER-PIN"), the response that lets a join go on or is reported, the failure
// with its fallback, and the group a P2PS provisioning asked to start once it has answered.
#include "wifi/p2p/p2p_sup_internal.h"

#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/p2p/p2p_connect.h"
#include "wifi/p2p/p2p_discovery.h"
#include "wifi/p2p/p2p_groups.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_prov_disc.h"
#include "wifi/p2p/p2p_sup_callbacks.h"
#include "wifi/security/wps/wsc_texts.h"
#include "wifi/supplicant/config/supp_config.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdio>
#include <cstring>

namespace {

// For this status p2psup_prov_disc_fail_cb starts the join all the same instead of reporting a
// failure.
constexpr int PD_STATUS_JOIN_TIMEOUT = 3;
// Seconds, handed on as connection_timeout when a P2PS provisioning restarts a stored group;
// start_go keeps it as first_conn_timeout.
constexpr int FIRST_CONNECTION_TIMEOUT_S = 15;

bool starts_with(const char* text, const char* word) {
    return strncmp(text, word, strlen(word)) == 0;
}

// The config method a "P2P_PROV_DISC" method text begins with (options may follow), 0 for an
// unknown one.
uint16_t config_method_of(const char* text) {
    // Only the beginning is compared, so "display" followed by options still gives
    // P2P_CONFIG_DISPLAY. Outside P2PS, p2psup_prov_disc refuses a result of 0.
    if (!text) return 0;
    if (starts_with(text, "display")) return P2P_CONFIG_DISPLAY;
    if (starts_with(text, "keypad")) return P2P_CONFIG_KEYPAD;
    if (starts_with(text, "pbc") || starts_with(text, "pushbutton")) return P2P_CONFIG_PUSHBUTTON;
    return 0;
}

// The interface of this device's running GO whose SSID the Group ID names, or nullptr.
SuppIface* go_of_group_id(SuppGlobal* global, const uint8_t* group_id, size_t length) {
    // A Group ID is the 6-byte device address of the group owner followed by the SSID. For
    // "DIRECT-ab" the length is 15, and 15 - 6 = 9 must equal ssid_len. The SSID alone decides the
    // match.
    if (!group_id || length < 6) return nullptr;
    for (SuppIface* each = global->ifaces; each; each = each->next) {
        const NetworkBlock* network = each->current_ssid;
        if (network && network->mode == NETWORK_MODE_P2P_GO && network->ssid_len == length - 6 &&
            memcmp(network->ssid, group_id + 6, network->ssid_len) == 0)
            return each;
    }
    return nullptr;
}

// Either address will do, because a peer can be known by its device or its interface address, and
// the automatic case stores the same one in both when the interface address is unknown.
bool is_join_peer(const P2pSupConnect* state, const uint8_t* peer) {
    return memcmp(peer, state->join_dev_addr, 6) == 0 || memcmp(peer, state->join_iface_addr, 6) == 0;
}

// The PIN leaves only through the event and is wiped afterwards, so whoever handles the event has
// to keep it for the connection. It is padded to eight digits: 1234567 is shown as 01234567. If
// none can be generated, no event is sent.
void show_pin(SuppIface* iface, const uint8_t* peer, const char* suffix) {
    unsigned pin = 0;
    if (wsc_pin_generate(&pin) < 0) return;
    event_msg_global(iface->p2pdev, MSG_INFO, "P2P-PROV-DISC-SHOW-PIN " MAC_FMT " %08u%s", MAC_ARGS(peer),
                     pin, suffix);
    os_wipe(&pin, sizeof pin);
}

SuppIface* running_go(SuppGlobal* global) {
    for (SuppIface* each = global->ifaces; each; each = each->next)
        if (each->current_ssid && each->current_ssid->mode == NETWORK_MODE_P2P_GO) return each;
    return nullptr;
}

} // namespace

// The first match in configuration order wins when several group owner groups are stored.
NetworkBlock* p2psup_stored_persistent_go(SuppIface* iface) {
    for (NetworkBlock* network = iface->conf->ssid; network; network = network->next)
        if (network->disabled == NETWORK_P2P_PERSISTENT && network->mode == NETWORK_MODE_P2P_GO)
            return network;
    return nullptr;
}

int p2psup_p2ps_group_start(SuppIface* iface, int freq) {
    const SuppConfig* conf = iface->conf;
    // A stored group gets freq as the negotiated frequency, which start_go may drop in favour of
    // another, and the explicit one stays 0. Without a stored group, a new persistent one is added
    // with freq passed directly.
    if (NetworkBlock* stored = p2psup_stored_persistent_go(iface))
        return p2psup_group_add_persistent(iface, stored, 0, freq, 0, conf->p2p_go_ht40 != 0,
                                           conf->p2p_go_vht != 0, P2P_CHWIDTH_20_40, nullptr,
                                           FIRST_CONNECTION_TIMEOUT_S, false);
    return p2psup_group_add(iface, true, freq, 0, conf->p2p_go_ht40 != 0, conf->p2p_go_vht != 0,
                            P2P_CHWIDTH_20_40);
}

int p2psup_prov_disc(SuppIface* iface, const uint8_t peer[6], const char* method, P2pProvDiscUse use,
                     P2psProvisionPtr p2ps) {
    SuppGlobal* global = iface->global;
    P2pSupConnect* state = p2psup_connect_state(iface);
    if (!global->p2p || !state) return -1;
    // Leftovers of an earlier exchange are cleared first. Otherwise
    // p2psup_prov_disc_resp_handled_cb could start a group for it, or p2psup_prov_disc_resp_cb
    // could report an outdated peer_go.
    global->pending_p2ps_group = 0;
    state->peer_go = 0;

    if (use == P2pProvDiscUse::P2ps) {
        if (!p2ps || !p2p_enabled(global)) return -1;
        // The callback takes both frequencies by pointer and may change them, so they pass through
        // locals and are written back before the request is sent. The method text plays no part in
        // P2PS, where p2ps carries the method.
        unsigned int force_freq = p2ps->force_freq;
        unsigned int pref_freq = p2ps->pref_freq;
        p2ps->conncap = p2psup_p2ps_group_capab_cb(iface, 0, p2ps->role, &force_freq, &pref_freq);
        p2ps->force_freq = force_freq;
        p2ps->pref_freq = pref_freq;
        // Read before the call because the evaluation order of arguments is unspecified: if
        // release() ran first, p2ps would be null when its method is read. Ownership goes to
        // p2pcore_prov_disc_req.
        uint16_t p2ps_method = p2ps->method;
        return p2pcore_prov_disc_req(global->p2p, peer, p2ps.release(), p2ps_method, 0, 0, 0) < 0 ? -1 : 0;
    }
    uint16_t config_method = config_method_of(method);
    if (!config_method) return -1;

    // The automatic case sends no request here. It records the peer and the method, replaces
    // AUTO_JOIN with AUTO_PD in the flags, resets the counters and starts a join scan; 0 means
    // only that this was set going.
    if (use == P2pProvDiscUse::Auto) {
        memcpy(state->join_dev_addr, peer, 6);
        // With no interface address known yet, the given address stands in, so is_join_peer has a
        // usable value in both fields.
        if (p2pcore_get_interface_addr(global->p2p, peer, state->join_iface_addr) < 0)
            memcpy(state->join_iface_addr, peer, 6);
        state->pd_config_method = config_method;
        state->flags = (state->flags & ~P2P_CONNECT_AUTO_JOIN) | P2P_CONNECT_AUTO_PD;
        state->pd_before_join = 0;
        state->pd_rescans = 0;
        p2psup_stop_find(iface);
        state->join_scan_count = 0;
        os_clock_now(&state->auto_join_start);
        p2psup_join_scan(iface, 0, nullptr, 0);
        return 0;
    }
    if (!p2p_enabled(global)) return -1;
    return p2pcore_prov_disc_req(global->p2p, peer, nullptr, config_method, use == P2pProvDiscUse::Join ? 1 : 0,
                                 0, 1) < 0
               ? -1
               : 0;
}

void p2psup_prov_disc_req_cb(void* context, const uint8_t* peer, uint16_t config_methods,
                             const uint8_t* dev_addr, const uint8_t* pri_dev_type, const char* dev_name,
                             uint16_t supp_config_methods, uint8_t dev_capab, uint8_t group_capab,
                             const uint8_t* group_id, size_t group_id_len) {
    auto* iface = static_cast<SuppIface*>(context);
    // A request that names a group run by this device gets " group=" and the interface name in its
    // event; otherwise both parts stay empty.
    SuppIface* go = go_of_group_id(iface->global, group_id, group_id_len);
    char type[32] = "";
    if (!pri_dev_type || !wsc_devtype_to_text(pri_dev_type, type, sizeof type)) type[0] = '\0';
    char suffix[300];
    snprintf(suffix, sizeof suffix,
             " p2p_dev_addr=" MAC_FMT " pri_dev_type=%s name='%s' config_methods=0x%x dev_capab=0x%x"
             " group_capab=0x%x%s%s",
             MAC_ARGS(dev_addr), type, dev_name ? dev_name : "", unsigned(supp_config_methods),
             unsigned(dev_capab), unsigned(group_capab), go ? " group=" : "", go ? go->ifname : "");
    // The method says what this device is to do: for display it makes up and shows a PIN, for
    // keypad the user types in the peer's. The order sets the precedence, so display wins if
    // several bits are set, and one event is sent at most.
    if (config_methods & P2P_CONFIG_DISPLAY)
        show_pin(iface, peer, suffix);
    else if (config_methods & P2P_CONFIG_KEYPAD)
        event_msg_global(iface->p2pdev, MSG_INFO, "P2P-PROV-DISC-ENTER-PIN " MAC_FMT "%s", MAC_ARGS(peer),
                         suffix);
    else if (config_methods & P2P_CONFIG_PUSHBUTTON)
        event_msg_global(iface->p2pdev, MSG_INFO, "P2P-PROV-DISC-PBC-REQ " MAC_FMT "%s", MAC_ARGS(peer),
                         suffix);
}

void p2psup_prov_disc_resp_cb(void* context, const uint8_t* peer, uint16_t config_methods) {
    auto* iface = static_cast<SuppIface*>(context);
    P2pSupConnect* state = p2psup_connect_state(iface);
    if (!state) return;
    // This response was only a step of a running join, so the join goes on and no event is sent.
    // The mark is cleared first, so a repeated response does not start the join again.
    if (state->pd_before_join && is_join_peer(state, peer)) {
        state->pd_before_join = 0;
        p2psup_join_start(iface, nullptr, 0, 0);
        return;
    }
    char suffix[16] = "";
    // 0 means nothing is known about the peer's role, and the text is left out. P2P_PEER_GO_SEEN
    // gives 1, other values give 0.
    if (state->peer_go)
        snprintf(suffix, sizeof suffix, " peer_go=%d", state->peer_go == P2P_PEER_GO_SEEN ? 1 : 0);
    // Mirrors the request side: the method is the one asked of the peer, so display means that the
    // peer shows a PIN to be entered here, and keypad that this device shows one.
    if (config_methods & P2P_CONFIG_DISPLAY)
        event_msg_global(iface->p2pdev, MSG_INFO, "P2P-PROV-DISC-ENTER-PIN " MAC_FMT "%s", MAC_ARGS(peer),
                         suffix);
    else if (config_methods & P2P_CONFIG_KEYPAD)
        show_pin(iface, peer, suffix);
    else if (config_methods & P2P_CONFIG_PUSHBUTTON)
        event_msg_global(iface->p2pdev, MSG_INFO, "P2P-PROV-DISC-PBC-RESP " MAC_FMT "%s", MAC_ARGS(peer),
                         suffix);
}

void p2psup_prov_disc_fail_cb(void* context, const uint8_t* peer, int status, uint32_t adv_id,
                              const uint8_t* adv_mac, const char* deferred_session_resp) {
    auto* iface = static_cast<SuppIface*>(context);
    P2pSupConnect* state = p2psup_connect_state(iface);
    // Tested before the status, so a connect that allows the fallback goes to GO Negotiation
    // whatever the status is, and no failure event is sent.
    if (state && (state->flags & P2P_CONNECT_FALLBACK)) {
        event_msg_global(iface->p2pdev, MSG_INFO, "P2P-FALLBACK-TO-GO-NEG reason=PD-failed");
        p2psup_fallback_to_go_neg(iface, false);
        return;
    }
    if (state && status == PD_STATUS_JOIN_TIMEOUT) {
        state->pd_before_join = 0;
        p2psup_join_start(iface, nullptr, 0, 0);
        return;
    }
    // Advertisement details are reported only when both are given; an adv_id of 0 counts as none
    // and leads to the plain event below.
    if (adv_id && adv_mac) {
        if (deferred_session_resp)
            event_msg_global(iface->p2pdev, MSG_INFO,
                             "P2P-PROV-DISC-FAILURE p2p_dev_addr=" MAC_FMT
                             " status=%d adv_id=%x deferred_session_resp='%s'",
                             MAC_ARGS(peer), status, unsigned(adv_id), deferred_session_resp);
        else
            event_msg_global(iface->p2pdev, MSG_INFO,
                             "P2P-PROV-DISC-FAILURE p2p_dev_addr=" MAC_FMT " status=%d adv_id=%x",
                             MAC_ARGS(peer), status, unsigned(adv_id));
        return;
    }
    event_msg_global(iface->p2pdev, MSG_INFO, "P2P-PROV-DISC-FAILURE p2p_dev_addr=" MAC_FMT " status=%d",
                     MAC_ARGS(peer), status);
}

int p2psup_prov_disc_resp_handled_cb(void* context) {
    auto* iface = static_cast<SuppIface*>(context);
    SuppGlobal* global = iface->global;
    if (!global->pending_p2ps_group) return 0;
    // Request and frequency are taken and cleared before anything starts, so each request is used
    // once. It is also used up when a group owner already runs and no new group is needed.
    global->pending_p2ps_group = 0;
    int freq = global->pending_p2ps_group_freq;
    global->pending_p2ps_group_freq = 0;
    if (running_go(global)) return 0;
    p2psup_p2ps_group_start(iface, freq);
    // Tells the caller that a start was attempted; the result of p2psup_p2ps_group_start is not
    // passed on.
    return 1;
}

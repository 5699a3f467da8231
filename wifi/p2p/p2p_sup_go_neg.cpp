// The engine's GO Negotiation reports to the glue: a peer's request ("P2P-GO-NEG-REQUEST"),
// and the outcome ("P2P-GO-NEG-FAILURE", or "P2P-GO-NEG-SUCCESS" followed by the group's
// start as owner in formation or the client's WPS toward the peer's group).
#include "wifi/p2p/p2p_sup_internal.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/p2p/p2p_go_neg.h"
#include "wifi/p2p/p2p_group_params.h"
#include "wifi/p2p/p2p_sup_callbacks.h"
#include "wifi/p2p/p2p_sup_transport.h"
#include "wifi/supplicant/config/supp_config.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdio>
#include <cstring>

namespace {

// Carries a finished negotiation into a running group. Completion cancels the remain-on-channel,
// stops on failure, and otherwise completes the parameters from the connect state, finds the
// group's interface, hands it the PIN and method, and starts the owner or client side. The
// formation timeout is armed last, so it covers the start just made. Events go out on p2pdev,
// while the connect state is read from the interface the engine calls back with.
constexpr int FORMATION_TIMEOUT_BASE_S = 15;

// A stored persistent GO group's passphrase replaces the negotiated one.
void stored_passphrase(SuppIface* iface, const P2pSupConnect* state, P2pGroupParams* params) {
    // Only the owner chooses a passphrase, and a negative persistent_id means no stored group was
    // named.
    if (!params->role_go || state->persistent_id < 0) return;
    NetworkBlock* stored = supp_config_network_by_id(iface->conf, state->persistent_id);
    if (!stored || stored->disabled != NETWORK_P2P_PERSISTENT || stored->mode != NETWORK_MODE_P2P_GO ||
        !stored->passphrase)
        return;
    snprintf(params->passphrase, sizeof params->passphrase, "%s", stored->passphrase);
}

// The interface the negotiated group runs on: nullptr when the reserved one could not be
// made (formation has then failed).
SuppIface* group_iface_for(SuppIface* iface, const P2pSupConnect* state, bool go) {
    // Without a reservation the group may land on iface itself, a path that does not go through
    // p2psup_group_iface_init, so the forming group is recorded here.
    if (!state->reserved_group_iface) {
        SuppIface* group = p2psup_group_iface_get(iface, go);
        if (group) iface->global->p2p_group_formation = group;
        return group;
    }
    SuppIface* group = p2psup_group_iface_init(iface, go);
    if (group) return group;
    // A failed start is unwound here: the reservation and the long listen go before the formation
    // is reported as failed.
    p2psup_pending_group_iface_remove(iface);
    iface->p2p_long_listen = 0;
    eloop_remove_timeouts(p2psup_long_listen_timeout, iface, nullptr);
    p2psup_formation_failed(iface, false);
    return nullptr;
}

} // namespace

// Only announces the request; it neither answers the peer nor changes any state.
void p2psup_go_neg_req_cb(void* context, const uint8_t* src, uint16_t dev_passwd_id, uint8_t go_intent) {
    auto* iface = static_cast<SuppIface*>(context);
    event_msg_global(iface->p2pdev, MSG_INFO, "P2P-GO-NEG-REQUEST " MAC_FMT " dev_passwd_id=%u go_intent=%u",
                     MAC_ARGS(src), unsigned(dev_passwd_id), unsigned(go_intent));
}

void p2psup_go_neg_completed_cb(void* context, P2pGroupParams* params) {
    auto* iface = static_cast<SuppIface*>(context);
    P2pSupConnect* state = p2psup_connect_state(iface);
    p2psup_roc_cancel(iface);
    // A missing connect state ends here too, so the failure event can carry status=0.
    if (params->status || !state) {
        event_msg_global(iface->p2pdev, MSG_INFO, "P2P-GO-NEG-FAILURE status=%d", params->status);
        p2psup_pending_group_iface_remove(iface);
        return;
    }
    // Only a client is tied to the peer's channel, so the driver is told of it before the
    // connection starts; the hook is optional.
    if (!params->role_go && iface->driver->freq_pref_set)
        iface->driver->freq_pref_set(iface->drv_priv, params->freq);
    // The flags can only switch HT40 and VHT on; values already set in params stay.
    if (state->flags & P2P_CONNECT_HT40) params->ht40 = 1;
    if (state->flags & P2P_CONNECT_VHT) params->vht = 1;
    params->max_oper_chwidth = state->max_oper_chwidth;
    params->vht_center_freq2 = unsigned(state->freq2);

    event_msg_global(iface->p2pdev, MSG_INFO,
                     "P2P-GO-NEG-SUCCESS role=%s freq=%d ht40=%d peer_dev=" MAC_FMT " peer_iface=" MAC_FMT
                     " wps_method=%s",
                     params->role_go ? "GO" : "client", params->freq, params->ht40,
                     MAC_ARGS(params->peer_device_addr), MAC_ARGS(params->peer_interface_addr),
                     p2pcore_wps_method_text(params->wps_method));
    // Must come before the start below, which takes the passphrase from params.
    stored_passphrase(iface, state, params);

    SuppIface* group = group_iface_for(iface, state, params->role_go != 0);
    if (!group) return;
    group->p2p_in_provisioning = 1;
    group->p2pdev = iface;
    P2pSupIface* group_state = p2psup_iface_state(group);
    if (!group_state) return;
    // A separate group interface has its own record, so it needs the PIN and method; on the same
    // interface they are already in place.
    if (group != iface) {
        memcpy(group_state->connect.pin, state->pin, sizeof state->pin);
        group_state->connect.wps_method = state->wps_method;
    }
    // The old PIN is wiped before being replaced, and an empty PIN leaves nullptr.
    os_free_string_wiped(group_state->wps_pin);
    group_state->wps_pin = state->pin[0] ? strdup(state->pin) : nullptr;

    if (params->role_go)
        p2psup_go_start(group, params, true);
    else
        p2psup_client_wps_start(group, params);

    iface->p2p_long_listen = 0;
    eloop_remove_timeouts(p2psup_long_listen_timeout, iface, nullptr);
    // Any earlier timeout is removed first so that one deadline remains.
    eloop_remove_timeouts(p2psup_formation_timeout_cb, iface->p2pdev, nullptr);
    unsigned int extra = params->peer_config_timeout;
    // The peer's configuration time counts in units of 10 ms: 250 gives 15 + 2 s and 50 * 10000
    // us, 17.5 s in all.
    eloop_add_timeout(FORMATION_TIMEOUT_BASE_S + extra / 100, (extra % 100) * 10000,
                      p2psup_formation_timeout_cb, iface->p2pdev, nullptr);
}

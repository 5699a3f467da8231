// Starting and stopping an interface's access point, and the callbacks through which the
// access point reports back to the supplicant and to Wi-Fi Direct.
#include "wifi/supplicant/ap_mode/ap_mode.h"

#include "wifi/ap/config/ap_config.h"
#include "wifi/ap/ctrl/ap_ctrl.h"
#include "wifi/ap/iface/ap_iface.h"
#include "wifi/drivers/driver_assoc_params.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/security/wpa/wpa_common.h"
#include "wifi/security/wps/wsc_common.h"
#include "wifi/supplicant/ap_mode/ap_mode_internal.h"
#include "wifi/supplicant/conn/conn_state.h"
#include "wifi/supplicant/notify.h"
#include "wifi/supplicant/p2p_hooks.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstdlib>
#include <cstring>

namespace {

// Brings an access point up on an interface and takes it down again. apmode_start first has the
// driver enter AP mode, then builds the radio, its configuration and its BSSes, and finally runs
// the access point's setup. Once iface->ap_iface is set, each failure is unwound by apmode_stop,
// which is also the normal way down. The callbacks installed on each BSS get the interface as
// context and pass results to the supplicant state, the notifications and the Wi-Fi Direct hooks.
constexpr int DEFAULT_AP_FREQ = 2462;
// The frame body starts at this offset, so its first byte exists only in frames of 25 bytes or
// more.
constexpr size_t ACTION_HDR_LEN = 24;

void setup_complete_cb(void* ctx) {
    SuppIface* iface = supp_iface_of(ctx);
    supp_state_set(iface, WpaState::Completed);
    // The hook is optional and runs after the state change, so it sees the interface as Completed.
    if (iface->ap_configured_cb)
        iface->ap_configured_cb(iface->ap_configured_ctx1, iface->ap_configured_ctx2);
}

void rx_action(SuppIface* iface, const uint8_t* frame, size_t length, int freq) {
    // The three addresses sit at offsets 4, 10 and 16 of the header. The byte at 24 is passed
    // separately and the rest as payload: a 30-byte frame gives 5 payload bytes. Callers must
    // ensure at least 25 bytes, or the subtraction wraps around.
    supp_p2p().rx_action(iface, frame + 4, frame + 10, frame + 16, frame[ACTION_HDR_LEN],
                         frame + ACTION_HDR_LEN + 1, length - ACTION_HDR_LEN - 1, freq);
}

void public_action_cb(void* ctx, const uint8_t* frame, size_t length, int freq) {
    // The length test must come first, as it makes the read of byte 24 valid.
    if (length <= ACTION_HDR_LEN || frame[ACTION_HDR_LEN] != 4) return;
    rx_action(supp_iface_of(ctx), frame, length, freq);
}

int vendor_action_cb(void* ctx, const uint8_t* frame, size_t length, int freq) {
    // Same minimum length as above, but the first body byte is not tested here. A short frame
    // returns -1.
    if (length < ACTION_HDR_LEN + 1) return -1;
    rx_action(supp_iface_of(ctx), frame, length, freq);
    return 0;
}

int probe_req_cb(void* ctx, const uint8_t* sa, const uint8_t* da, const uint8_t* bssid,
                 const uint8_t* ie, size_t ie_len, int ssi_signal) {
    SuppIface* iface = supp_iface_of(ctx);
    // The frequency is the radio's current one, or 0 while no radio is attached.
    int freq = iface->ap_iface ? iface->ap_iface->freq : 0;
    return supp_p2p().probe_req_rx(iface, sa, da, bssid, ie, ie_len, freq, ssi_signal);
}

void wps_reg_success_cb(void* ctx, const uint8_t* mac_addr, const uint8_t*) {
    supp_p2p().wps_success(supp_iface_of(ctx), mac_addr, 1);
}

void wps_event_cb(void* ctx, int event, const void* data) {
    if (event != WSC_EV_FAIL) return;
    SuppIface* iface = supp_iface_of(ctx);
    const auto* fail = static_cast<const WscEventData*>(data);
    // The message goes to the P2P device interface only when this is a separate interface that is
    // forming the group, and only with failure details at hand. The Wi-Fi Direct hook below is
    // told of the failure in any case.
    if (iface->p2pdev && iface->p2pdev != iface && iface->global &&
        iface->global->p2p_group_formation == iface && fail)
        event_msg(iface->p2pdev, MSG_INFO, "WPS-FAIL msg=%d config_error=%d", fail->fail.msg,
                  fail->fail.config_error);
    supp_p2p().wps_failed(iface);
}

void sta_authorized_cb(void* ctx, const uint8_t* addr, int authorized,
                       const uint8_t* p2p_dev_addr) {
    notify_sta_authorized(supp_iface_of(ctx), addr, authorized, p2p_dev_addr);
}

void client_psk_cb(void* ctx, const uint8_t* mac_addr, const uint8_t* p2p_dev_addr,
                   const uint8_t* psk, size_t psk_len) {
    SuppIface* iface = supp_iface_of(ctx);
    // apmode_stop clears current_ssid before it tears the radio down, so a key reported during the
    // teardown is dropped here.
    if (!iface->ap_iface || !iface->current_ssid) return;
    supp_p2p().store_client_psk(iface, mac_addr, p2p_dev_addr, psk, psk_len);
}

// The U-APSD setting of the association: the P2P device interface's when set, 1 for a
// Wi-Fi Direct group on a driver with AP U-APSD, else unspecified.
int uapsd_of(SuppIface* iface, NetworkBlock* network) {
    // An explicit setting wins even when it is 0, since set_uapsd is tested and not the value.
    if (iface->p2pdev && iface->p2pdev->set_uapsd) return iface->p2pdev->uapsd;
    if (network->p2p_group && iface->drv_flags.has(DriverFlag::ApUapsd)) return 1;
    return -1;
}

// Steps 5 to 7: the driver is asked to take the interface into AP mode. 0, or -1.
int driver_start(SuppIface* iface, NetworkBlock* network, int uapsd) {
    // A group still being formed counts as a group owner for the driver too.
    bool go = network->mode == NETWORK_MODE_P2P_GO ||
              network->mode == NETWORK_MODE_P2P_GROUP_FORMATION;
    AssocParams params{};
    params.ssid = network->ssid;
    params.ssid_len = network->ssid_len;
    // On a radar channel the driver gets 0 instead of the frequency. The network keeps its value,
    // which apmode_start later stores in assoc_freq.
    params.freq.freq = ieee80211_freq_is_radar(network->frequency) ? 0 : network->frequency;
    params.mode = ASSOC_MODE_AP;
    params.wpa_proto = network->proto;
    // The driver is told PSK or None; any other key management in the network is passed as None.
    WpaKeyMgmtSet key_mgmt =
        network->key_mgmt.has(WpaKeyMgmt::Psk) ? WpaKeyMgmt::Psk : WpaKeyMgmt::None;
    params.key_mgmt_suite = key_mgmt.has(WpaKeyMgmt::Psk) ? WpaKeyMgmt::Psk : WpaKeyMgmt::None;
    iface->key_mgmt = key_mgmt;
    // A network without encryption is allowed and yields the none cipher; a negative result ends
    // the start before the driver is called. The group cipher is set to the same choice.
    int pairwise = rsn_choose_pairwise_cipher(network->pairwise_cipher, AllowNone::Yes);
    if (pairwise < 0) return -1;
    WpaCipherSet cipher = WpaCipherSet::from_word(uint32_t(pairwise));
    params.pairwise_suite = static_cast<WpaCipher>(cipher.word());
    params.group_suite = params.pairwise_suite;
    iface->pairwise_cipher = cipher;
    params.p2p = go ? 1 : 0;
    params.uapsd = uapsd;

    // The query is optional, and a failed one leaves the interface's earlier values in place. It
    // must run before apmode_start copies these pointers into the radio.
    if (iface->driver->ext_capab_get) {
        const uint8_t* capa = nullptr;
        const uint8_t* mask = nullptr;
        unsigned int length = 0;
        if (iface->driver->ext_capab_get(iface->drv_priv, go ? IfaceKind::P2pGo : IfaceKind::ApBss,
                                         &capa, &mask, &length) == 0) {
            iface->extended_capa = capa;
            iface->extended_capa_mask = mask;
            iface->extended_capa_len = length;
        }
    }
    // A driver without this operation counts as a failed start.
    if (!iface->driver->start_association ||
        iface->driver->start_association(iface->drv_priv, &params) < 0) {
        event_msg(iface, MSG_INFO, "Failed to start AP functionality");
        return -1;
    }
    return 0;
}

// Step 10: one BSS per BSS configuration. 0, or -1.
int make_bsses(SuppIface* iface, NetworkBlock* network, ApInterface* ap) {
    ApConfig* conf = ap->conf;
    // Keeps the multiplication below from overflowing.
    if (conf->num_bss > SIZE_MAX / sizeof(ApBss*)) return -1;
    ap->bss = static_cast<ApBss**>(os_alloc_zeroed(conf->num_bss * sizeof(ApBss*)));
    if (!ap->bss) return -1;
    for (size_t i = 0; i < conf->num_bss; ++i) {
        ApBss* bss = apbss_new(ap, conf, conf->bss[i]);
        if (!bss) return -1;
        // The BSS is counted before its callbacks are installed, so a failure there still leaves
        // it in the list for the cleanup. If the second of three cannot be created, num_bss stays
        // 1.
        ap->bss[ap->num_bss++] = bss;
        bss->msg_ctx = iface;
        bss->msg_ctx_parent = iface->parent;
        bss->p2p_dev = iface->p2pdev;
        bss->p2p = iface->global ? iface->global->p2p : nullptr;
        bss->p2p_group = supp_p2p().go_group_create(iface, network);
        if (apmode_bss_callbacks(iface, bss) < 0) return -1;
    }
    return 0;
}

} // namespace

int apmode_bss_callbacks(SuppIface* iface, ApBss* bss) {
    // Every callback gets the interface as its context, so the interface must outlive the BSS.
    bss->setup_complete_cb = setup_complete_cb;
    bss->setup_complete_cb_ctx = iface;
    bss->public_action_cb = public_action_cb;
    bss->public_action_cb_ctx = iface;
    bss->vendor_action_cb = vendor_action_cb;
    bss->vendor_action_cb_ctx = iface;
    bss->sta_authorized_cb = sta_authorized_cb;
    bss->sta_authorized_cb_ctx = iface;
    bss->wps_reg_success_cb = wps_reg_success_cb;
    bss->wps_reg_success_cb_ctx = iface;
    bss->wps_event_cb = wps_event_cb;
    bss->wps_event_cb_ctx = iface;
    bss->new_psk_cb = client_psk_cb;
    bss->new_psk_cb_ctx = iface;
    // The only step here that can fail, so its result is the function's.
    return apbss_add_probe_req_cb(bss, probe_req_cb, iface);
}

int apmode_start(SuppIface* iface, NetworkBlock* network) {
    if (!network->ssid || network->ssid_len == 0) return -1;
    // A missing SSID is refused above with the running access point untouched; an unsupported mode
    // is refused below, after it has been stopped.
    apmode_stop(iface);
    if (network->mode != NETWORK_MODE_AP && network->mode != NETWORK_MODE_P2P_GO &&
        network->mode != NETWORK_MODE_P2P_GROUP_FORMATION)
        return -1;
    // The default is written into the network itself, so it is still there at the next start.
    if (network->frequency == 0) network->frequency = DEFAULT_AP_FREQ;

    int uapsd = uapsd_of(iface, network);
    if (driver_start(iface, network, uapsd) < 0) return -1;

    ApInterfaceSet* set = apmode_set_acquire(iface);
    if (!set) return -1;
    ApInterface* ap = apiface_new();
    if (!ap || apmode_set_add(set, ap) < 0) {
        // Nothing is attached to the radio yet, so a plain free is enough. If the set holds no
        // other radio, the call with nullptr releases it.
        free(ap);
        if (!set->count) apmode_set_remove(iface, nullptr);
        return -1;
    }
    ap->owner = iface;
    ap->drv_flags = iface->drv_flags;
    ap->probe_resp_offloads = iface->probe_resp_offloads;
    ap->extended_capa = iface->extended_capa;
    ap->extended_capa_mask = iface->extended_capa_mask;
    ap->extended_capa_len = iface->extended_capa_len;
    // Must come before the steps below that can fail: apmode_stop returns early without ap_iface
    // and would leave the radio behind.
    iface->ap_iface = ap;

    ap->conf = apconf_new_defaults();
    if (!ap->conf || apmode_fill_config(iface, network, ap->conf, uapsd) < 0 ||
        make_bsses(iface, network, ap) < 0) {
        apmode_stop(iface);
        return -1;
    }
    ApBss* first = ap->bss[0];
    // Only the first BSS takes the interface's address and driver handle here.
    memcpy(first->own_addr, iface->own_addr, 6);
    first->driver = iface->driver;
    first->drv_priv = iface->drv_priv;
    ap->driver_lent = 1;

    // Set before the setup call, because callbacks such as client_psk_cb need current_ssid.
    iface->current_ssid = network;
    eapolsupp_apply_net_config(iface->eapol, nullptr, nullptr);
    memcpy(iface->bssid, iface->own_addr, 6);
    iface->assoc_freq = network->frequency;

    if (apiface_setup(ap) != 0) {
        apmode_stop(iface);
        return -1;
    }
    return 0;
}

void apmode_stop(SuppIface* iface) {
    // Done before the early return, so no PIN timer is left even when there is no radio.
    eloop_remove_timeouts(apmode_ap_pin_expired, iface, nullptr);
    ApInterface* ap = iface->ap_iface;
    if (!ap) return;
    iface->current_ssid = nullptr;
    iface->assoc_freq = 0;
    eapolsupp_apply_net_config(iface->eapol, nullptr, nullptr);
    supp_p2p().detach_ap_group(iface);
    // Written both ways, so the flag matches the driver whatever it held before, and set ahead of
    // the deinit call.
    if (iface->drv_flags.has(DriverFlag::ApTeardownSupport))
        ap->flags |= AP_IFACE_DRIVER_TEARDOWN;
    else
        ap->flags &= ~AP_IFACE_DRIVER_TEARDOWN;
    apiface_deinit(ap);
    // The radio leaves the set before it is freed, so the set never holds a dangling pointer.
    apmode_set_remove(iface, ap);
    apiface_free(ap);
    iface->ap_iface = nullptr;
    if (iface->driver->ap_mode_leave) iface->driver->ap_mode_leave(iface->drv_priv);
    // This is also sent when a start fails after ap_iface was set, since that path ends here.
    event_msg(iface, MSG_INFO,
              "CTRL-EVENT-DISCONNECTED bssid=" MAC_FMT " reason=%d locally_generated=1",
              MAC_ARGS(iface->own_addr), REASON_DEAUTH_LEAVING);
}

ApBss* apmode_first_bss(SuppIface* iface) {
    ApInterface* ap = iface->ap_iface;
    return ap && ap->num_bss ? ap->bss[0] : nullptr;
}

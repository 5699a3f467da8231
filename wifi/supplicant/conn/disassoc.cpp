// The end of an association: the DISASSOC and DEAUTH events, the report to the monitors, the
// counting of authentication failures, the fast reconnect or a rescan, and the removal of the
// entry of an access point that was lost.
#include "wifi/supplicant/conn/assoc_events.h"

#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/supplicant/ap_mode/ap_mode.h"
#include "wifi/supplicant/conn/conn_state.h"
#include "wifi/supplicant/conn/network_control.h"
#include "wifi/supplicant/conn/sme.h"
#include "wifi/supplicant/conn/supp_keys.h"
#include "wifi/supplicant/notify.h"
#include "wifi/supplicant/p2p_hooks.h"
#include "wifi/supplicant/radio/rrm.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/scan/net_selection.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/supplicant/wps/wsc_assoc.h"
#include "wifi/supplicant/wps/wsc_scan.h"

#include <cstring>

namespace {

constexpr uint16_t REASON_DISASSOC_INACTIVITY = 4;
constexpr uint16_t REASON_CLASS2_FRAME = 6;
constexpr uint16_t REASON_CLASS3_FRAME = 7;
constexpr uint16_t REASON_IE_IN_4WAY_DIFFERS = 17;
constexpr uint16_t REASON_8021X_AUTH_FAILED = 23;
constexpr int RESCAN_US = 100000;
// The 802.1X family of the disconnection rule: with IEEE 802.1X without WPA.
constexpr WpaKeyMgmtSet EAP_KINDS = WpaKeyMgmtSet::from_word(0x3C0A9);

// True only when this is the sole kind in the set; a set holding it among others does not match.
bool key_mgmt_is(const SuppIface* iface, WpaKeyMgmt one) {
    return iface->key_mgmt == WpaKeyMgmtSet(one);
}

// Reasons with which an access point says it no longer knows the station, though it is still
// there, so reconnecting to the same BSS without a scan is worth trying.
bool fast_reconnect_reason(uint16_t reason) {
    return reason == REASON_DISASSOC_INACTIVITY || reason == REASON_CLASS2_FRAME ||
           reason == REASON_CLASS3_FRAME;
}

void disassoc_event(SuppIface* iface, DriverEventData* data, int deauth) {
    const driver_event::DisassocInfo* info =
        data ? (deauth ? &data->deauth_info : &data->disassoc_info) : nullptr;
    // On an access point interface the event is about one of its stations, not about its own
    // association.
    if (iface->ap_iface) {
        if (info && info->addr) apevent_sta_disassoc(iface, info->addr);
        return;
    }
    // Wi-Fi Direct hears of a disassociation here, but of a deauthentication only in
    // supp_disassoc_finish, where its answer can end the handling.
    if (!deauth && info) {
        supp_p2p().disassoc_notif(iface, info->addr, info->reason_code, info->ie, info->ie_len,
                                  info->locally_generated);
        if (iface->drv_flags.has(DriverFlag::Sme)) sme_on_disassoc(iface);
    }
    supp_disassoc_finish(iface, info ? info->addr : nullptr, info ? info->reason_code : 0,
                         info ? info->locally_generated : 0, info ? info->ie : nullptr,
                         info ? info->ie_len : 0, deauth);
}

} // namespace

void supp_event_disassoc(SuppIface* iface, DriverEventData* data) {
    disassoc_event(iface, data, 0);
}

void supp_event_deauth(SuppIface* iface, DriverEventData* data) {
    disassoc_event(iface, data, 1);
}

void supp_mark_disassoc(SuppIface* iface) {
    apmode_stop(iface);
    if (iface->wpa_state == WpaState::InterfaceDisabled) return;
    // Set while current_ssid is still there, since supp_state_set needs the network to switch off
    // probe reporting.
    supp_state_set(iface, WpaState::Disconnected);
    // Remembered before the wipe, so that listeners are told only when a BSSID really went away.
    bool had_bssid = !mac_is_zero(iface->bssid);
    memset(iface->bssid, 0, 6);
    memset(iface->pending_bssid, 0, 6);
    sme_forget_prev_bssid(iface);
    iface->current_bss = nullptr;
    iface->assoc_freq = 0;
    if (had_bssid) notify_bssid_changed(iface);
    eapolsupp_set_port_enabled(iface->eapol, false);
    eapolsupp_set_port_valid(iface->eapol, false);
    // Must come before key_mgmt is cleared below, or the PSK family would not be recognised.
    if (iface->key_mgmt.any(WPA_AKM_PSK_FAMILY)) eapolsupp_set_eap_success(iface->eapol, false);
    iface->ap_ies_from_associnfo = 0;
    iface->current_ssid = nullptr;
    eapolsupp_apply_net_config(iface->eapol, nullptr, nullptr);
    iface->key_mgmt = {};
    rrm_reset(iface);
}

void supp_report_disconnected(SuppIface* iface, int reason, int locally_generated) {
    if (key_mgmt_is(iface, WpaKeyMgmt::WpaNone)) return;
    // A failed attempt may have only a pending BSSID.
    const uint8_t* bssid = mac_is_zero(iface->bssid) ? iface->pending_bssid : iface->bssid;
    // With no address and no attempt under way there was nothing to lose, so a late event after
    // the teardown reports no second disconnection.
    if (mac_is_zero(bssid) && iface->wpa_state < WpaState::Authenticating) return;
    event_msg(iface, MSG_INFO, "CTRL-EVENT-DISCONNECTED bssid=" MAC_FMT " reason=%d%s",
              MAC_ARGS(bssid), reason, locally_generated ? " locally_generated=1" : "");
}

// Handles the end of an association or attempt: first the reports and failure counting, which need
// the old state, BSSID and key management, then supp_mark_disassoc, which wipes them, and last a
// fast reconnect if one was chosen.
void supp_disassoc_finish(SuppIface* iface, const uint8_t* bssid, uint16_t reason,
                          int locally_generated, const uint8_t* ies, size_t ie_length,
                          int deauth) {
    // Kept because supp_mark_disassoc resets both before they are used at the end.
    WpaState prev_state = iface->wpa_state;
    uint8_t prev_pending[6];
    memcpy(prev_pending, iface->pending_bssid, 6);
    // When the other side ended it, an earlier request of our own must not excuse the failure:
    // supp_connection_failed ignores a disconnection while own_disconnect_req is set.
    if (!locally_generated) iface->own_disconnect_req = 0;
    supp_report_disconnected(iface, reason, locally_generated);
    // Reason 23 counts with any key management; otherwise the EAPOL state machine must have failed
    // under an 802.1X kind. A failure that the EAP method expects is not held against the network.
    if ((reason == REASON_8021X_AUTH_FAILED ||
         (iface->key_mgmt.any(EAP_KINDS) && eapolsupp_has_failed(iface->eapol))) &&
        !iface->eap_expected_failure)
        supp_auth_failed(iface, "AUTH_FAILED");
    if (deauth && reason &&
        supp_p2p().deauth_notif(iface, bssid, reason, ies, ie_length, locally_generated) > 0)
        return; // the interface was removed
    if (key_mgmt_is(iface, WpaKeyMgmt::WpaNone)) return;

    // Noted now, as supp_mark_disassoc clears current_bss. Only a locally detected inactivity loss
    // qualifies; the entry is removed after the teardown.
    BssEntry* lost = nullptr;
    if (!iface->disconnected && reason == REASON_DISASSOC_INACTIVITY &&
        iface->wpa_state > WpaState::Scanning && locally_generated)
        lost = iface->current_bss;
    // An access point that finds a wrong key typically drops the station during the handshake, so
    // a loss in this state is blamed on the PSK. Our own disconnect with reason 17 is the
    // exception: there the information elements differed, not the key.
    if (iface->wpa_state == WpaState::FourWayHandshake &&
        iface->key_mgmt.any(WPA_AKM_PSK_FAMILY) &&
        !(locally_generated && reason == REASON_IE_IN_4WAY_DIFFERS)) {
        event_msg(iface, MSG_INFO,
                  "WPA: 4-Way Handshake failed - pre-shared key may be incorrect");
        if (supp_p2p().four_way_failed(iface) > 0) return;
        supp_auth_failed(iface, "WRONG_KEY");
    }

    BssEntry* fast_bss = nullptr;
    NetworkBlock* fast_network = nullptr;
    if (!iface->disconnected) {
        if (!iface->auto_reconnect_disabled || key_mgmt_is(iface, WpaKeyMgmt::Wps) ||
            wsc_sta_searching(iface) || wsc_sta_reenable_pending(iface)) {
            // Only a completed infrastructure connection ended by the access point reconnects
            // directly: reason 7 picks the same BSS again, while reason 3 asks for a scan in 100
            // ms.
            if (iface->wpa_state == WpaState::Completed && iface->current_ssid &&
                iface->current_ssid->mode == NETWORK_MODE_INFRA && !locally_generated &&
                fast_reconnect_reason(reason)) {
                fast_bss = iface->current_bss;
                fast_network = iface->current_ssid;
            } else if (iface->wpa_state >= WpaState::Associating) {
                scan_request(iface, 0, RESCAN_US);
            }
        } else {
            // With automatic reconnection off and no WPS running, the interface is marked
            // disconnected so it stays down; scheduled scans stop too unless pno is set.
            iface->reassociate = 0;
            iface->disconnected = 1;
            if (!iface->pno) scan_sched_cancel(iface);
        }
    }
    // Covers failed attempts as well as established connections. It must run before
    // supp_mark_disassoc, while the state and the BSSIDs are intact.
    if (iface->wpa_state >= WpaState::Authenticating)
        supp_connection_failed(iface, mac_is_zero(iface->bssid) ? iface->pending_bssid : iface->bssid);
    wpa_keysm_on_disassoc(iface->wpa);
    // The sign tells who ended it: reason 3 is stored as 3 from the access point and as -3 when
    // generated locally.
    iface->disconnect_reason = locally_generated ? -int(reason) : int(reason);
    notify_disconnect_reason(iface);
    // Plain networks have no keys to clear, nor does 802.1X without WPA when the network's flags
    // ask for no dynamic keys. The test relies on key_mgmt and current_ssid, so it also precedes
    // the teardown.
    if (!(key_mgmt_is(iface, WpaKeyMgmt::None) || key_mgmt_is(iface, WpaKeyMgmt::WpaNone) ||
          (key_mgmt_is(iface, WpaKeyMgmt::Ieee8021xNoWpa) && iface->current_ssid &&
           !(iface->current_ssid->eapol_flags & EAPOL_FLAGS_DEFAULT))))
        supp_clear_keys(iface, iface->bssid);

    NetworkBlock* network = iface->current_ssid;
    supp_mark_disassoc(iface);
    if (lost) wpa_bss_remove(iface, lost, "Connection to AP lost");
    // With an SME driver an authentication attempt survives this event, so its pending BSSID and
    // network, both just wiped, are put back.
    if (prev_state == WpaState::Authenticating && iface->drv_flags.has(DriverFlag::Sme)) {
        sme_keep_authenticating(iface, prev_pending);
        iface->current_ssid = network;
    }
    if (!fast_bss) return;
    // Checked again because the failure counted above may just have disabled the network or
    // blocked the BSS. fast_bss still exists: it is set only for a remote disconnection, while the
    // entry removed above requires a local one.
    bool usable = !supp_network_unusable(iface, fast_network) &&
                  !supp_bssid_disallowed(iface, fast_bss->bssid) &&
                  !supp_ssid_disallowed(iface, fast_network->ssid, fast_network->ssid_len) &&
                  network_disabled_remaining(iface, fast_network) == 0 &&
                  !supp_bss_tmp_disallowed(iface, fast_bss->bssid);
    // If the direct connection is ruled out or fails to start, a scan takes over, so the interface
    // is not left idle.
    if (!usable || supp_connect_bss(iface, fast_bss, fast_network) < 0)
        scan_request(iface, 0, RESCAN_US);
}

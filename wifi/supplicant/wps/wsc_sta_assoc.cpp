// WPS on the station around association: the end of EAPOL (credential in hand, or a failed
// run), association attempts for the AP table, and the pending re-enable.
#include "wifi/supplicant/wps/wsc_assoc.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/security/eap/eap_peer.h"
#include "wifi/security/wps/attr/wsc_attrs.h"
#include "wifi/supplicant/conn/assoc.h"
#include "wifi/supplicant/conn/blacklist.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/scan/net_selection.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/supplicant/wps/wsc_sta_internal.h"

#include <cstring>

namespace {

constexpr int RECONNECT_MICROSECONDS = 10000;

WscP2pEapolDoneHook p2p_eapol_done = nullptr;

// The picked BSS says WPS state 2 (configured).
bool configured_ap(const BssEntry* bss) {
    // With no BSS picked the answer is false, which sends the reconnection to a new scan.
    if (!bss) return false;
    ByteBuffer* wps = wpa_bss_collect_vendor_ie(bss, OUI_TYPE_WPS);
    if (!wps) return false;
    WscAttrs attrs;
    // The state is reduced to a bool here because the buffer is freed next and attrs is not used
    // after that. An element that fails to parse or carries no state counts as not configured.
    const bool configured = wsc_attrs_parse(wps, &attrs) == 0 && attrs.wps_state &&
                            *attrs.wps_state == WSC_STATE_CONFIGURED;
    bytebuf_free(wps);
    return configured;
}

} // namespace

void wsc_sta_set_p2p_eapol_done_hook(WscP2pEapolDoneHook hook) {
    p2p_eapol_done = hook;
}

int wsc_sta_eapol_done(SuppIface* iface) {
    // A group formation whose WPS failed ends at once, before any station step.
    if (p2p_eapol_done && p2p_eapol_done(iface) == 1) return 1;
    NetworkBlock* current = iface->current_ssid;
    // A failed PIN run moves on to another access point: this one is blacklisted and a scan
    // requested. Returning here, before the AP table and the walk timer are dropped, keeps the run
    // going.
    if (!iface->wps_success && current && eappeer_conf_is_wps_pin(&current->eap)) {
        const uint8_t* bssid = mac_is_zero(iface->bssid) ? iface->pending_bssid : iface->bssid;
        blacklist_add(iface, bssid);
        wsc_sta_deauthenticate(iface);
        iface->reassociate = 1;
        scan_request(iface, iface->blacklist_cleared ? 5 : 0, 0);
        iface->blacklist_cleared = 0;
        return 1;
    }
    wsc_sta_drop_ap_table(iface);
    eloop_remove_timeouts(wsc_sta_walk_timeout, iface, nullptr);
    if (iface->key_mgmt.has(WpaKeyMgmt::Wps) && !iface->wps_success)
        event_msg_ctrl(iface, MSG_INFO, "WPS-FAIL ");
    if (!iface->key_mgmt.has(WpaKeyMgmt::Wps) || !current) return 0;
    // A credential gives the network it converts another key_mgmt, so a network that is still WPS
    // here received none and the run is cleared.
    if (wsc_network_is_wps(current)) {
        wsc_sta_clear(iface);
        wsc_sta_deauthenticate(iface);
        return 1;
    }
    // Both values are read before the disconnect, so that they describe the association that is
    // ending.
    const bool disabled = current->disabled != NETWORK_ENABLED;
    const int freq = iface->assoc_freq;
    wsc_sta_deauthenticate(iface);
    if (disabled) return 1;
    iface->after_wps = WSC_POST_WPS_SCANS;
    iface->wps_freq = freq;
    iface->reassociate = 1;
    iface->normal_scans = 0;
    NetworkBlock* picked_network = nullptr;
    const BssEntry* picked = supp_pick_network(iface, &picked_network);
    // Only null or not null matters to the timer's handler; the interface pointer just serves as a
    // non-null flag.
    void* fast = configured_ap(picked) ? iface : nullptr;
    // A pending timer may carry either value of fast as its second context, so it has to be
    // removed with the wildcard.
    eloop_remove_timeouts(wsc_sta_reconnect_timeout, iface, ELOOP_ALL_CTX);
    eloop_add_timeout(0, RECONNECT_MICROSECONDS, wsc_sta_reconnect_timeout, iface, fast);
    return 1;
}

void wsc_sta_note_assoc_attempt(SuppIface* iface, const uint8_t* bssid) {
    iface->after_wps = 0;
    // Only a PIN start sets wps_ap_iter, so attempts outside a PIN run are not counted.
    if (!iface->wps_ap_iter || !bssid) return;
    auto* table = static_cast<WscApEntry*>(iface->wps_ap);
    for (size_t i = 0; i < iface->num_wps_ap; ++i) {
        if (memcmp(table[i].bssid, bssid, 6) != 0) continue;
        table[i].tries++;
        os_clock_now(&table[i].last_attempt);
        return;
    }
}

int wsc_sta_reenable_pending(SuppIface* iface) {
    // The timer is armed by a WPS success and runs for WSC_REENABLE_SECONDS.
    return eloop_has_timeout(wsc_sta_reenable_timeout, iface, nullptr) ? 1 : 0;
}

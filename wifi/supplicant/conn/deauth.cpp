// The end of an association or attempt that the supplicant decides: deauthentication, the
// authentication timeout, and the end of the running connect work.
#include "wifi/supplicant/conn/assoc.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/supplicant/conn/assoc_events.h"
#include "wifi/supplicant/conn/blacklist.h"
#include "wifi/supplicant/conn/supp_keys.h"
#include "wifi/supplicant/driver_event.h"
#include "wifi/supplicant/notify.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstring>

namespace {


// In these two states pending_bssid, when set, is the peer; otherwise bssid is.
bool attempting(const SuppIface* iface) {
    return iface->wpa_state == WpaState::Authenticating ||
           iface->wpa_state == WpaState::Associating;
}

} // namespace

// Ends the current association or attempt. With a peer, the driver sends the frame and a DEAUTH
// event is raised here as if the driver had reported it; the cleanup after that runs with or
// without a peer.
void supp_deauthenticate(SuppIface* iface, uint16_t reason_code) {
    const uint8_t* address = nullptr;
    if (!mac_is_zero(iface->pending_bssid) && attempting(iface))
        address = iface->pending_bssid;
    else if (!mac_is_zero(iface->bssid))
        address = iface->bssid;
    else if (iface->wpa_state == WpaState::Associating)
        address = ZERO_ADDR;
    // A copy, because address points into the interface, whose BSSIDs are zeroed when a
    // disconnection is handled, while the peer is needed again to clear its keys.
    uint8_t peer[6];
    if (address) {
        memcpy(peer, address, 6);
        if (iface->driver->send_deauth)
            iface->driver->send_deauth(iface->drv_priv, peer, reason_code);
        DriverEventData data{};
        data.deauth_info.addr = peer;
        data.deauth_info.reason_code = reason_code;
        data.deauth_info.locally_generated = 1;
        supp_driver_event(iface, DriverEvent::DEAUTH, &data);
        // The zero address names no peer, so supp_clear_keys gets nullptr. From here on address
        // only tells whether peer is valid.
        if (mac_is_zero(peer)) address = nullptr;
    }
    NetworkBlock* network = iface->current_ssid;
    supp_connect_work_done(iface);
    supp_clear_keys(iface, address ? peer : nullptr);
    supp_mark_disassoc(iface);
    wpa_keysm_set_net_config(iface->wpa, nullptr);
    eapolsupp_apply_net_config(iface->eapol, nullptr, nullptr);
    if (iface->current_ssid != network) notify_network_changed(iface);
    eloop_remove_timeouts(supp_auth_timeout, iface, nullptr);
}

void supp_auth_timeout_set(SuppIface* iface, int seconds, int microseconds) {
    if (iface->conf->ap_scan == 0 && iface->drv_flags.has(DriverFlag::Wired)) return;
    // Removing the old timer first keeps a single one pending, so each call restarts the wait.
    eloop_remove_timeouts(supp_auth_timeout, iface, nullptr);
    eloop_add_timeout(unsigned(seconds), unsigned(microseconds), supp_auth_timeout, iface,
                      nullptr);
}

// Also takes the current BSSID off the blacklist, so it must run while iface->bssid is still set.
void supp_auth_timeout_cancel(SuppIface* iface) {
    eloop_remove_timeouts(supp_auth_timeout, iface, nullptr);
    blacklist_remove(iface, iface->bssid);
}

void supp_auth_timeout(void* context, void*) {
    auto* iface = static_cast<SuppIface*>(context);
    uint8_t address[6];
    memcpy(address, !mac_is_zero(iface->pending_bssid) && attempting(iface) ? iface->pending_bssid
                                                                          : iface->bssid,
           6);
    event_msg(iface, MSG_INFO, "Authentication with " MAC_FMT " timed out.", MAC_ARGS(address));
    // Picked and blacklisted before the deauthentication, which clears both BSSIDs.
    blacklist_add(iface, address);
    wpa_keysm_on_disassoc(iface->wpa);
    supp_deauthenticate(iface, WLAN_REASON_DEAUTH_LEAVING);
    // Set after the deauthentication, because supp_disassoc_finish can clear reassociate.
    iface->reassociate = 1;
    scan_request(iface, 1, 0);
}

void supp_connect_work_done(SuppIface* iface) {
    RadioWork* work = iface->connect_work;
    if (!work) return;
    // Cleared before the work is finished, so a nested call finds nothing and the ConnectWork is
    // deleted once.
    iface->connect_work = nullptr;
    delete static_cast<ConnectWork*>(work->ctx);
    work->ctx = nullptr;
    radio_work_finish(work);
}

// Detaches a connect work from a BSS entry that is going away, so it keeps no dangling pointer;
// the flag records that it had one. SME work is looked for first, and the other type only if there
// is none.
void supp_connect_work_bss_removed(SuppIface* iface, BssEntry* bss) {
    RadioWork* work = radio_work_find(iface, SME_CONNECT_WORK_TYPE);
    if (!work) work = radio_work_find(iface, CONNECT_WORK_TYPE);
    auto* connect = work ? static_cast<ConnectWork*>(work->ctx) : nullptr;
    if (!connect || connect->bss != bss) return;
    connect->bss = nullptr;
    connect->flags |= CONNECT_WORK_BSS_REMOVED;
}

// The notification hooks.
#include "wifi/supplicant/notify.h"

#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/supplicant/conn/sme.h"
#include "wifi/supplicant/p2p_hooks.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/supplicant/wps/wsc_sta.h"

#include <cstdlib>
#include <cstring>

int notify_supplicant_initialized(SuppGlobal*) {
    return 0;
}

int notify_iface_added(SuppIface*) {
    return 0;
}

// Link-up is passed on for every call with Completed as the new state, whatever the old one was.
// Link-down needs a fall across Associated: Completed to Disconnected counts, Completed to
// Associated does not. The comparison relies on the numeric order of WpaState.
void notify_state_changed(SuppIface* iface, int new_state, int old_state) {
    if (iface->p2p_mgmt) return;
    constexpr int ASSOCIATED = int(WpaState::Associated);
    if (new_state == int(WpaState::Completed))
        supp_p2p().link_up(iface, new_state, old_state);
    else if (old_state >= ASSOCIATED && new_state < ASSOCIATED)
        supp_p2p().link_down(iface, new_state, old_state);
    // Reached for every change, also those that are neither link-up nor link-down, but not on a
    // P2P management interface.
    sme_on_state_change(iface);
}

void notify_scan_results(SuppIface* iface) {
    if (iface->p2p_mgmt) return;
    wsc_sta_report_available_aps(iface);
}

// Must be called while the network still exists, because the hook receives the pointer. Clearing
// next_ssid keeps a later connection attempt from using a removed network, and the flush drops the
// cached PMKs tied to it.
void notify_network_removed(SuppIface* iface, NetworkBlock* network) {
    if (iface->next_ssid == network) iface->next_ssid = nullptr;
    if (iface->wpa) wpa_keysm_pmk_cache_flush(iface->wpa, network);
    supp_p2p().network_removed(iface, network);
}

void notify_bss_added(SuppIface* iface, const uint8_t* bssid, unsigned int id) {
    if (iface->p2p_mgmt) return;
    event_msg_ctrl(iface, MSG_INFO, "CTRL-EVENT-BSS-ADDED %u " MAC_FMT, id, MAC_ARGS(bssid));
}

void notify_bss_removed(SuppIface* iface, const uint8_t* bssid, unsigned int id) {
    if (iface->p2p_mgmt) return;
    event_msg_ctrl(iface, MSG_INFO, "CTRL-EVENT-BSS-REMOVED %u " MAC_FMT, id, MAC_ARGS(bssid));
}

// Sends one event with the subject and, if given, the hash, a second with the whole certificate in
// hex when its bytes are supplied, and then one for each alternative subject name.
void notify_certification(SuppIface* iface, int depth, const char* subject,
                          const char* const* altsubject, int num_altsubject, const char* cert_hash,
                          const uint8_t* cert, size_t cert_length) {
    event_msg(iface, MSG_INFO, "CTRL-EVENT-EAP-PEER-CERT depth=%d subject='%s'%s%s", depth, subject,
              cert_hash ? " hash=" : "", cert_hash ? cert_hash : "");
    if (cert) {
        // Two hex digits for each byte plus the terminator: a 3-byte input needs 7 characters.
        size_t size = 2 * cert_length + 1;
        auto* hex = static_cast<char*>(malloc(size));
        // If memory runs out, only the certificate event is lost; the alternative names below are
        // still sent.
        if (hex) {
            hex_to_text(hex, size, cert, cert_length);
            event_msg_ctrl(iface, MSG_INFO,
                           "CTRL-EVENT-EAP-PEER-CERT depth=%d subject='%s' cert=%s", depth, subject,
                           hex);
            free(hex);
        }
    }
    for (int i = 0; i < num_altsubject; ++i)
        event_msg(iface, MSG_INFO, "CTRL-EVENT-EAP-PEER-ALT depth=%d %s", depth, altsubject[i]);
}

void notify_eap_status(SuppIface* iface, const char* status, const char* parameter) {
    event_msg_ctrl(iface, MSG_INFO, "CTRL-EVENT-EAP-STATUS status='%s' parameter='%s'", status,
                   parameter);
}

// Only a gained authorization is passed on. A call with authorized at 0 does nothing, and the
// station address is not used.
void notify_sta_authorized(SuppIface* iface, const uint8_t*, int authorized,
                           const uint8_t* p2p_dev_addr) {
    if (authorized) supp_p2p().go_client_authorized(iface, p2p_dev_addr);
}

// A change matters only for the network in use, and only if the driver has the call. A fixed BSSID
// turns the driver's roaming off and names that BSSID; without one, roaming is allowed and the
// address is null.
void notify_bssid_set_changed(SuppIface* iface, NetworkBlock* network) {
    if (network != iface->current_ssid || !iface->driver->roaming_set) return;
    iface->driver->roaming_set(iface->drv_priv, !network->bssid_set,
                               network->bssid_set ? network->bssid : nullptr);
}

// The flag is computed anew from the disabled field, so it is also cleared when a network stops
// being a stored persistent group.
void notify_network_type_changed(SuppIface*, NetworkBlock* network) {
    network->p2p_persistent_group = network->disabled == NETWORK_P2P_PERSISTENT;
}

void notify_suspend(SuppGlobal* global) {
    // One time is taken for the whole suspend, before the first driver call, so slow drivers do
    // not shift it.
    os_wallclock_now(&global->suspend_time);
    for (SuppIface* iface = global->ifaces; iface; iface = iface->next)
        if (iface->driver->on_suspend) iface->driver->on_suspend(iface->drv_priv);
}

void notify_resume(SuppGlobal* global) {
    for (SuppIface* iface = global->ifaces; iface; iface = iface->next) {
        // The driver is resumed before a scan is requested from it. The scan follows after 100000
        // microseconds, a tenth of a second, and only on interfaces in state Disconnected.
        if (iface->driver->on_resume) iface->driver->on_resume(iface->drv_priv);
        if (iface->wpa_state == WpaState::Disconnected) scan_request(iface, 0, 100000);
    }
}

// These empty bodies let the core call each hook without a condition. Code added to one of them
// takes effect at every existing call.
void notify_supplicant_deinitialized(SuppGlobal*) {}
void notify_iface_removed(SuppIface*) {}
void notify_disconnect_reason(SuppIface*) {}
void notify_assoc_status(SuppIface*) {}
void notify_network_changed(SuppIface*) {}
void notify_ap_scan_changed(SuppIface*) {}
void notify_bssid_changed(SuppIface*) {}
void notify_auth_changed(SuppIface*) {}
void notify_network_enabled_changed(SuppIface*, NetworkBlock*) {}
void notify_network_selected(SuppIface*, NetworkBlock*) {}
void notify_network_request(SuppIface*, NetworkBlock*) {}
void notify_scanning(SuppIface*) {}
void notify_scan_done(SuppIface*, int) {}
void notify_network_added(SuppIface*, NetworkBlock*) {}
void notify_wps_credential(SuppIface*) {}
void notify_wps_m2d(SuppIface*) {}
void notify_wps_fail(SuppIface*) {}
void notify_wps_success(SuppIface*) {}
void notify_wps_pbc_overlap(SuppIface*) {}
void notify_p2p_persistent_group_added(SuppIface*, NetworkBlock*) {}
void notify_bss_changed(SuppIface*, unsigned int, unsigned int) {}
void notify_bss_seen(SuppIface*, unsigned int) {}
void notify_probe_request(SuppIface*) {}

// The association events until association lands: taken without connecting. The loss of an
// association is kept to what the interface's own state needs, so that the disabling and
// removal of an interface work before it.
#include "wifi/supplicant/conn/assoc_events.h"

#include "wifi/ap/ap_mode.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/supplicant/conn/conn_state.h"
#include "wifi/supplicant/driver_event.h"
#include "wifi/supplicant/supp_context.h"

#include <cstring>

// Accepts the association events without acting on them and gives callers neutral answers:
// success, nothing found, or nothing to add. The exception is supp_mark_disassoc, which really
// resets the interface's connection state.
void supp_event_assoc(SuppIface*, DriverEventData*) {}

int supp_event_associnfo(SuppIface*, DriverEventData*) {
    return 0;
}

void supp_event_disassoc(SuppIface*, DriverEventData*) {}

void supp_event_deauth(SuppIface*, DriverEventData*) {}

void supp_event_michael_mic_failure(SuppIface*, DriverEventData*) {}

void supp_event_assoc_reject(SuppIface*, DriverEventData*) {}

void supp_event_auth(SuppIface*, DriverEventData*) {}

void supp_event_auth_timed_out(SuppIface*, DriverEventData*) {}

void supp_event_assoc_timed_out(SuppIface*, DriverEventData*) {}

void supp_event_eapol_rx(SuppIface*, DriverEventData*) {}

void supp_event_pmkid_candidate(SuppIface*, DriverEventData*) {}

void supp_event_driver_gtk_rekey(SuppIface*, DriverEventData*) {}

void tkip_countermeasures_stop(void*, void*) {}

void supp_mark_disassoc(SuppIface* iface) {
    // Done before the state check, so an access point is stopped even on a disabled interface,
    // whose state must not turn into Disconnected.
    apmode_stop(iface);
    if (iface->wpa_state == WpaState::InterfaceDisabled) return;
    supp_state_set(iface, WpaState::Disconnected);
    memset(iface->bssid, 0, sizeof iface->bssid);
    memset(iface->pending_bssid, 0, sizeof iface->pending_bssid);
    iface->current_bss = nullptr;
    iface->assoc_freq = 0;
    eapolsupp_set_port_enabled(iface->eapol, false);
    eapolsupp_set_port_valid(iface->eapol, false);
    // The network is forgotten together with the EAPOL configuration taken from it, after the
    // ports are down.
    iface->current_ssid = nullptr;
    eapolsupp_apply_net_config(iface->eapol, nullptr, nullptr);
    iface->key_mgmt = {};
}

NetworkBlock* supp_network_of_driver_assoc(SuppIface*) {
    // Callers read this as no configured network fitting the driver's association.
    return nullptr;
}

void supp_eapol_start_config(SuppIface*, NetworkBlock*) {}

int supp_random_addr_update(SuppIface*) {
    return 0;
}

size_t supp_build_ext_capab(SuppIface*, uint8_t*, size_t) {
    // Length 0 means no element is added.
    return 0;
}

int supp_network_pmf(SuppIface*, NetworkBlock*) {
    // Reports management-frame protection as off for every network.
    return 0;
}

void supp_connect_work_bss_removed(SuppIface*, BssEntry*) {}

void supp_ctrl_req_send(SuppIface*, const char*, NetworkBlock*) {}

int sme_proc_obss_scan(SuppIface*, ScanResults*) {
    // The results are not consumed here, so they stay with the caller.
    return 0;
}

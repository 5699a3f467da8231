// FLUSH: the interface back to its start-up state: no scan, no Wi-Fi Direct group or
// service, no WPS run, no countermeasures, no disallowed access points, an empty blacklist,
// no networks, credentials or blobs, a fresh PMKSA cache, no radio works and an empty BSS
// table.
#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/eloop.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/security/pmksa/rsn_preauth.h"
#include "wifi/security/wps/registrar/wsc_registrar.h"
#include "wifi/security/wps/wsc_common.h"
#include "wifi/supplicant/commands/ctrl_commands.h"
#include "wifi/supplicant/conn/blacklist.h"
#include "wifi/supplicant/conn/conn_state.h"
#include "wifi/supplicant/driver_event.h"
#include "wifi/supplicant/p2p_hooks.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/scan/net_selection.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/supplicant/wps/wsc_sta_start.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Resets an interface step by step, with one helper for each area and ctrl_flush fixing their
// order. Running activity is stopped before the configuration is emptied, and the key cache is
// cleared after the networks have gone. Network and credential removal reuse the ordinary command
// handlers, so their events and side effects happen here too. The Wi-Fi Direct part also resets
// global state, so it affects more than the given interface.
constexpr unsigned PMK_LIFETIME_DEFAULT = 43200;
constexpr unsigned PMK_REAUTH_THRESHOLD_DEFAULT = 70;
constexpr unsigned SA_TIMEOUT_DEFAULT = 60;

// Runs a command for its effect; its reply is dropped.
void run_command(void (*handler)(SuppIface*, char*, CtrlReply*), SuppIface* iface,
                 const char* argument) {
    // Handlers may cut their argument in place, so they get a writable copy and not the literal.
    // It holds 7 characters and a terminator; a longer argument would be cut without notice.
    char text[8];
    snprintf(text, sizeof text, "%s", argument);
    char answer[8];
    CtrlReply reply{answer, sizeof answer, 0};
    handler(iface, text, &reply);
}

void flush_p2p(SuppIface* iface) {
    SuppGlobal* global = iface->global;
    // Wi-Fi Direct may be run by another interface than the one being flushed. The calls and the
    // per-interface fields below therefore use p2p, with iface as the fallback.
    SuppIface* p2p = global->p2p_init_iface ? global->p2p_init_iface : iface;
    supp_p2p().group_remove(p2p, "*");
    supp_p2p().cancel_formation(p2p);
    supp_p2p().flush(p2p);
    supp_p2p().service_flush(p2p);
    global->p2p_disabled = 0;
    global->p2p_per_sta_psk = 0;
    global->pending_p2ps_group = 0;
    global->pending_p2ps_group_freq = 0;
    p2p->conf->num_sec_device_types = 0;
    p2p->p2p_disable_ip_addr_req = 0;
    freq_ranges_free(&global->p2p_go_avoid_freq);
}

void flush_wps(SuppIface* iface) {
    iface->wps_fragment_size = 0;
    wsc_sta_cancel(iface);
    // The registrar exists only when WPS is set up on this interface, so both pointers are tested.
    if (iface->wps && iface->wps->registrar) wsc_registrar_flush(iface->wps->registrar);
    iface->after_wps = 0;
    iface->known_wps_freq = 0;
}

void flush_disallowed(SuppIface* iface) {
    free(iface->disallow_aps_bssid);
    // Clearing the pointer and the count together keeps later readers off the freed list and makes
    // a second flush harmless, as free accepts null.
    iface->disallow_aps_bssid = nullptr;
    iface->disallow_aps_bssid_count = 0;
    free(iface->disallow_aps_ssid);
    iface->disallow_aps_ssid = nullptr;
    iface->disallow_aps_ssid_count = 0;
}

void flush_configuration(SuppIface* iface) {
    run_command(ctrl_cmd_remove_network, iface, "all");
    run_command(ctrl_cmd_remove_cred, iface, "all");
    SuppConfig* conf = iface->conf;
    while (ConfigBlob* blob = conf->blobs) {
        // The head is unlinked before it is freed, so conf->blobs does not point at a freed blob;
        // the loop ends when the list is empty.
        conf->blobs = blob->next;
        blob_free(blob);
    }
    conf->auto_interworking = 0;
    conf->okc = 0;
}

void flush_key_machine(SuppIface* iface) {
    wpa_keysm_pmk_cache_flush(iface->wpa, nullptr);
    rsnpreauth_stop(iface->wpa);
    wpa_keysm_set_param(iface->wpa, WpaParam::PmkLifetime, PMK_LIFETIME_DEFAULT);
    wpa_keysm_set_param(iface->wpa, WpaParam::PmkReauthThreshold, PMK_REAUTH_THRESHOLD_DEFAULT);
    wpa_keysm_set_param(iface->wpa, WpaParam::SaTimeout, SA_TIMEOUT_DEFAULT);
}

} // namespace

void ctrl_flush(SuppIface* iface) {
    scan_abort_running(iface);
    // Relies on the order of the WpaState values: states up to Scanning are kept, and those beyond
    // it fall back to Disconnected.
    if (iface->wpa_state > WpaState::Scanning) supp_state_set(iface, WpaState::Disconnected);
    flush_p2p(iface);
    flush_wps(iface);
    // The timer is cancelled and its handler called directly, so countermeasures end now and the
    // handler does not fire a second time later.
    eloop_remove_timeouts(tkip_countermeasures_stop, iface, nullptr);
    tkip_countermeasures_stop(iface, nullptr);
    flush_disallowed(iface);
    iface->set_uapsd = 0;
    // The driver operation is optional, hence the test before the call.
    if (iface->driver->radio_off) iface->driver->radio_off(iface->drv_priv, 0);
    blacklist_clear(iface);
    iface->extra_blacklist_count = 0;
    flush_configuration(iface);
    flush_key_machine(iface);
    // Undoes an earlier LOGOFF, which would otherwise outlast the flush.
    eapolsupp_set_logoff(iface->eapol, false);
    radio_work_remove_all(iface, nullptr, 0);
    iface->disconnected = 0;
    iface->own_disconnect_req = 0;
    iface->ext_work_in_progress = 0;
    free(iface->next_scan_freqs);
    iface->next_scan_freqs = nullptr;
    wpa_bss_flush(iface);
    // Cancels a pending re-enable callback, so it cannot act on the interface after the reset.
    eloop_remove_timeouts(supp_network_reenabled_handler, iface, nullptr);
}

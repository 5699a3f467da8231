// The global context of a supplicant run: its start and end, the periodic upkeep, the stop
// and the configuration reload, and passing changed settings on.
#include "wifi/supplicant/supp_iface.h"

#include "wifi/ap/eap_server_methods.h"
#include "wifi/crypto/entropy.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/security/eap/eap_registry.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/security/pmksa/rsn_preauth.h"
#include "wifi/supplicant/ap_mode/ap_mode.h"
#include "wifi/supplicant/conn/assoc.h"
#include "wifi/supplicant/conn/conn_state.h"
#include "wifi/supplicant/ctrl/ctrl_dispatch.h"
#include "wifi/supplicant/ctrl/ctrl_iface.h"
#include "wifi/supplicant/driver_event.h"
#include "wifi/supplicant/notify.h"
#include "wifi/supplicant/p2p_hooks.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/wps/wsc_sta.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <pthread.h>
#include <unistd.h>

namespace {

// Builds a SuppGlobal, drives it through the event loop and takes it apart again. The expected
// order is supp_global_init, supp_global_run, then supp_global_deinit; supp_terminate only asks
// the loop to stop and frees no context. The signal handlers and the periodic timer receive the
// global as their context and walk its interface list. A reload builds a complete new SuppConfig,
// swaps it in for the interface's old one and passes it on through supp_apply_config_changes,
// which works from the changed_parameters bits and then clears them.
constexpr unsigned PERIODIC_SECONDS = 10;

// A null text stays null and is no failure. The flag is only ever set, never cleared, so a series
// of copies can share one flag that is checked once at the end.
char* copy_text(const char* text, bool* failed) {
    if (!text) return nullptr;
    char* copy = strdup(text);
    if (!copy) *failed = true;
    return copy;
}

// Two nulls count as equal, but null and an empty string differ, so adding or dropping a setting
// is seen as a change.
bool same_setting(const char* a, const char* b) {
    if (!a || !b) return a == b;
    return strcmp(a, b) == 0;
}

bool any_network_enabled(const SuppConfig* config) {
    for (const NetworkBlock* network = config->ssid; network; network = network->next)
        if (network->disabled == NETWORK_ENABLED) return true;
    return false;
}

} // namespace

SuppGlobal* supp_global_init(const SuppStartParams* params) {
    if (!params) return nullptr;
    if (eap_peer_methods_register() != 0 || eapsrv_identity_register() != 0 ||
        eapsrv_wsc_register() != 0)
        return nullptr;
    supp_driver_event_receive();
    // The parentheses zero every field, which lets supp_global_deinit work on a context that was
    // only partly filled.
    auto* global = new (std::nothrow) SuppGlobal();
    if (!global) return nullptr;
    bool failed = false;
    global->daemonize = params->daemonize;
    global->wait_for_monitor = params->wait_for_monitor;
    global->pid_file = copy_text(params->pid_file, &failed);
    global->debug_level = debug_level = params->debug_level;
    global->debug_show_keys = debug_show_keys = params->debug_show_keys;
    global->debug_timestamp = debug_timestamp = params->debug_timestamp;
    global->ctrl_path = copy_text(params->ctrl_interface, &failed);
    global->ctrl_group = copy_text(params->ctrl_interface_group, &failed);
    global->dbus_ctrl_interface = params->dbus_ctrl_interface;
    global->override_driver = copy_text(params->override_driver, &failed);
    global->override_ctrl_interface = copy_text(params->override_ctrl_interface, &failed);
    global->conf_p2p_dev = copy_text(params->conf_p2p_dev, &failed);
    eloop_setup();
    entropy_init(params->entropy_file);
    // Failed copies are acted on only now because supp_global_deinit also tears down the event
    // loop and the entropy state, which must have been set up first. After a failed copy the
    // socket is not tried, as ctrl_path itself may be the missing text.
    if (!failed) global->ctrl_iface = ctrl_global_open(global, ctrl_global_process);
    if (failed || !global->ctrl_iface) {
        supp_global_deinit(global);
        return nullptr;
    }
    notify_supplicant_initialized(global);
    global->drv_count = driver_table_count();
    // Zeroed slots mark drivers without global data; the teardown skips them.
    global->drv_priv = static_cast<void**>(calloc(global->drv_count, sizeof(void*)));
    if (!global->drv_priv ||
        eloop_add_timeout(PERIODIC_SECONDS, 0, supp_periodic, global, nullptr) < 0) {
        supp_global_deinit(global);
        return nullptr;
    }
    return global;
}

int supp_global_run(SuppGlobal* global) {
    eloop_add_stop_signals(supp_signal_terminate, global);
    eloop_add_reload_signal(supp_signal_reconfig, global);
    // The print server creates this thread with SIGTERM blocked; a stop sent before the
    // handler existed is taken now.
    sigset_t stop;
    // The set holds SIGTERM alone, so any other signal blocked in this thread stays blocked.
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    eloop_main();
    return 0;
}

void supp_global_deinit(SuppGlobal* global) {
    if (!global) return;
    // The timer carries the global as its context and must not outlive it.
    eloop_remove_timeouts(supp_periodic, global, ELOOP_ALL_CTX);
    // The head is read afresh each round, so the loop ends only because each removal unlinks its
    // interface. Interfaces go first, while the control socket, driver data and event loop they
    // may use still exist.
    while (global->ifaces)
        supp_iface_remove(global, global->ifaces, 1);
    ctrl_global_close(global->ctrl_iface);
    global->ctrl_iface = nullptr;
    notify_supplicant_deinitialized(global);
    eapmeth_unregister_all();
    eapsrv_methods_free_all();
    // drv_priv is still null when the start failed before the table was allocated, hence the check
    // in the loop condition.
    for (size_t i = 0; global->drv_priv && i < global->drv_count; ++i) {
        const DriverOps* driver = supp_driver_record(i);
        if (global->drv_priv[i] && driver->global_close) driver->global_close(global->drv_priv[i]);
    }
    free(global->drv_priv);
    entropy_shutdown();
    eloop_teardown();
    event_msg_set_sink(nullptr);
    // The file is removed before the loop below frees its path.
    if (global->pid_file) unlink(global->pid_file);
    char* texts[] = {global->pid_file,
                     global->ctrl_path,
                     global->ctrl_group,
                     global->override_driver,
                     global->override_ctrl_interface,
                     global->conf_p2p_dev};
    for (char* text : texts)
        free(text);
    freq_ranges_free(&global->p2p_disallow_freq);
    freq_ranges_free(&global->p2p_go_avoid_freq);
    supp_p2p().services_free(global);
    free(global->add_psk);
    delete global;
}

void supp_periodic(void* global_context, void*) {
    auto* global = static_cast<SuppGlobal*>(global_context);
    // The timeout fires once, so each run arms the next.
    eloop_add_timeout(PERIODIC_SECONDS, 0, supp_periodic, global, nullptr);
    if (global->p2p) supp_p2p().expire_peers(global->p2p);
    for (SuppIface* iface = global->ifaces; iface; iface = iface->next) {
        wpa_bss_flush_by_age(iface, iface->conf->bss_expiration_age);
        apmode_periodic(iface);
    }
}

void supp_terminate(SuppGlobal* global) {
    for (SuppIface* iface = global->ifaces; iface;) {
        // The successor is fetched first so that the walk does not depend on this interface still
        // being linked after its group is disconnected.
        SuppIface* next = iface->next;
        if (iface->p2p_group_interface || (iface->current_ssid && iface->current_ssid->p2p_group))
            supp_p2p().group_disconnect(iface);
        iface = next;
    }
    eloop_request_stop();
}

void supp_signal_terminate(int, void* global) {
    supp_terminate(static_cast<SuppGlobal*>(global));
}

// An interface without a configuration file has nothing to reread and keeps its
// configuration: a stray hang-up must not take the device off the network. A file that no
// longer parses still ends the loop.
void supp_signal_reconfig(int, void* global_context) {
    auto* global = static_cast<SuppGlobal*>(global_context);
    for (SuppIface* iface = global->ifaces; iface; iface = iface->next) {
        if (!iface->confname) continue;
        // Interfaces without a file were skipped above, so a negative result here means that
        // reading the files or applying the interface's parameters failed.
        if (supp_config_reload(iface) < 0) supp_terminate(global);
    }
}

// Everything read from the files is complete before the running state is touched: on -1 the old
// configuration, control socket and connection are as they were.
int supp_config_reload(SuppIface* iface) {
    if (!iface->confname) return -1;
    SuppConfig* config = supp_config_read(iface->confname, nullptr);
    // The second file is read into the configuration of the first, and the interface's own
    // parameters are applied last so that they win over both.
    if (config && ((iface->confanother && !supp_config_read(iface->confanother, config)) ||
                   supp_config_apply_iface_params(iface, config) < 0)) {
        supp_config_free(config);
        config = nullptr;
    }
    if (!config) {
        event_msg(iface, MSG_ERROR, "Failed to parse the configuration file '%s' - exiting",
                  iface->confname);
        return -1;
    }
    // With all bits set, supp_apply_config_changes treats every setting as changed.
    config->changed_parameters = ~0u;
    // Compared while the old configuration still exists. An unchanged setting leaves the socket
    // open; a changed one closes it here and reopens it after the swap, when iface->conf holds the
    // new value.
    bool reopen = !same_setting(iface->conf->ctrl_interface, config->ctrl_interface);
    if (reopen) {
        ctrl_iface_close(iface->ctrl_iface);
        iface->ctrl_iface = nullptr;
    }
    eapolsupp_drop_cached_session(iface->eapol);
    if (iface->current_ssid) {
        // Set before the deauthentication, so that the disconnect is already marked as the
        // interface's own when it happens.
        if (iface->wpa_state > WpaState::Scanning) iface->own_disconnect_req = 1;
        supp_deauthenticate(iface, WLAN_REASON_DEAUTH_LEAVING);
    }
    // This has to run while key_mgmt still describes the old association; it is cleared further
    // down.
    if (iface->key_mgmt.any(WPA_AKM_PSK_FAMILY)) eapolsupp_set_eap_success(iface->eapol, false);
    eapolsupp_apply_net_config(iface->eapol, nullptr, nullptr);
    wpa_keysm_set_net_config(iface->wpa, nullptr);
    wpa_keysm_pmk_cache_flush(iface->wpa, nullptr);
    wpa_keysm_set_fast_reauth(iface->wpa, config->fast_reauth);
    rsnpreauth_stop(iface->wpa);
    // The networks of the old configuration go: nothing may point at them any more.
    iface->current_ssid = iface->last_ssid = iface->next_ssid = nullptr;
    iface->connect_without_scan = iface->prev_scan_ssid = iface->bgscan_ssid = nullptr;
    // Saved because the old configuration is freed before the notification, which has to find the
    // new one in place.
    int old_ap_scan = iface->conf->ap_scan;
    supp_config_free(iface->conf);
    iface->conf = config;
    if (old_ap_scan != config->ap_scan) notify_ap_scan_changed(iface);
    if (reopen) iface->ctrl_iface = ctrl_iface_open(iface, ctrl_iface_process);
    supp_apply_config_changes(iface);
    iface->pairwise_cipher = iface->group_cipher = {};
    iface->key_mgmt = {};
    if (iface->wpa_state != WpaState::InterfaceDisabled)
        supp_state_set(iface, WpaState::Disconnected);
    // Without an enabled network no scan is requested.
    if (any_network_enabled(config)) {
        iface->reassociate = 1;
        scan_request(iface, 0, 0);
    }
    return 0;
}

void supp_apply_config_changes(SuppIface* iface) {
    SuppConfig* config = iface->conf;
    // Both letters must be set. For "US" the driver gets 'U', 'S' and a terminating zero.
    if ((config->changed_parameters & CFG_CHANGED_COUNTRY) && config->country[0] &&
        config->country[1] && iface->driver && iface->driver->country_set) {
        char alpha2[3] = {config->country[0], config->country[1], '\0'};
        iface->driver->country_set(iface->drv_priv, alpha2);
    }
    if (config->changed_parameters & CFG_CHANGED_EXT_PW_BACKEND) supp_ext_password_init(iface);
    if (config->changed_parameters & CFG_CHANGED_SCHED_SCAN_PLANS) scan_sched_plans_install(iface);
    wsc_sta_apply_config_changes(iface);
    supp_p2p().apply_config_changes(iface);
    // Cleared last, since the WPS and Wi-Fi Direct hooks above run on every call and may still
    // need the bits.
    config->changed_parameters = 0;
}

// The old state is reset first, so a configuration that no longer names a backend switches the
// feature off.
int supp_ext_password_init(SuppIface* iface) {
    iface->ext_pw_in_use = 0;
    eapolsupp_set_ext_pw(iface->eapol, nullptr);
    const char* backend = iface->conf->ext_password_backend;
    if (!backend) return 0;
    // There is no backend behind the name in this system; the setting only marks its use.
    iface->ext_pw_in_use = 1;
    // The interface itself serves as the non-null handle.
    eapolsupp_set_ext_pw(iface->eapol, iface);
    return 0;
}

// The name is borrowed from the interface and lives no longer than it does.
const char* supp_event_ifname(SuppIface* iface) {
    return iface ? iface->ifname : nullptr;
}

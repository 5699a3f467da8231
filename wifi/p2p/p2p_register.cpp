/*
 * Connects Wi-Fi Direct to the layers beneath it by filling two constant hook tables, one for the
 * supplicant core and one for the access point code, and handing over their addresses together
 * with a list of control command words. The table entries lead straight to functions of the glue,
 * the engine and the command code, with no wrapper between. Nothing here holds changing state, so
 * p2psup_register_hooks passes the same tables on a repeated call.
 */
#include "wifi/p2p/p2p_register.h"

#include "wifi/ap/ap_p2p_hooks.h"
#include "wifi/p2p/commands/ctrl_p2p_commands.h"
#include "wifi/p2p/p2p_assoc.h"
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_build.h"
#include "wifi/p2p/p2p_connect.h"
#include "wifi/p2p/p2p_go.h"
#include "wifi/p2p/p2p_groups.h"
#include "wifi/p2p/p2p_ie_dev_addr.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_scan.h"
#include "wifi/p2p/p2p_services.h"
#include "wifi/p2p/p2p_state.h"
#include "wifi/p2p/p2p_supplicant.h"
#include "wifi/supplicant/p2p_hooks.h"

namespace {

// Some entries are easy to mix up: engine_operation_running leads to p2pcore_operation_running but
// operation_running to p2psup_operation_running, and flush leads to the command code while
// service_flush leads to the glue. C++ wants designated initializers in the order of the struct's
// members, so a new hook takes the same place here as in SuppP2pHooks.
const SuppP2pHooks SUPPLICANT_HOOKS = {
    .engine_init = p2psup_engine_init,
    .add_p2p_dev_iface = p2psup_add_p2p_dev_iface,
    .iface_deinit = p2psup_iface_deinit,
    .global_deinit = p2psup_global_deinit,
    .apply_config_changes = p2psup_apply_config_changes,
    .iface_unavailable = p2psup_iface_unavailable,
    .state_name = p2pcore_state_name,
    .expire_peers = p2pcore_expire_peers,
    .engine_operation_running = p2pcore_operation_running,
    .stop_find = p2pcore_stop_find,
    .services_free = p2psup_services_free,
    .group_disconnect = p2psup_group_disconnect,
    .group_remove = p2psup_group_remove,
    .cancel_formation = p2psup_cancel_formation,
    .service_flush = p2psup_service_flush,
    .flush = ctrl_p2p_flush,
    .client_connected = p2psup_client_connected,
    .station_state_changed = p2psup_station_state_changed,
    .link_up = p2psup_link_up,
    .link_down = p2psup_link_down,
    .network_removed = p2psup_network_removed,
    .go_client_authorized = p2psup_go_client_authorized,
    .build_assoc_p2p_ie = p2psup_build_assoc_p2p_ie,
    .resolve_freq_conflict = p2psup_resolve_freq_conflict,
    .ap_setup_failed = p2psup_ap_setup_failed,
    .disassoc_notif = p2psup_disassoc_notif,
    .deauth_notif = p2psup_deauth_notif,
    .four_way_failed = p2psup_4way_failed,
    .ie_group_capab = p2pcore_ie_group_capab,
    .ie_cross_connect_disallowed = p2pcore_ie_cross_connect_disallowed,
    .operation_running = p2psup_operation_running,
    .join_go_not_found = p2psup_join_go_not_found,
    .group_scan_params = p2psup_group_scan_params,
    .scan_ie_size = p2pcore_scan_ie_size,
    .add_scan_p2p_ie = p2psup_add_scan_p2p_ie,
    .ies_copy_dev_addr = p2pcore_ies_copy_dev_addr,
    .scan_result_text = p2psup_scan_result_text,
    .pbc_overlap_cb = p2psup_pbc_overlap_cb,
    .probe_req_rx = p2psup_probe_req_rx,
    .rx_action = p2psup_rx_action,
    .roc_started = p2psup_roc_started,
    .roc_ended = p2psup_roc_ended,
    .set_best_channels = p2psup_set_best_channels,
    .avoid_freqs_set = p2psup_avoid_freqs_set,
    .refresh_channel_list = p2psup_refresh_channel_list,
    .listen_offload_stopped = p2psup_listen_offload_stopped,
    .go_group_create = p2psup_go_group_create,
    .detach_ap_group = p2psup_detach_ap_group,
    .wps_success = p2psup_wps_success,
    .wps_failed = p2psup_wps_failed,
    .store_client_psk = p2psup_store_client_psk,
};

// ie_copy_dev_addr takes p2pcore_ie_copy_dev_addr; the supplicant's table uses
// p2pcore_ies_copy_dev_addr, a separate function.
const ApP2pHooks ACCESS_POINT_HOOKS = {
    .client_joined = p2pgo_client_joined,
    .client_left = p2pgo_client_left,
    .assoc_resp_ie = p2pgo_assoc_resp_ie,
    .match_dev_type = p2pgo_match_dev_type,
    .match_dev_id = p2pgo_match_dev_id,
    .member_dev_addr = p2pgo_member_dev_addr,
    .sta_p2p_ie_text = p2pgo_sta_p2p_ie_text,
    .legacy_sta_joined = p2pgo_legacy_sta_joined,
    .legacy_sta_left = p2pgo_legacy_sta_left,
    .ie_copy_dev_addr = p2pcore_ie_copy_dev_addr,
    .ie_dev_addr = p2pcore_ie_dev_addr,
};

} // namespace

void p2psup_register_hooks() {
    // Only addresses are passed; they stay valid because both tables have static storage.
    supp_p2p_hooks_set(&SUPPLICANT_HOOKS);
    ap_p2p_hooks_set(&ACCESS_POINT_HOOKS);
    size_t count = 0;
    // Needs its own statement: inside the argument list of the next call, count could be read
    // before this call has set it.
    const CtrlCommandWord* words = ctrl_p2p_words(&count);
    ctrl_iface_set_p2p_words(words, count);
}

/*
 * Routes the supplicant core's calls to Wi-Fi Direct through one replaceable record of function
 * pointers. A caller takes the record from supp_p2p() and calls a slot without a null check, so
 * the fallback table has to fill each slot: one left out would be null and crash its first caller.
 * Its entries are lambdas without captures, since only those convert to plain function pointers,
 * and they must stay in the order of the struct's fields. Their results lead callers down the path
 * for "nothing running" or "not handled".
 */
#include "wifi/supplicant/p2p_hooks.h"

namespace {

// Wi-Fi Direct absent: no engine, no group, nothing added or read.
const SuppP2pHooks SUPP_WITHOUT_P2P = {
    .engine_init = [](SuppGlobal*, SuppIface*) { return 0; },
    .add_p2p_dev_iface = [](SuppIface*, const char*) { return -1; },
    .iface_deinit = [](SuppIface*) {},
    .global_deinit = [](SuppIface*) {},
    .apply_config_changes = [](SuppIface*) {},
    .iface_unavailable = [](SuppIface*) {},
    .state_name = [](P2pEngine*) { return "UNKNOWN"; },
    .expire_peers = [](P2pEngine*) {},
    .engine_operation_running = [](P2pEngine*) { return 0; },
    .stop_find = [](P2pEngine*) {},
    .services_free = [](SuppGlobal*) {},
    .group_disconnect = [](SuppIface*) { return -1; },
    .group_remove = [](SuppIface*, const char*) { return -1; },
    .cancel_formation = [](SuppIface*) { return -1; },
    .service_flush = [](SuppIface*) {},
    .flush = [](SuppIface*) {},
    .client_connected = [](SuppIface*) {},
    .station_state_changed = [](SuppIface*) {},
    .link_up = [](SuppIface*, int, int) {},
    .link_down = [](SuppIface*, int, int) {},
    .network_removed = [](SuppIface*, NetworkBlock*) {},
    .go_client_authorized = [](SuppIface*, const uint8_t*) {},
    .build_assoc_p2p_ie = [](SuppIface*, BssEntry*, uint8_t*, size_t*, int) { return -1; },
    .resolve_freq_conflict = [](SuppIface*, int, NetworkBlock*) { return 0; },
    .ap_setup_failed = [](SuppIface*) {},
    .disassoc_notif = [](SuppIface*, const uint8_t*, uint16_t, const uint8_t*, size_t, int) {},
    .deauth_notif = [](SuppIface*, const uint8_t*, uint16_t, const uint8_t*, size_t,
                       int) { return 0; },
    .four_way_failed = [](SuppIface*) { return 0; },
    .ie_group_capab = [](const ByteBuffer*) { return uint8_t(0); },
    .ie_cross_connect_disallowed = [](const ByteBuffer*) { return 0; },
    .operation_running = [](SuppIface*) { return 0; },
    .join_go_not_found = [](SuppIface*) { return 0; },
    .group_scan_params = [](SuppIface*, const uint8_t**, size_t*, int*, const int**) { return -1; },
    .scan_ie_size = [](P2pEngine*) { return size_t(0); },
    .add_scan_p2p_ie = [](SuppIface*, ByteBuffer*) {},
    .ies_copy_dev_addr = [](const uint8_t*, size_t, uint8_t*) { return -1; },
    .scan_result_text = [](const uint8_t*, size_t, char*, char*) { return 0; },
    .pbc_overlap_cb = [](void*, void*) {},
    .probe_req_rx = [](SuppIface*, const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*,
                       size_t, int, int) { return 0; },
    .rx_action = [](SuppIface*, const uint8_t*, const uint8_t*, const uint8_t*, uint8_t,
                    const uint8_t*, size_t, int) {},
    .roc_started = [](SuppIface*, unsigned int, unsigned int) {},
    .roc_ended = [](SuppIface*, unsigned int) {},
    .set_best_channels = [](SuppIface*, int, int, int) {},
    .avoid_freqs_set = [](SuppIface*, const FreqRangeList*) { return -1; },
    .refresh_channel_list = [](SuppIface*, int) {},
    .listen_offload_stopped = [](SuppIface*) {},
    .go_group_create = [](SuppIface*, NetworkBlock*) -> P2pGroup* { return nullptr; },
    .detach_ap_group = [](SuppIface*) {},
    .wps_success = [](SuppIface*, const uint8_t*, int) {},
    .wps_failed = [](SuppIface*) {},
    .store_client_psk = [](SuppIface*, const uint8_t*, const uint8_t*, const uint8_t*, size_t) {},
};

// Null means that the fallback table is in use. The record is borrowed and never freed here.
const SuppP2pHooks* registered_supp_hooks = nullptr;

} // namespace

// Only the pointer is stored, so a later change to the caller's record shows up in the hooks at
// once. There is no locking, so registration should not overlap with calls from other threads.
void supp_p2p_hooks_set(const SuppP2pHooks* hooks) {
    registered_supp_hooks = hooks;
}

// The choice is made at each call, so a reference kept from before a registration still leads to
// the former record.
const SuppP2pHooks& supp_p2p() {
    return registered_supp_hooks ? *registered_supp_hooks : SUPP_WITHOUT_P2P;
}

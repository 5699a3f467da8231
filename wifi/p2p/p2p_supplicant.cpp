// Wi-Fi Direct until it lands: no engine, no group.
#include "wifi/p2p/p2p_supplicant.h"

int p2psup_engine_init(SuppGlobal*, SuppIface*) {
    return 0;
}

int p2psup_add_p2p_dev_iface(SuppIface*, const char*) {
    return -1;
}

int p2psup_group_disconnect(SuppIface*) {
    return -1;
}

int p2psup_group_remove(SuppIface*, const char*) {
    return -1;
}

void p2psup_iface_deinit(SuppIface*) {}

void p2psup_global_deinit(SuppIface*) {}

void p2psup_apply_config_changes(SuppIface*) {}

void p2psup_client_connected(SuppIface*) {}

void p2psup_station_state_changed(SuppIface*) {}

void p2psup_link_up(SuppIface*, int, int) {}

void p2psup_link_down(SuppIface*, int, int) {}

void p2psup_network_removed(SuppIface*, NetworkBlock*) {}

void p2psup_go_client_authorized(SuppIface*, const uint8_t*) {}

void p2psup_ap_setup_failed(SuppIface*) {}

P2pGroup* p2psup_go_group_create(SuppIface*, NetworkBlock*) {
    return nullptr;
}

void p2psup_detach_ap_group(SuppIface*) {}

void p2psup_wps_success(SuppIface*, const uint8_t*, int) {}

void p2psup_wps_failed(SuppIface*) {}

void p2psup_store_client_psk(SuppIface*, const uint8_t*, const uint8_t*, const uint8_t*, size_t) {
}

const char* p2pcore_state_name(P2pEngine*) {
    return "IDLE";
}

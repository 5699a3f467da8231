// Association until it lands: a network of mode 2-4 starts AP mode; nothing else connects.
#include "wifi/supplicant/conn/assoc.h"

#include "wifi/ap/ap_mode.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/p2p/p2p_supplicant.h"
#include "wifi/supplicant/conn/conn_state.h"
#include "wifi/supplicant/supp_context.h"

void supp_associate(SuppIface* iface, BssEntry* bss, NetworkBlock* network) {
    if (!network) return;
    iface->last_ssid = network;
    if (network->mode == NETWORK_MODE_AP || network->mode == NETWORK_MODE_P2P_GO ||
        network->mode == NETWORK_MODE_P2P_GROUP_FORMATION) {
        if (!iface->drv_flags.has(DriverFlag::Ap)) {
            event_msg(iface, MSG_INFO, "Driver does not support AP mode");
            return;
        }
        if (apmode_start(iface, network) < 0) {
            supp_state_set(iface, WpaState::Disconnected);
            if (network->mode == NETWORK_MODE_P2P_GROUP_FORMATION) p2psup_ap_setup_failed(iface);
            return;
        }
        iface->current_bss = bss;
    }
}

void supp_deauthenticate(SuppIface*, uint16_t) {}

void supp_auth_timeout_cancel(SuppIface*) {}

void supp_connect_work_done(SuppIface*) {}

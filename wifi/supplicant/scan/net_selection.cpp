// Network selection until it lands: no recent results.
#include "wifi/supplicant/scan/net_selection.h"

int supp_connect_from_recent_scan(SuppIface*) {
    return -1;
}

void supp_network_reenabled_handler(void*, void*) {}

// Network selection until the scanning work lands: no recent results; a chosen BSS is
// associated with at once.
#include "wifi/supplicant/scan/net_selection.h"

#include "wifi/supplicant/conn/assoc.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/supp_context.h"

#include <cstring>

int supp_connect_from_recent_scan(SuppIface*) {
    return -1;
}

void supp_network_reenabled_handler(void*, void*) {}

int supp_connect_bss(SuppIface* iface, BssEntry* bss, NetworkBlock* network) {
    supp_associate(iface, bss, network);
    return 0;
}

int network_disabled_remaining(SuppIface*, NetworkBlock* network) {
    OsTime now;
    os_clock_now(&now);
    if (!network || !network->disabled_until.sec || now.sec >= network->disabled_until.sec)
        return 0;
    return int(network->disabled_until.sec - now.sec);
}

BssEntry* supp_bss_for_bssid(SuppIface* iface, const uint8_t* bssid) {
    for (BssEntry* bss = iface->bss.tail; bss; bss = bss->prev)
        if (memcmp(bss->bssid, bssid, 6) == 0) return bss;
    return nullptr;
}

void supp_current_bss_refresh(SuppIface* iface) {
    if (BssEntry* bss = supp_bss_for_bssid(iface, iface->bssid)) iface->current_bss = bss;
}

// Wi-Fi Direct connection set-up until the engine is built: no peer is reachable.
#include "wifi/p2p/p2p_connect.h"
#include "wifi/p2p/p2p_scan.h"

int p2psup_connect(SuppIface*, const P2pConnectRequest&) {
    return -1;
}

int p2psup_prov_disc(SuppIface*, const uint8_t*, const char*, P2pProvDiscUse, P2psProvisionPtr) {
    return -1;
}

int p2psup_cancel_formation(SuppIface*) {
    return -1;
}

int p2psup_reject(SuppIface*, const uint8_t*) {
    return -1;
}

int p2psup_unauthorize(SuppIface*, const char*) {
    return -1;
}

int p2psup_join_go_not_found(SuppIface*) {
    return 0;
}

int p2psup_group_scan_params(SuppIface*, const uint8_t**, size_t*, int*, const int**) {
    return -1;
}

// Wi-Fi Direct discovery until the engine is built: nothing is found, nothing listens.
#include "wifi/p2p/p2p_discovery.h"

int p2psup_find(SuppIface*, const P2pFindRequest&) {
    return -1;
}

void p2psup_stop_find(SuppIface*) {}

unsigned p2psup_search_delay(SuppIface*) {
    return 0;
}

int p2psup_listen(SuppIface*, int) {
    return -1;
}

int p2psup_ext_listen(SuppIface*, int, int) {
    return -1;
}

int p2psup_listen_offload_start(SuppIface*, int, int, int, int) {
    return -1;
}

int p2psup_listen_offload_stop(SuppIface*) {
    return -1;
}

int p2psup_presence_req(SuppIface*, int, int, int, int) {
    return -1;
}

int p2psup_set_noa(SuppIface*, int, int, int) {
    return -1;
}

// Local P2PS (ASP) services: the engine keeps the advertisements; the glue adds, removes and
// reads them and announces each change.
#include "wifi/p2p/p2p_services.h"

#include "wifi/p2p/p2p_sd_lists.h"

bool p2psup_asp_adv_id_in_use(SuppIface*, uint32_t adv_id) {
    return adv_id == 0;
}

int p2psup_asp_service_add(SuppIface*, const P2pAspServiceRequest&) {
    return -1;
}

int p2psup_asp_service_del(SuppIface*, uint32_t) {
    return -1;
}

void p2psup_asp_service_flush(SuppIface*) {}

std::vector<P2pSdAdvertView> p2psup_sd_advert_views(SuppIface*) {
    return {};
}

// Local P2PS (ASP) services: the engine keeps the advertisements; the glue adds, removes and
// reads them and announces each change.
#include "wifi/p2p/p2p_services.h"

#include "wifi/p2p/p2p_engine.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_sd_lists.h"
#include "wifi/supplicant/supp_context.h"

// Passes P2PS advertisement requests on to the engine found through the interface's global
// context, so interfaces that share that context share one list. Without an engine, adding and
// deleting return -1, a flush does nothing and the views come back empty. Id 0 counts as taken
// with or without an engine.
bool p2psup_asp_adv_id_in_use(SuppIface* iface, uint32_t adv_id) {
    if (adv_id == 0) return true;
    P2pEngine* engine = iface->global->p2p;
    return engine && p2pcore_asp_find(engine, adv_id);
}

int p2psup_asp_service_add(SuppIface* iface, const P2pAspServiceRequest& service) {
    P2pEngine* engine = iface->global->p2p;
    if (!engine) return -1;
    int result = p2pcore_asp_add(engine, service.auto_accept, service.adv_id, service.name,
                                 service.state, service.config_methods, service.info,
                                 service.cpt_priority);
    // A negative result goes back to the caller without an announcement.
    if (result >= 0) p2psup_sd_service_update(iface);
    return result;
}

int p2psup_asp_service_del(SuppIface* iface, uint32_t adv_id) {
    P2pEngine* engine = iface->global->p2p;
    if (!engine) return -1;
    int result = p2pcore_asp_delete(engine, adv_id);
    if (result >= 0) p2psup_sd_service_update(iface);
    return result;
}

void p2psup_asp_service_flush(SuppIface* iface) {
    P2pEngine* engine = iface->global->p2p;
    if (!engine) return;
    p2pcore_asp_flush(engine);
    p2psup_sd_service_update(iface);
}

std::vector<P2pSdAdvertView> p2psup_sd_advert_views(SuppIface* iface) {
    std::vector<P2pSdAdvertView> views;
    P2pEngine* engine = iface->global->p2p;
    if (!engine) return views;
    // Views are built in the engine's list order and borrow its name and information strings, so
    // they must be read before the advertisements change.
    for (const P2psAdvertisement* advert = p2pcore_get_asp_list(engine); advert;
         advert = advert->next)
        views.push_back(
            {advert->id, advert->config_methods, advert->state, advert->svc_name, advert->svc_info});
    return views;
}

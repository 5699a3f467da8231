// The local Bonjour and UPnP services of the global context, and the flush of every local
// service.
#include "wifi/p2p/p2p_services.h"

#include "wifi/p2p/p2p_sd_lists.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdlib>
#include <cstring>

namespace {

// Keeps the Bonjour and UPnP services in two singly linked lists whose heads sit in the global
// context, so interfaces sharing that context share the lists. New nodes go in at the head;
// deletion walks by link pointer, so removing the first node needs no special case. An add or
// delete that changes a list ends with p2psup_sd_service_update, while a refused or redundant call
// returns before it. The flush empties both lists, then hands over to the P2PS side.
P2pBonjourService** bonjour_head(SuppGlobal* global) {
    return reinterpret_cast<P2pBonjourService**>(&global->p2p_srv_bonjour);
}

P2pUpnpService** upnp_head(SuppGlobal* global) {
    return reinterpret_cast<P2pUpnpService**>(&global->p2p_srv_upnp);
}

void bonjour_free(P2pBonjourService* service) {
    bytebuf_free(service->query);
    bytebuf_free(service->response);
    free(service);
}

void upnp_free(P2pUpnpService* service) {
    free(service->service);
    free(service);
}

// Compares length first, then content; two empty buffers match without memcmp seeing their data
// pointers.
bool same_bytes(const ByteBuffer* a, const ByteBuffer* b) {
    return a->used == b->used && (a->used == 0 || memcmp(a->data, b->data, a->used) == 0);
}

// The link that points at the first UPnP service of that version and text, or at the end.
P2pUpnpService** upnp_find(SuppGlobal* global, uint8_t version, const char* text) {
    P2pUpnpService** link = upnp_head(global);
    // The end test must come first, since the other two read the node. At the end the result is
    // the last next field (or the head), holding nullptr.
    while (*link && ((*link)->version != version || strcmp((*link)->service, text) != 0))
        link = &(*link)->next;
    return link;
}

} // namespace

P2pBonjourService* p2psup_bonjour_services(const SuppGlobal* global) {
    return static_cast<P2pBonjourService*>(global->p2p_srv_bonjour);
}

P2pUpnpService* p2psup_upnp_services(const SuppGlobal* global) {
    return static_cast<P2pUpnpService*>(global->p2p_srv_upnp);
}

void p2psup_services_free(SuppGlobal* global) {
    // The head moves on before its node is freed, so next is never read from freed memory and both
    // heads finish as nullptr.
    while (P2pBonjourService* service = *bonjour_head(global)) {
        *bonjour_head(global) = service->next;
        bonjour_free(service);
    }
    while (P2pUpnpService* service = *upnp_head(global)) {
        *upnp_head(global) = service->next;
        upnp_free(service);
    }
}

int p2psup_bonjour_service_add(SuppIface* iface, ByteBufferPtr query, ByteBufferPtr rdata) {
    if (!query || !rdata) return -1;
    auto* service = static_cast<P2pBonjourService*>(calloc(1, sizeof(P2pBonjourService)));
    if (!service) return -1;
    // Ownership passes to the node only once it exists; on the earlier returns the smart pointers
    // still hold both buffers.
    service->query = query.release();
    service->response = rdata.release();
    P2pBonjourService** head = bonjour_head(iface->global);
    service->next = *head;
    *head = service;
    p2psup_sd_service_update(iface);
    return 0;
}

int p2psup_bonjour_service_del(SuppIface* iface, const ByteBuffer* query) {
    if (!query) return -1;
    P2pBonjourService** link = bonjour_head(iface->global);
    // Unlike the UPnP add, the Bonjour add does not look for duplicates. If one query was added
    // twice, this stops at the newer entry and the older one stays until a second delete.
    while (*link && !same_bytes((*link)->query, query))
        link = &(*link)->next;
    P2pBonjourService* service = *link;
    if (!service) return -1;
    *link = service->next;
    bonjour_free(service);
    p2psup_sd_service_update(iface);
    return 0;
}

int p2psup_upnp_service_add(SuppIface* iface, uint8_t version, const char* text) {
    if (!text) return -1;
    if (*upnp_find(iface->global, version, text)) return 0; // already offered
    auto* service = static_cast<P2pUpnpService*>(calloc(1, sizeof(P2pUpnpService)));
    if (!service) return -1;
    service->service = strdup(text);
    if (!service->service) {
        free(service);
        return -1;
    }
    service->version = version;
    P2pUpnpService** head = upnp_head(iface->global);
    service->next = *head;
    *head = service;
    p2psup_sd_service_update(iface);
    return 0;
}

int p2psup_upnp_service_del(SuppIface* iface, uint8_t version, const char* text) {
    if (!text) return -1;
    P2pUpnpService** link = upnp_find(iface->global, version, text);
    P2pUpnpService* service = *link;
    if (!service) return -1;
    *link = service->next;
    // The node is freed only after its link has been redirected, as text comparison and unlinking
    // both need it intact.
    upnp_free(service);
    p2psup_sd_service_update(iface);
    return 0;
}

void p2psup_service_flush(SuppIface* iface) {
    p2psup_services_free(iface->global);
    p2psup_asp_service_flush(iface);
}

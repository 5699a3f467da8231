// The process-wide registry of EAP server methods, apart from the peer's registry.
#include "wifi/ap/eap_server/eap_server.h"
#include "wifi/ap/eap_server_methods.h"

#include "wifi/security/eap/eap_defs.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Keeps the server methods in one singly linked list, in order of registration, with this pointer
// as its head. A record made by eapsrv_method_alloc is filled in by its method and handed to
// eapsrv_method_register, which owns it from then on. Lookups by type or by name walk the list and
// return what the records hold, so a found record or name is good only until
// eapsrv_methods_free_all empties the list.
EapServerMethod* registry = nullptr;

// A method with its own free function must release the record there too, since delete is then
// skipped.
void release(EapServerMethod* method) {
    if (method->free)
        method->free(method);
    else
        delete method;
}

} // namespace

EapServerMethod* eapsrv_method_alloc(int version, int vendor, uint32_t method, const char* name) {
    auto* record = new (std::nothrow) EapServerMethod{};
    if (!record) return nullptr;
    record->version = version;
    record->vendor = vendor;
    record->method = method;
    record->name = name;
    return record;
}

// Takes the record over even on failure: after -1 or -2 it is already released and the caller must
// not touch it.
int eapsrv_method_register(EapServerMethod* method) {
    if (!method) return -1;
    if (method->version != EAP_SERVER_METHOD_INTERFACE_VERSION || !method->name) {
        release(method);
        return -1;
    }
    // Walking the links instead of the records lets an empty list and an append share one path.
    EapServerMethod** tail = &registry;
    for (; *tail; tail = &(*tail)->next) {
        const EapServerMethod* other = *tail;
        // A name may occur once across all vendors, which keeps eapsrv_method_type_by_name
        // unambiguous.
        if ((other->vendor == method->vendor && other->method == method->method) ||
            strcmp(other->name, method->name) == 0) {
            release(method);
            return -2;
        }
    }
    method->next = nullptr;
    *tail = method;
    return 0;
}

const EapServerMethod* eapsrv_method_find(int vendor, uint32_t method) {
    for (const EapServerMethod* record = registry; record; record = record->next)
        if (record->vendor == vendor && record->method == method) return record;
    return nullptr;
}

uint32_t eapsrv_method_type_by_name(const char* name, int* vendor) {
    for (const EapServerMethod* record = registry; name && record; record = record->next) {
        if (strcmp(record->name, name) != 0) continue;
        if (vendor) *vendor = record->vendor;
        return record->method;
    }
    if (vendor) *vendor = EAP_VENDOR_IETF;
    return EAP_TYPE_NONE;
}

const char* eapsrv_method_name(int vendor, uint32_t type) {
    if (vendor == EAP_VENDOR_IETF && type == EAP_TYPE_EXPANDED) return "expanded";
    const EapServerMethod* record = eapsrv_method_find(vendor, type);
    return record ? record->name : "unknown";
}

void eapsrv_methods_free_all() {
    while (EapServerMethod* record = registry) {
        // The head moves on first, because the record's next link is gone after release.
        registry = record->next;
        release(record);
    }
}

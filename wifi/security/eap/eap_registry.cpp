/*
 * Keeps the EAP peer methods in a singly linked list and answers lookups by walking it from the
 * head. Records are allocated, filled in by their method and then handed to registration, which
 * owns them from then on, even when it refuses them. Lookups return pointers into the list, so
 * these stay valid only until everything is unregistered. The head is a plain variable without a
 * lock, so all calls must come from one thread.
 */
#include "wifi/security/eap/eap_registry.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

EapMethodOps* peer_methods = nullptr; // in order of registration

// A record's own hook must release the record itself as well, because delete is then skipped.
void free_record(EapMethodOps* record) {
    if (record->free_record)
        record->free_record(record);
    else
        delete record;
}

} // namespace

EapMethodOps* eapmeth_alloc(int version, int vendor, uint32_t method, const char* name) {
    auto* record = new (std::nothrow) EapMethodOps;
    if (!record) return nullptr;
    record->version = version;
    record->vendor = vendor;
    record->method = method;
    record->name = name;
    return record;
}

// After any nonzero result the caller's pointer is dead.
int eapmeth_register(EapMethodOps* record) {
    if (!record) return -1;
    // Nameless records must stay out of the list, since the strcmp below reads the name of every
    // known record.
    if (!record->name || record->version != EAP_METHOD_INTERFACE_VERSION) {
        free_record(record);
        return -1;
    }
    // Pointing at the link rather than the record lets one store append to an empty list and to a
    // filled one.
    EapMethodOps** tail = &peer_methods;
    for (; *tail; tail = &(*tail)->next) {
        const EapMethodOps* known = *tail;
        if ((known->vendor == record->vendor && known->method == record->method) ||
            strcmp(known->name, record->name) == 0) {
            free_record(record);
            return -2;
        }
    }
    record->next = nullptr;
    *tail = record;
    return 0;
}

const EapMethodOps* eapmeth_find(int vendor, uint32_t method) {
    for (const EapMethodOps* record = peer_methods; record; record = record->next)
        if (record->vendor == vendor && record->method == method) return record;
    return nullptr;
}

uint32_t eapmeth_type_by_name(const char* name, int* vendor) {
    // A null name skips the loop and ends as not found.
    for (const EapMethodOps* record = peer_methods; name && record; record = record->next)
        if (strcmp(record->name, name) == 0) {
            *vendor = record->vendor;
            return record->method;
        }
    *vendor = EAP_VENDOR_IETF;
    return EAP_TYPE_NONE;
}

const char* eapmeth_name_of(int vendor, uint32_t type) {
    if (vendor == EAP_VENDOR_IETF && type == EAP_TYPE_EXPANDED) return "expanded";
    const EapMethodOps* record = eapmeth_find(vendor, type);
    return record ? record->name : nullptr;
}

const EapMethodOps* eapmeth_list(size_t* count) {
    *count = 0;
    for (const EapMethodOps* record = peer_methods; record; record = record->next)
        ++*count;
    return peer_methods;
}

size_t eapmeth_list_names(char* buffer, size_t size) {
    if (size == 0) return 0;
    buffer[0] = '\0';
    size_t used = 0;
    for (const EapMethodOps* record = peer_methods; record; record = record->next) {
        const char* separator = used ? " " : "";
        int n = snprintf(buffer + used, size - used, "%s%s", separator, record->name);
        // The count from snprintf leaves out the terminator, so equality already means a cut name.
        // With 10 bytes, "MD5 TLS" uses 7 and " MSCHAPV2" needs 9 of the remaining 3, so the text
        // is cut back to 7.
        if (n < 0 || size_t(n) >= size - used) {
            buffer[used] = '\0';
            break;
        }
        used += size_t(n);
    }
    buffer[size - 1] = '\0';
    return used;
}

void eapmeth_unregister_all() {
    while (peer_methods) {
        EapMethodOps* record = peer_methods;
        // The head moves on before the record is freed, because next lies inside it.
        peer_methods = record->next;
        free_record(record);
    }
}

int eap_peer_methods_register() {
    using Add = int (*)();
    const Add adds[] = {eapmeth_add_md5,  eapmeth_add_tls,  eapmeth_add_mschapv2,
                        eapmeth_add_peap, eapmeth_add_ttls, eapmeth_add_gtc,
                        eapmeth_add_otp,  eapmeth_add_leap, eapmeth_add_fast,
                        eapmeth_add_wsc};
    for (Add add : adds) {
        // Methods added before a failure stay registered.
        int result = add();
        if (result != 0) return result;
    }
    return 0;
}

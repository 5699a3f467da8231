#include "wifi/security/eap/eap_registry.h"

int eap_peer_methods_register() {
    return 0;
}

uint32_t eapmeth_type_by_name(const char*, int* vendor) {
    *vendor = EAP_VENDOR_IETF;
    return EAP_TYPE_NONE;
}

const char* eapmeth_name_of(int vendor, uint32_t type) {
    if (vendor == EAP_VENDOR_IETF && type == EAP_TYPE_EXPANDED) return "expanded";
    return nullptr;
}

size_t eapmeth_list_names(char* buffer, size_t size) {
    if (size > 0) buffer[0] = '\0';
    return 0;
}

void eapmeth_unregister_all() {}

void eapsrv_methods_free_all() {}

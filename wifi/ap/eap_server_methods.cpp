// The EAP server's method registry until the EAP server lands: empty.
#include "wifi/ap/eap_server_methods.h"

int eapsrv_identity_register() {
    return 0;
}

int eapsrv_wsc_register() {
    return 0;
}

void eapsrv_methods_free_all() {}

uint32_t eapsrv_method_type_by_name(const char*, int* vendor) {
    if (vendor) *vendor = 0;
    return 0;
}

const char* eapsrv_method_name(int vendor, uint32_t type) {
    return vendor == 0 && type == 254 ? "expanded" : "unknown";
}

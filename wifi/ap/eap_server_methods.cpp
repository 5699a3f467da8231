/*
 * Both registrations report success and keep no state to free.
 */
#include "wifi/ap/eap_server_methods.h"

int eapsrv_identity_register() {
    return 0;
}

int eapsrv_wsc_register() {
    return 0;
}

void eapsrv_methods_free_all() {}

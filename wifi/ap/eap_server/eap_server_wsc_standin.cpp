// The WSC server method until WPS on the access point lands: nothing is registered.
#include "wifi/ap/eap_server_methods.h"

int eapsrv_wsc_register() {
    return 0;
}

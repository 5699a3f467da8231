// EAP-WSC comes with the WPS work; until then nothing is registered under "WSC", so a
// request for it gets a Nak.
#include "wifi/security/eap/eap_registry.h"

int eapmeth_add_wsc() {
    return 0;
}

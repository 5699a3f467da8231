// EAP-TLS comes with the TLS-based methods' work; until then nothing is registered under "TLS", so
// a request for it gets a Nak.
#include "wifi/security/eap/eap_registry.h"

int eapmeth_add_tls() {
    return 0;
}

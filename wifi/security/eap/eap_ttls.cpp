// EAP-TTLS comes with the TLS-based methods' work; until then nothing is registered under "TTLS",
// so a request for it gets a Nak.
#include "wifi/security/eap/eap_registry.h"

int eapmeth_add_ttls() {
    return 0;
}

#include "wifi/security/eapol_supp.h"

void eapolsupp_on_monitor_attach(EapolSuppMachine*) {}

void eapolsupp_lower_layer_success(EapolSuppMachine*, int) {}

void eapolsupp_set_port_valid(EapolSuppMachine*, bool) {}

void eapolsupp_set_eap_success(EapolSuppMachine*, bool) {}

void eapolsupp_notify_cached_pmk_used(EapolSuppMachine*) {}

void eapolsupp_note_eapol_key_sent(EapolSuppMachine*) {}

void eapolsupp_request_reauth(EapolSuppMachine*) {}

void eapolsupp_set_smartcard(EapolSuppMachine*, void*) {}

int eapolsupp_get_eap_key(EapolSuppMachine*, uint8_t*, size_t) {
    return -1;
}

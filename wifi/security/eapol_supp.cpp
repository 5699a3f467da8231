/*
 * Keeps an EAPOL supplicant handle whose whole state is the owner's hook record. Creation and
 * destruction manage that record's lifetime; the notifications have empty bodies and the queries
 * return fixed answers: 0 for the two texts, nullptr with length 0 for the session id, and -1 for
 * the EAP key.
 */
#include "wifi/security/eapol_supp.h"

#include <new>

struct EapolSuppMachine {
    EapolSuppHooks* hooks;
};

EapolSuppMachine* eapolsupp_create(EapolSuppHooks* hooks) {
    auto* machine = new (std::nothrow) EapolSuppMachine{hooks};
    // The hooks are freed here when allocation fails, so the caller gives them up on both outcomes
    // and must not delete them after a nullptr.
    if (!machine) delete hooks;
    return machine;
}

void eapolsupp_destroy(EapolSuppMachine* machine) {
    if (!machine) return;
    delete machine->hooks;
    delete machine;
}

void eapolsupp_set_port_enabled(EapolSuppMachine*, bool) {}

void eapolsupp_apply_net_config(EapolSuppMachine*, EapPeerSettings*, const EapolSuppNetFlags*) {}

void eapolsupp_drop_cached_session(EapolSuppMachine*) {}

void eapolsupp_set_ext_pw(EapolSuppMachine*, void*) {}

void eapolsupp_set_timers(EapolSuppMachine*, int, int, int, int) {}

int eapolsupp_status_text(EapolSuppMachine*, char*, size_t, int) {
    return 0;
}

int eapolsupp_mib_text(EapolSuppMachine*, char*, size_t) {
    return 0;
}

const uint8_t* eapolsupp_get_session_id(EapolSuppMachine*, size_t* length) {
    *length = 0;
    return nullptr;
}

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

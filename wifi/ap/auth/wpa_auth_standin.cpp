// The WPA authenticator until it lands: none exists.
#include "wifi/ap/auth/wpa_auth.h"

// These functions keep no state and touch no object they are given; they only return fixed
// answers, so setup, key initialisation and association report 0 while no station record or key
// comes into being.
int wpa_auth_setup(ApBss*) {
    return 0;
}

void wpa_auth_teardown(ApBss*) {}

int wpa_auth_init_keys(WpaAuthenticator*) {
    return 0;
}

const uint8_t* wpa_auth_get_own_ie(WpaAuthenticator*, size_t* length) {
    // The length is cleared along with the null result, so a caller that adds it to a size adds
    // nothing; a null length pointer is accepted.
    if (length) *length = 0;
    return nullptr;
}

void wpa_auth_gtk_rekey_now(WpaAuthenticator*) {}

void wpa_auth_countermeasures_count(WpaAuthenticator*) {}

void wpa_auth_local_mic_failure(WpaAuthenticator*, const uint8_t*) {}

WpaAuthStation* wpa_auth_sta_init(WpaAuthenticator*, const uint8_t*, const uint8_t*) {
    return nullptr;
}

void wpa_auth_sta_deinit(WpaAuthStation*) {}

void wpa_auth_sta_no_wpa(WpaAuthStation*) {}

int wpa_auth_sta_associated(WpaAuthenticator*, WpaAuthStation*) {
    return 0;
}

int wpa_auth_sm_event(WpaAuthStation*, WpaAuthEvent) {
    return 0;
}

void wpa_auth_sta_remove_ptk(WpaAuthStation*) {}

int wpa_auth_validate_sta_ie(WpaAuthenticator*, WpaAuthStation*, const uint8_t*, size_t,
                             const uint8_t*, size_t) {
    return WPA_NOT_ENABLED;
}

int wpa_auth_sta_akm(const WpaAuthStation*) {
    return -1;
}

int wpa_auth_sta_p2p_ip(const WpaAuthStation*, uint8_t*) {
    return -1;
}

// The buffer is left unwritten, without even a terminator.
int wpa_auth_sta_mib_text(const WpaAuthStation*, char*, size_t) {
    return 0;
}

int wpa_auth_pmksa_text(WpaAuthenticator*, char*, size_t) {
    return 0;
}

void wpa_auth_pmksa_flush(WpaAuthenticator*) {}

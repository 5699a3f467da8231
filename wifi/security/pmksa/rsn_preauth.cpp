// Pre-authentication itself: until the EAPOL supplicant exists none can start.
#include "wifi/security/pmksa/rsn_preauth.h"

#include "wifi/security/keysm/wpa_keysm_internal.h"

int rsnpreauth_start(WpaKeyMachine* sm, const uint8_t*, void*) {
    if (!sm) return -1;
    return sm->preauth.eapol ? -1 : -3;
}

void rsnpreauth_stop(WpaKeyMachine*) {}

int rsnpreauth_status_text(WpaKeyMachine*, char*, size_t, int) {
    return 0;
}

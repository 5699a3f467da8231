#include "wifi/security/wps/wsc_credential.h"

#include <pthread.h>
#include <string.h>

namespace {

pthread_mutex_t saved_lock = PTHREAD_MUTEX_INITIALIZER;
WscCredential saved;
bool saved_present = false;

} // namespace

void wsc_cred_save(const WscCredential& credential) {
    pthread_mutex_lock(&saved_lock);
    saved = credential;
    if (saved.ssid_len > WSC_SSID_MAX) saved.ssid_len = WSC_SSID_MAX;
    if (saved.key_len > WSC_KEY_MAX) saved.key_len = WSC_KEY_MAX;
    // The raw attribute lies in a message freed once it is processed.
    saved.cred_attr = nullptr;
    saved.cred_attr_len = 0;
    saved_present = true;
    pthread_mutex_unlock(&saved_lock);
}

int wsc_cred_copy_saved(WscCredential* destination) {
    pthread_mutex_lock(&saved_lock);
    bool present = saved_present;
    if (present) {
        *destination = saved;
        wsc_cred_wipe(&saved);
        saved_present = false;
    }
    pthread_mutex_unlock(&saved_lock);
    return present ? 0 : -1;
}

void wsc_cred_wipe(WscCredential* credential) {
    explicit_bzero(credential, sizeof *credential);
}

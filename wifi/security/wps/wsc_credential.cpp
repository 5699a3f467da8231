#include "wifi/security/wps/wsc_credential.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string.h>

namespace {

std::mutex saved_lock;
std::condition_variable batch_ended;
WscCredential saved;
bool saved_present = false;
bool batch_open = false;

} // namespace

void wsc_cred_batch_begin() {
    std::lock_guard<std::mutex> hold(saved_lock);
    batch_open = true;
}

void wsc_cred_batch_end() {
    {
        std::lock_guard<std::mutex> hold(saved_lock);
        batch_open = false;
    }
    batch_ended.notify_all();
}

void wsc_cred_save(const WscCredential& credential) {
    std::lock_guard<std::mutex> hold(saved_lock);
    saved = credential;
    if (saved.ssid_len > WSC_SSID_MAX) saved.ssid_len = WSC_SSID_MAX;
    if (saved.key_len > WSC_KEY_MAX) saved.key_len = WSC_KEY_MAX;
    // The raw attribute lies in a message freed once it is processed.
    saved.cred_attr = nullptr;
    saved.cred_attr_len = 0;
    saved_present = true;
}

int wsc_cred_copy_saved(WscCredential* destination) {
    std::unique_lock<std::mutex> hold(saved_lock);
    // A supplicant that never ends its message does not hold the print server for longer.
    batch_ended.wait_for(hold, std::chrono::milliseconds(CRED_BATCH_WAIT_MS),
                         [] { return !batch_open; });
    if (!saved_present) return -1;
    *destination = saved;
    wsc_cred_wipe(&saved);
    saved_present = false;
    return 0;
}

void wsc_cred_wipe(WscCredential* credential) {
    explicit_bzero(credential, sizeof *credential);
}

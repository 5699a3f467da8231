// The access point's own PIN (random, set, read, disabled, its expiry and the failures that
// remove it) and the cancel of WPS runs.
#include "wifi/supplicant/ap_mode/ap_mode.h"
#include "wifi/supplicant/ap_mode/ap_wps_ops.h"

#include "wifi/ap/sta/ap_sta.h"
#include "wifi/ap/wps/wsc_ap.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/wps/registrar/wsc_registrar.h"
#include "wifi/security/wps/wsc_common.h"
#include "wifi/security/wps/wsc_texts.h"
#include "wifi/supplicant/ap_mode/ap_mode_internal.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t AP_PIN_SIZE = 9; // eight characters and the terminator
constexpr unsigned int AP_PIN_MAX_FAILURES = 3;

void pin_replace(ApBss* bss, char* pin) {
    os_free_string_wiped(bss->conf->ap_pin);
    bss->conf->ap_pin = pin;
}

// A new PIN arms its expiry: the failures start from zero, and without a positive timeout
// the PIN does not expire.
void ap_pin_timeout_set(SuppIface* iface, ApBss* bss, int timeout) {
    bss->ap_pin_failures = 0;
    eloop_remove_timeouts(apmode_ap_pin_expired, iface, nullptr);
    if (timeout > 0) eloop_add_timeout(unsigned(timeout), 0, apmode_ap_pin_expired, iface, nullptr);
}

} // namespace

void apmode_ap_pin_expired(void* context, void*) {
    auto* iface = static_cast<SuppIface*>(context);
    ApBss* bss = apmode_first_bss(iface);
    if (!bss) return;
    // The time is up on every BSS.
    wsc_ap_pin_disable(bss);
    event_msg(iface, MSG_INFO, "WPS-AP-PIN-DISABLED ");
}

void apmode_ap_pin_disable(SuppIface* iface) {
    ApBss* bss = apmode_first_bss(iface);
    if (!bss) return;
    pin_replace(bss, nullptr);
    eloop_remove_timeouts(apmode_ap_pin_expired, iface, nullptr);
}

const char* apmode_ap_pin_random(SuppIface* iface, int timeout) {
    ApBss* bss = apmode_first_bss(iface);
    if (!bss) return nullptr;
    unsigned value = 0;
    if (wsc_pin_generate(&value) < 0) return nullptr;
    auto* pin = static_cast<char*>(malloc(AP_PIN_SIZE));
    if (!pin) return nullptr;
    snprintf(pin, AP_PIN_SIZE, "%08u", value);
    pin_replace(bss, pin);
    ap_pin_timeout_set(iface, bss, timeout);
    return pin;
}

const char* apmode_ap_pin_get(SuppIface* iface) {
    ApBss* bss = apmode_first_bss(iface);
    return bss ? bss->conf->ap_pin : nullptr;
}

int apmode_ap_pin_set(SuppIface* iface, const char* text, int timeout) {
    ApBss* bss = apmode_first_bss(iface);
    // A PIN as WPS defines it, 4 or 8 digits: a shorter one falls to the three guesses the
    // lock-out allows.
    if (!bss || !text || !wsc_pin_text_valid(text)) return -1;
    auto* pin = static_cast<char*>(malloc(AP_PIN_SIZE));
    if (!pin) return -1;
    snprintf(pin, AP_PIN_SIZE, "%s", text);
    pin_replace(bss, pin);
    ap_pin_timeout_set(iface, bss, timeout);
    return 0;
}

void apmode_ap_pin_auth_failed(SuppIface* iface) {
    ApBss* bss = apmode_first_bss(iface);
    if (!bss) return;
    if (++bss->ap_pin_failures < AP_PIN_MAX_FAILURES) return;
    // The third failure in a row takes the PIN away; its expiry timer stays.
    bss->ap_pin_failures = 0;
    pin_replace(bss, nullptr);
}

int apmode_wps_cancel(SuppIface* iface) {
    ApBss* bss = apmode_first_bss(iface);
    if (!bss) return -1;
    bool cancelled = bss->wps && bss->wps->registrar && wsc_registrar_cancel(bss->wps->registrar);
    for (ApStation* sta = bss->sta_list; sta;) {
        ApStation* next = sta->next;
        if (apsta_wps_cancel(bss, sta, nullptr)) cancelled = true;
        sta = next;
    }
    return cancelled ? 0 : -1;
}

// What the files of WPS on the access-point side share: the walk over BSSes, the events of a
// BSS's context, the AP-PIN lock-out and the new AP settings an external registrar delivers.
#pragma once

#include "wifi/ap/ap_records.h"
#include "wifi/security/wps/wsc_common.h"

#define MACSTR "%02x:%02x:%02x:%02x:%02x:%02x"
#define MAC2STR(a) (a)[0], (a)[1], (a)[2], (a)[3], (a)[4], (a)[5]

// Calls fn for the BSSes of every radio of the BSS's interface set (only its own radio
// without a set), stopping at the first non-zero result, which it returns.
int wsc_ap_walk(ApBss* bss, int (*fn)(ApBss* other, void* ctx), void* ctx);

// The context's event callback: status record, control-interface text, the BSS's hook.
void wsc_ap_event(void* ctx, WscEvent event, const WscEventData* data);

// A wrong password proof detected on the enrollee side: the AP-PIN lock-out over the walk.
void wsc_ap_pin_failed(ApBss* bss);
// The AP PIN was proved: the consecutive failures start again on every BSS with an AP PIN.
void wsc_ap_pin_proved(ApBss* bss);

// The context's credential callback: new AP settings for every BSS of the walk.
int wsc_ap_new_settings(void* ctx, const WscCredential* cred);

// The AP-PIN re-enable timer's handler (context: the BSS).
void wsc_ap_pin_reenable(void* bss, void* unused);

// Cancels the per-BSS timers of this side (lock-out re-enable) and the radio's reload.
void wsc_ap_cancel_timers(ApBss* bss);

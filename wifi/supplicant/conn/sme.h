// Station management (SME) for drivers that leave IEEE 802.11 authentication and association
// to user space: the "sme-connect" work sends the Authentication request, the response event
// leads to the Association request, and 5-second timers guard both. With it runs the 20/40
// MHz coexistence duty of a station on 2.4 GHz: the overlapping-BSS scans and the 20/40 BSS
// Coexistence Management frame. The state lives in SuppIface::sme (sme_state.h).
#pragma once

#include "wifi/drivers/driver_events.h"

#include <cstdint>

struct BssEntry;
struct NetworkBlock;
struct RadioWork;
struct SuppIface;

constexpr int SME_AUTH_TIMEOUT_SECONDS = 5;
constexpr int SME_ASSOC_TIMEOUT_SECONDS = 5;

// Queues an "sme-connect" work at the front for the BSS and network (replacing a queued one);
// nothing without both, or while a connection attempt runs.
void sme_connect_queue(SuppIface* iface, BssEntry* bss, NetworkBlock* network);

// The "sme-connect" work's callback: deinit 0 authenticates, 1 frees its context.
void sme_connect_work(RadioWork* work, int deinit);

// Sends the (Re)Association request to the BSSID after a successful authentication.
void sme_assoc_request(SuppIface* iface, int mode, const uint8_t* bssid, int auth_type);

// The driver's events: an Authentication response; an association refused; the driver's
// own authentication or association timeout; a disassociation; and an attempt that goes on
// authenticating with the pending BSSID given.
void sme_on_auth(SuppIface* iface, const driver_event::Auth* auth);
void sme_on_assoc_reject(SuppIface* iface);
void sme_on_auth_timed_out(SuppIface* iface);
void sme_on_assoc_timed_out(SuppIface* iface);
void sme_on_disassoc(SuppIface* iface);
void sme_keep_authenticating(SuppIface* iface, const uint8_t* pending_bssid);

// The connection state changed: the timers of the other steps go.
void sme_on_state_change(SuppIface* iface);

// Forgets the previous BSSID of a reassociation.
void sme_forget_prev_bssid(SuppIface* iface);

// The interface goes: the timers stop and what the state owns is freed.
void sme_teardown(SuppIface* iface);

// Deauthenticates from the pending BSSID and counts the attempt as failed.
void sme_abort_connection(SuppIface* iface);

// The authentication and association timers (first context: the interface).
void sme_auth_timeout(void* iface, void* unused);
void sme_assoc_timeout(void* iface, void* unused);

// Starts (enable 1) or stops the overlapping-BSS scans of a 40 MHz capable association on
// 2.4 GHz; the scan timer (first context: the interface).
void sme_obss_schedule(SuppIface* iface, int enable);
void sme_obss_scan_tick(void* iface, void* unused);

// The stations of a BSS: the table (a newest-first list and 256 buckets by the last address
// byte) with its limit and AID bitmap, adding and freeing, the authorized transition with
// its control events, deauthentication and disassociation with their delayed driver
// clean-up, the inactivity and session timers, TKIP countermeasures and the MLME
// indications.
//
// Every timer of a station is an event-loop timeout keyed by (handler, BSS, station), so
// that cancelling uses the same three.
#pragma once

#include "wifi/ap/ap_records.h"

#include <cstddef>
#include <cstdint>

// Reason codes the access point sends.
constexpr uint16_t AP_REASON_UNSPECIFIED = 1;
constexpr uint16_t AP_REASON_PREV_AUTH_NOT_VALID = 2;
constexpr uint16_t AP_REASON_DEAUTH_LEAVING_AP = 3;
constexpr uint16_t AP_REASON_DISASSOC_DUE_TO_INACTIVITY = 4;
constexpr uint16_t AP_REASON_DISASSOC_AP_BUSY = 5;
constexpr uint16_t AP_REASON_CLASS2_FRAME_FROM_NONAUTH_STA = 6;
constexpr uint16_t AP_REASON_CLASS3_FRAME_FROM_NONASSOC_STA = 7;
constexpr uint16_t AP_REASON_INVALID_IE = 13;
constexpr uint16_t AP_REASON_MICHAEL_MIC_FAILURE = 14;
constexpr uint16_t AP_REASON_GROUP_CIPHER_NOT_VALID = 18;
constexpr uint16_t AP_REASON_PAIRWISE_CIPHER_NOT_VALID = 19;
constexpr uint16_t AP_REASON_AKMP_NOT_VALID = 20;
constexpr uint16_t AP_REASON_DISASSOC_LOW_ACK = 34;

// How long a station that has authenticated but not associated keeps its place (seconds):
// a station asks for its association right after its authentication, so an entry still
// waiting after this is no station about to join (a made-up address, one that went away).
constexpr unsigned int AP_UNASSOC_STA_LIFETIME = 10;

// The table.
ApStation* apsta_find(ApBss* bss, const uint8_t* addr);
// The existing station, or a new one; nullptr out of memory, or at the station limit when
// every station is associated. At the limit a station that is not associated (nor answered
// for an association) gives up its place and is freed, so that stations that never
// associate cannot keep others out: first one whose radio never acknowledged an answer to
// its authentication, the one added longest ago; one whose radio did is deauthenticated
// (reason 2).
ApStation* apsta_add(ApBss* bss, const uint8_t* addr);
// Removes the station from the table and the driver, cancels its timers, frees it.
void apsta_free(ApBss* bss, ApStation* sta);
// MLME-DEAUTHENTICATE (reason 1) for each authenticated station, then frees each.
void apsta_free_all(ApBss* bss);
// Calls the function for each station until one returns non-zero: 1 then, else 0.
int apsta_for_each(ApBss* bss, int (*cb)(ApBss* bss, ApStation* sta, void* ctx), void* ctx);
// The station whose P2P element names the device address, or nullptr.
ApStation* apsta_find_by_p2p_dev_addr(ApBss* bss, const uint8_t* dev_addr);

// Sets or clears AUTHORIZED; on a change only: the station-authorized hook and
// "AP-STA-CONNECTED " or "AP-STA-DISCONNECTED ".
void apsta_set_authorized(ApBss* bss, ApStation* sta, int authorized);

// Ends the authorization of a station (at the driver too) on a BSS where only IEEE 802.1X or
// the 4-way handshake authorizes stations, unless it uses FT: its keys are gone, or about to
// be made again, and only its next handshake authorizes it. Nothing for an unauthorized one.
void apsta_unauthorize_for_keys(ApBss* bss, ApStation* sta);

// Local deauthentication or disassociation, with the driver clean-up after the frame's
// transmit status (or at once when the driver reports none).
void apsta_deauthenticate(ApBss* bss, ApStation* sta, uint16_t reason);
void apsta_disassociate(ApBss* bss, ApStation* sta, uint16_t reason);

// Deauthenticates at the driver (by address) and locally (the station, or the one found by
// the address).
void apsta_disconnect(ApBss* bss, ApStation* sta, const uint8_t* addr, uint16_t reason);

// Disassociates the address from every BSS but this one, on every access-point radio.
void apsta_prune_other_bss(ApBss* bss, const uint8_t* addr);

// A WPS station is deauthenticated (reason 2): 1; else 0.
int apsta_wps_cancel(ApBss* bss, ApStation* sta, void* ctx);

// The session timer: (re)armed for the seconds, or cancelled.
void apsta_session_timeout_set(ApBss* bss, ApStation* sta, uint32_t seconds);
void apsta_session_timeout_clear(ApBss* bss, ApStation* sta);

// (Re)arms the inactivity timer for the seconds.
void apsta_inactivity_timer_set(ApBss* bss, ApStation* sta, unsigned int seconds);

// Runs a pending deauthentication or disassociation clean-up now (on the frame's transmit
// status): clears the pending bit and cancels its timer.
void apsta_deauth_cb_now(ApBss* bss, ApStation* sta);
void apsta_disassoc_cb_now(ApBss* bss, ApStation* sta);

// Cancels both clean-up timers and their pending bits.
void apsta_clear_disconnect_timeouts(ApBss* bss, ApStation* sta);

// The flag names of the word ("[AUTH][ASSOC]..."): the length written, or -1 when it does not
// fit.
int apsta_flags_text(uint32_t flags, char* buffer, size_t size);

// The name of an inactivity step ("NULLFUNC POLL" ...), "?" for an unknown one.
const char* apsta_timeout_next_name(int timeout_next);

// Removes the station from the driver (and its bridge neighbour entry): 0, or -1 when the
// driver failed for an associated station.
int apsta_remove_in_driver(ApBss* bss, ApStation* sta);

// A Michael MIC failure reported for the address (local: found in a received frame): 1 when
// TKIP countermeasures started, else 0.
int aptkip_mic_failure(ApBss* bss, const uint8_t* addr, int local);
// Ends the countermeasures of the BSS (their timer's handler).
void aptkip_countermeasures_stop(void* bss, void* unused);

// The MLME indications.
void apmlme_michaelmicfailure_indication(ApBss* bss, const uint8_t* addr);
void apmlme_deletekeys(ApBss* bss, ApStation* sta);
void apmlme_disassociate_indication(ApBss* bss, ApStation* sta, uint16_t reason);
void apmlme_reassociate_indication(ApBss* bss, ApStation* sta);
void apmlme_associate_indication(ApBss* bss, ApStation* sta);
void apmlme_deauthenticate_indication(ApBss* bss, ApStation* sta, uint16_t reason);
void apmlme_authenticate_indication(ApBss* bss, ApStation* sta);

// VLAN assignment at authentication and the station's binding to it: 0, or -1.
int apsta_vlan_assign(ApBss* bss, ApStation* sta);
int apsta_bind_vlan(ApBss* bss, ApStation* sta);

// Timer handlers (first context: the BSS, second: the station).
void apsta_inactivity_timer(void* bss, void* sta);
void apsta_session_timer(void* bss, void* sta);
void apsta_session_warning_timer(void* bss, void* sta);
void apsta_deauth_cb_timer(void* bss, void* sta);
void apsta_disassoc_cb_timer(void* bss, void* sta);

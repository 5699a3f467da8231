// EapolSuppMachine: the IEEE 802.1X-2004 supplicant of one interface (or of one RSN
// pre-authentication). It runs the Supplicant PAE, Supplicant Backend and Key Receive machines
// around its EAP peer, carries EAP packets between the peer and the EAPOL frames of the link,
// controls the port, sends EAPOL-Start and EAPOL-Logoff, installs the dynamic WEP keys of RC4
// EAPOL-Key frames, hands the MSK to the WPA key machine and reports each authentication's
// result to its owner.
//
// The owner creates it with an EapolSuppHooks record (which the machine then owns and frees)
// and drives it with the notifications below; every one of them steps the machine. The timer
// tick (once a second while a timer runs) and a deferred step are event-loop timeouts of the
// machine. Supplicant thread only; nullptr is accepted wherever a machine is taken.
#pragma once

#include "wifi/security/eapol_supp_hooks.h"

#include <cstddef>
#include <cstdint>

struct EapPeerSettings;
struct EapPeerMachine;

// portControl values.
enum EapolPortControl : int {
    EAPOL_PORT_AUTO = 0,
    EAPOL_PORT_FORCE_UNAUTHORIZED = 1,
    EAPOL_PORT_FORCE_AUTHORIZED = 2,
};

// The machine with its EAP peer, stepped once with initialize set and once without, its timer
// tick running; it owns the hooks from then on. nullptr (the hooks stay the caller's) when
// memory or the EAP peer cannot be had.
EapolSuppMachine* eapolsupp_create(EapolSuppHooks* hooks);

// Cancels the machine's timeouts, destroys the EAP peer and frees the machine and its hooks.
void eapolsupp_destroy(EapolSuppMachine* sm);

// A received EAPOL frame (header and body) from the source address: 0 when it is a WPA or
// RSN EAPOL-Key frame for the key machine, or malformed; 1 otherwise.
int eapolsupp_rx_frame(EapolSuppMachine* sm, const uint8_t* source, const uint8_t* frame,
                       size_t length);

// The port signals.
void eapolsupp_set_port_enabled(EapolSuppMachine* sm, bool enabled);
void eapolsupp_set_port_valid(EapolSuppMachine* sm, bool valid);
void eapolsupp_set_eap_success(EapolSuppMachine* sm, bool success);
void eapolsupp_set_eap_failure(EapolSuppMachine* sm, bool failure);
// Clearing the logoff sends a delayed EAPOL-Start at once.
void eapolsupp_set_logoff(EapolSuppMachine* sm, bool logoff);
void eapolsupp_set_port_control(EapolSuppMachine* sm, int port_control);

// PMKSA caching: a cached PMK was used instead of EAP (success); one is being tried (an
// EAPOL-Start waits for it).
void eapolsupp_notify_cached_pmk_used(EapolSuppMachine* sm);
void eapolsupp_note_cached_pmk_try(EapolSuppMachine* sm);

// The lower layer (the 4-way handshake) succeeded; steps unless called from inside (inside
// non-zero).
void eapolsupp_lower_layer_success(EapolSuppMachine* sm, int inside);

// The user answered a credential request: the stored EAP request runs again.
void eapolsupp_retry_pending_request(EapolSuppMachine* sm);

// Sends an EAPOL-Start when authenticated.
void eapolsupp_request_reauth(EapolSuppMachine* sm);

// The key machine sent an EAPOL-Key frame: counted.
void eapolsupp_note_eapol_key_sent(EapolSuppMachine* sm);

// The network's EAP settings (nullptr detaches them) and, when given, its flags.
void eapolsupp_apply_net_config(EapolSuppMachine* sm, EapPeerSettings* settings,
                                const EapolSuppNetFlags* flags);

// heldPeriod, authPeriod, startPeriod and maxStart; a negative value leaves one unchanged.
void eapolsupp_set_timers(EapolSuppMachine* sm, int held_period, int auth_period, int start_period,
                          int max_start);

void eapolsupp_set_smartcard(EapolSuppMachine* sm, void* context);
void eapolsupp_set_ext_pw(EapolSuppMachine* sm, void* context);

// A control-interface monitor attached: pending credential requests are announced again.
void eapolsupp_on_monitor_attach(EapolSuppMachine* sm);

// Forgets the EAP state kept for fast re-authentication.
void eapolsupp_drop_cached_session(EapolSuppMachine* sm);

// No EAP re-authentication keys exist: nothing to flush.
void eapolsupp_flush_erp_keys(EapolSuppMachine* sm);

// Copies length bytes of the MSK when the EAP peer has key material: 0; the length there is
// (nothing copied) when it is shorter; -1 when there is none.
int eapolsupp_get_eap_key(EapolSuppMachine* sm, uint8_t* key, size_t length);

// The EAP Session-Id and its length, or nullptr.
const uint8_t* eapolsupp_get_session_id(EapolSuppMachine* sm, size_t* length);

// 1 when the last authentication failed (eapFail set, eapSuccess clear).
int eapolsupp_has_failed(const EapolSuppMachine* sm);

// "Supplicant PAE state=...\nsuppPortStatus=...\n", verbose the timers, port control and
// backend state, then the EAP peer's status: the length, 0 when the first lines do not fit.
int eapolsupp_status_text(EapolSuppMachine* sm, char* buffer, size_t size, int verbose);

// The dot1xSupp MIB variables: the length; the counters are left out when they do not fit.
int eapolsupp_mib_text(EapolSuppMachine* sm, char* buffer, size_t size);

// The machine's EAP peer (for tests and tools), or nullptr.
EapPeerMachine* eapolsupp_eap_peer(EapolSuppMachine* sm);

// The EAPOL supplicant (IEEE 802.1X supplicant state machines) as the supplicant core and the
// WPA key machine see it. Only the calls they make so far are declared; until the machine
// itself comes with the 802.1X work, a machine is an empty record that owns its hooks, the
// calls change nothing, its status and MIB texts are empty, and no MSK is ever available.
#pragma once

#include "wifi/security/eapol_supp_hooks.h"

#include <cstddef>
#include <cstdint>

struct EapPeerSettings;
struct EapolSuppMachine;

// A new machine that owns the hook record (allocated with new) from then on, or nullptr (the
// record is then freed). destroy frees the machine and its hooks; nullptr is fine.
EapolSuppMachine* eapolsupp_create(EapolSuppHooks* hooks);
void eapolsupp_destroy(EapolSuppMachine* machine);

// The owner's port signal: the link is up (associated).
void eapolsupp_set_port_enabled(EapolSuppMachine* machine, bool enabled);

// Configures the machine for a network (its EAP settings and flags), or detaches it with
// nullptr settings and flags.
void eapolsupp_apply_net_config(EapolSuppMachine* machine, EapPeerSettings* settings,
                                const EapolSuppNetFlags* flags);

// Forgets the cached EAP state of fast re-authentication: the next authentication is full.
void eapolsupp_drop_cached_session(EapolSuppMachine* machine);

// The external password store, or nullptr for none.
void eapolsupp_set_ext_pw(EapolSuppMachine* machine, void* context);

// heldPeriod, authPeriod, startPeriod and maxStart; a negative value leaves one unchanged.
void eapolsupp_set_timers(EapolSuppMachine* machine, int held_period, int auth_period,
                          int start_period, int max_start);

// The status lines ("Supplicant PAE state=..."), the MIB variables: the length written (0
// when none), negative on failure.
int eapolsupp_status_text(EapolSuppMachine* machine, char* buffer, size_t size, int verbose);
int eapolsupp_mib_text(EapolSuppMachine* machine, char* buffer, size_t size);

// The EAP session id and its length, or nullptr when there is none.
const uint8_t* eapolsupp_get_session_id(EapolSuppMachine* machine, size_t* length);

// A control-interface monitor attached: pending identity and password requests are
// announced again. nullptr does nothing. Does nothing until the machine exists.
void eapolsupp_on_monitor_attach(EapolSuppMachine* machine);

// The key machine's signals: the lower layer (the 4-way handshake) succeeded (stepping the
// machine unless called from inside it), portValid, eapSuccess, a cached PMKSA was used
// instead of EAP, an EAPOL-Key frame was sent. nullptr is fine.
void eapolsupp_lower_layer_success(EapolSuppMachine* machine, int inside);
void eapolsupp_set_port_valid(EapolSuppMachine* machine, bool valid);
void eapolsupp_set_eap_success(EapolSuppMachine* machine, bool success);
void eapolsupp_notify_cached_pmk_used(EapolSuppMachine* machine);
void eapolsupp_note_eapol_key_sent(EapolSuppMachine* machine);

// A new authentication while authenticated (an EAPOL-Start): the PMKSA cache's
// re-authentication time has come. nullptr is fine.
void eapolsupp_request_reauth(EapolSuppMachine* machine);

// The smart-card context for the EAP methods.
void eapolsupp_set_smartcard(EapolSuppMachine* machine, void* context);

// Copies length bytes of the MSK: 0, the available length when fewer exist, or -1 when the
// EAP method has no key material (always, so far).
int eapolsupp_get_eap_key(EapolSuppMachine* machine, uint8_t* key, size_t length);

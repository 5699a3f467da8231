// The EAPOL supplicant (IEEE 802.1X supplicant state machines) as the supplicant core and the
// WPA key machine see it. Only the calls they make so far are declared; until the machine
// itself comes with the 802.1X work they do nothing, and no MSK is ever available.
#pragma once

#include <cstddef>
#include <cstdint>

struct EapolSuppMachine;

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

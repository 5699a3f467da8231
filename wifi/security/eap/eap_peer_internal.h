// What the EAP peer's files share: the state entries and the owner's signals.
#pragma once

#include "wifi/security/eap/eap_peer.h"

// Enters a state and runs its actions. A global entry into the state the machine is in does
// not count as a change.
void eappeer_enter(EapPeerMachine* sm, EapPeerState state, bool global);

// The owner's signals.
inline int eapol_get_bool(EapPeerMachine* sm, EapolBoolVar variable) {
    return sm->eapolCallbacks->get_bool(sm->eapolContext, variable);
}
inline void eapol_set_bool(EapPeerMachine* sm, EapolBoolVar variable, int value) {
    sm->eapolCallbacks->set_bool(sm->eapolContext, variable, value);
}
inline unsigned eapol_get_int(EapPeerMachine* sm, EapolIntVar variable) {
    return sm->eapolCallbacks->get_int(sm->eapolContext, variable);
}
inline void eapol_set_int(EapPeerMachine* sm, EapolIntVar variable, unsigned value) {
    sm->eapolCallbacks->set_int(sm->eapolContext, variable, value);
}

// A status report to the owner ("CTRL-EVENT-EAP-STATUS").
void eappeer_status(EapPeerMachine* sm, const char* status, const char* parameter);

// Frees the key and the Session-Id (wiped).
void eappeer_free_key(EapPeerMachine* sm);

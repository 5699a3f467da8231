// The EAPOL supplicant (IEEE 802.1X supplicant state machines) as the supplicant core sees
// it. Only the calls the core makes so far are declared; the machine itself comes with the
// security protocols.
#pragma once

struct EapolSuppMachine;

// A control-interface monitor attached: pending identity and password requests are
// announced again. nullptr does nothing. Does nothing until the machine exists.
void eapolsupp_on_monitor_attach(EapolSuppMachine* machine);

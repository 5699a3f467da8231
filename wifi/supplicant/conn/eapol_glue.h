// The interface's glue to its security machines: the hook records of the WPA key machine and
// of the EAPOL supplicant, and the receive path of EAPOL frames from the packet socket.
#pragma once

#include <cstddef>
#include <cstdint>

struct SuppIface;
struct WpaKeyMachineHooks;

// A new hook record of the interface for its WPA key machine (the machine owns it), or
// nullptr when out of memory.
WpaKeyMachineHooks* supp_wpa_hooks_new(SuppIface* iface);

// Creates the interface's EAPOL supplicant: 0, or -1.
int supp_eapol_init(SuppIface* iface);

// An EAPOL frame from the interface's packet socket (context: the interface), and one from
// the bridge's.
void supp_rx_eapol(void* iface, const uint8_t* source, const uint8_t* frame, size_t length);
void supp_rx_eapol_bridge(void* iface, const uint8_t* source, const uint8_t* frame, size_t length);

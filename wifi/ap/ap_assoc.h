// Access-point mode as the association code calls it: entering the role for a network of
// mode AP, Wi-Fi Direct GO or group formation, and the station events and EAPOL frames
// that reach an interface while it runs the role.
//
// Until access-point mode lands, the role cannot be entered and nothing reaches it.
#pragma once

#include <cstddef>
#include <cstdint>

struct NetworkBlock;
struct SuppIface;

// Starts the access-point role on the interface for the network: 0, or negative.
int apmode_start(SuppIface* iface, NetworkBlock* network);

// An EAPOL frame for the authenticator while the role runs.
void apmode_rx_eapol(SuppIface* iface, const uint8_t* source, const uint8_t* frame,
                     size_t length);

// A station associated (its Association Request elements), or left.
void apevent_sta_assoc(SuppIface* iface, const uint8_t* station, const uint8_t* ies,
                       size_t ie_length, int reassoc);
void apevent_sta_disassoc(SuppIface* iface, const uint8_t* station);

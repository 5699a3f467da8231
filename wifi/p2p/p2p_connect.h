// Wi-Fi Direct connection set-up as the control commands drive it: GO Negotiation or joining a
// group, Provision Discovery (also P2PS provisioning), and cancelling, rejecting and
// unauthorizing peers.
//
// Until the Wi-Fi Direct engine is built these answer with their failure.
#pragma once

#include "wifi/p2p/p2p_requests.h"
#include "wifi/p2p/p2ps_provision.h"

#include <cstdint>

struct SuppIface;

// What a Provision Discovery is for.
enum class P2pProvDiscUse : int { GoNegotiation = 0, Join = 1, Auto = 2, P2ps = 3 };

// Connects to the peer. The PIN the engine made (display without a PIN), 0, -2 when the
// wanted channel is not available now, -3 when it is not supported, or another negative value.
int p2psup_connect(SuppIface* iface, const P2pConnectRequest& request);

// Sends a Provision Discovery Request to the peer with the config method text ("display",
// "keypad", "pbc" or "pushbutton"; nullptr for P2PS), for the given use, with the P2PS
// provisioning record for use P2ps (taken over, also on failure). 0, or -1.
int p2psup_prov_disc(SuppIface* iface, const uint8_t peer[6], const char* method,
                     P2pProvDiscUse use, P2psProvisionPtr p2ps);

// Cancels a group formation. 0, or -1 when nothing was in progress.
int p2psup_cancel_formation(SuppIface* iface);

// Rejects the peer. The engine's result, -1 when Wi-Fi Direct is off.
int p2psup_reject(SuppIface* iface, const uint8_t peer[6]);

// Withdraws the authorization of the peer whose address the text gives. The engine's result,
// -1 for a bad address or when Wi-Fi Direct is off.
int p2psup_unauthorize(SuppIface* iface, const char* address);

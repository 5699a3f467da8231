// IPv4 link-local addresses (169.254.0.0/16): the candidates derived from the MAC address,
// and the claiming state that the claiming task ("ZConf") and the ARP handler share.
#pragma once

#include <cstdint>

// True when the address (network order) begins 169.254.
bool ip_is_link_local(uint32_t address);

// The next candidate 169.254.x.y for the MAC address, in network order; each call continues
// from the previous candidate. x is never 0 or 255 (the reserved first and last 256
// addresses of the range).
void link_local_from_mac(const uint8_t mac[6], uint32_t* address);

// Forgets the previous candidate, so the next one is the first again.
void link_local_reset();

// The claiming state.
enum ZeroconfState : int {
    ZEROCONF_PROBING = -1, // a candidate is being probed
    ZEROCONF_CLAIMED = 0,  // the address is held and the ARP handler defends it
    ZEROCONF_PICK = 1,     // a conflict after the claim: a new address must be found
};
int zeroconf_state();
void zeroconf_state_set(int state);

// Puts the next candidate for the own MAC address into *address and sets the state to
// probing.
void zeroconf_pick_address(uint32_t* address);

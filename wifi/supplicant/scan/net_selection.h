// Network selection as the rest of the supplicant core asks for it: connecting from recent
// scan results, and the timeout that re-enables temporarily disabled networks.
//
// Until selection lands, there are never recent results.
#pragma once

struct SuppIface;

// Runs network selection on scan results at most 5 seconds old: 1 when a connection starts,
// 0 when none does, -1 without fresh results.
int supp_connect_from_recent_scan(SuppIface* iface);

// The timeout that lifts temporary disables that have run out (first context: the
// interface).
void supp_network_reenabled_handler(void* iface, void* unused);

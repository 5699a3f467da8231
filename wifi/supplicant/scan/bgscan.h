// The background scan as the rest of the supplicant core asks for it.
//
// Until it lands, none runs.
#pragma once

struct NetworkBlock;
struct SuppIface;

// Starts the background scan of the network with its text ("simple:30:-65:300"): 0, or -1.
int bgscan_init(SuppIface* iface, NetworkBlock* network, const char* text);

// Stops the background scan of the interface; nothing when none runs.
void bgscan_deinit(SuppIface* iface);

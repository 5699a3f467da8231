// The GAS query client of an interface, as the rest of the supplicant core asks for it.
//
// Until it lands, the client is an empty record: no query is ever started.
#pragma once

struct GasQueryClient;
struct SuppIface;

// A new client for the interface, or nullptr when out of memory.
GasQueryClient* gas_query_init(SuppIface* iface);

// Ends its queries and frees it; nullptr is fine.
void gas_query_deinit(GasQueryClient* gas);

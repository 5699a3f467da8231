// The GAS query client of an interface, as the rest of the supplicant core asks for it.
//
// Until it lands, the client is an empty record: no query is ever started.
#pragma once

#include <cstddef>
#include <cstdint>

struct GasQueryClient;
struct SuppIface;

// A new client for the interface, or nullptr when out of memory.
GasQueryClient* gas_query_init(SuppIface* iface);

// Ends its queries and frees it; nullptr is fine.
void gas_query_deinit(GasQueryClient* gas);

// A received Public Action frame (category 4, or 9 protected; body after the category byte):
// 0 when the GAS client took it, -1 when it is not one of its exchanges.
int gas_client_rx(GasQueryClient* gas, const uint8_t* destination, const uint8_t* source,
                  const uint8_t* bssid, uint8_t category, const uint8_t* body, size_t length,
                  int freq);

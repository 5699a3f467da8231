// The keys of an interface in its driver, as the rest of the supplicant core asks for them.
//
// Until the security suites land, no key is ever installed, so there is nothing to clear.
#pragma once

#include <cstdint>

struct SuppIface;

// Removes every key from the driver (the pairwise key of the peer address when one is given).
void supp_clear_keys(SuppIface* iface, const uint8_t* address);

// The registry of EAP methods as the supplicant core sees it: registering the peer (and
// access-point server) methods at the start of a run, finding a method by name or by vendor
// and type, listing the names, and freeing the registry at the end.
//
// No method is registered until the EAP work lands: the registration succeeds with an empty
// registry, and every lookup by name finds none.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int EAP_VENDOR_IETF = 0;
constexpr uint32_t EAP_TYPE_NONE = 0;
constexpr uint32_t EAP_TYPE_LEAP = 17;
constexpr uint32_t EAP_TYPE_EXPANDED = 254;

// Registers every EAP peer and server method: 0 when all were registered; any other value
// makes the supplicant start fail.
int eap_peer_methods_register();

// The EAP type of the registered peer method with exactly that name, and its vendor; 0 (no
// type) and vendor 0 when no method has the name.
uint32_t eapmeth_type_by_name(const char* name, int* vendor);

// The name of a registered peer method: "expanded" for vendor 0 and type 254; nullptr when
// no method has that vendor and type.
const char* eapmeth_name_of(int vendor, uint32_t type);

// The names of the registered peer methods, one blank between them; the characters written.
// The buffer is always terminated (size > 0).
size_t eapmeth_list_names(char* buffer, size_t size);

// Frees the registered peer methods, and the EAP server's methods.
void eapmeth_unregister_all();
void eapsrv_methods_free_all();

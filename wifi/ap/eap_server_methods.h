// The EAP server's method registry as the supplicant's start and end and the access point use
// it: the Identity and WSC server methods are registered beside the peer methods, freed with
// them, and looked up by name.
//
// The registry is process-wide: registration happens once per process, a second run of the
// supplicant's start finds the methods there and changes nothing.
#pragma once

#include <cstdint>

// Registers the server's Identity method (vendor 0, type 1): 0 (also when it is already
// registered) or a negative failure.
int eapsrv_identity_register();

// Registers the server's WSC method (vendor 0x372A, type 1): 0 or a negative failure.
int eapsrv_wsc_register();

// Frees every registered server method.
void eapsrv_methods_free_all();

// The type of the method registered under the name, with its vendor; 0 with vendor 0 when no
// such method is registered.
uint32_t eapsrv_method_type_by_name(const char* name, int* vendor);

// "expanded" for vendor 0 type 254, the registered method's name, else "unknown".
const char* eapsrv_method_name(int vendor, uint32_t type);

// The EAP server's method registry as the supplicant's start and end use it: the Identity and
// WSC server methods are registered beside the peer methods, and freed with them. Until the
// access-point work lands nothing is registered.
#pragma once

// Registers the server's Identity method (vendor 0, type 1): 0 or a negative failure.
int eapsrv_identity_register();

// Registers the server's WSC method (vendor 0x372A, type 1): 0 or a negative failure.
int eapsrv_wsc_register();

// Frees every registered server method.
void eapsrv_methods_free_all();

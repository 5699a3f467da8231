// Host records of the configurable servers: resolving a record's name into its addresses.
#pragma once

#include "core/param_block.h"

// Fills the record's addresses from its name: an IPv6 literal sets the IPv6 flag and
// address, any other name its IPv4 address (0 when it does not resolve).
void host_resolve(HostAddr* record);

// What the mDNS/DNS-SD responder shows on the Bonjour status page.
#pragma once

#include <cstddef>

// The Bonjour names of the printer ports, or "not active", as an HTML table for type 2,
// bounded by size; returns the length written. Until the responder exists it writes
// nothing.
int bonjour_status_section(char* buffer, size_t size, int type);

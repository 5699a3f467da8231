// Reading the device's own MIB objects for pages (printer values among them).
#pragma once

#include <cstddef>
#include <cstdint>

// The integer value of the object whose OID (BER content bytes) is given, for the printer
// port index port (0-7): 1 with the value in *out, 0 when the get fails.
int page_mib_get_int(int port, const uint8_t* oid, int oid_length, int32_t* out);

// The octets of the object: 1 with at most *size bytes copied into buffer and *size set to
// the count copied, 0 when the get fails.
int page_mib_get_octets(int port, const uint8_t* oid, int oid_length, uint8_t* buffer,
                        size_t* size);

// The TLS library under the wireless code (OpenSSL), as the supplicant's settings report it.
#pragma once

#include <cstddef>

// Writes the TLS library's version text ("OpenSSL 3.0.11 19 Sep 2023"): the snprintf result
// (the length of the whole text, also when it was cut).
int tlslib_version_text(char* buffer, size_t size);

// The hash of the keyword tables that are looked up without regard to letter case (the IPP
// attribute names and keywords; the web interface's header names).
#pragma once

#include <cstdint>

// The sum of the lower-cased byte values of a NUL-terminated text (bytes taken as
// unsigned, lower-casing by the C locale), never negative; the text's length is given back
// through length when it is not nullptr. nullptr hashes as the empty text.
int32_t hash_nocase(const char* text, int* length);

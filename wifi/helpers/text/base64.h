// Base64 in the standard alphabet, as the supplicant writes and reads it.
#pragma once

#include <cstddef>
#include <cstdint>

// Base64 with '=' fill, a line feed after every 72 output characters and after the last
// line unless it is empty (empty input gives an empty text). A new NUL-terminated heap text
// (free with free()) and its length without the NUL; nullptr when out of memory or when the
// size would wrap around.
char* b64_encode(const uint8_t* bytes, size_t n, size_t* length);

// Skips characters outside the alphabet ('=' counts as a character of value 0). nullptr when
// the count of characters is 0 or not a multiple of 4. Stops after the first group holding
// '=': one keeps 2 bytes of that group, two keep 1, more give nullptr. A new heap block (free
// with free()) and its length.
uint8_t* b64_decode(const char* text, size_t text_length, size_t* length);

// Texts of 16-bit characters (UCS-2): the form in which the ThinPrint printer list and the
// SNMP agent hand names to Windows peers, converted from and to the device's UTF-8 texts.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t UCS2_REPLACEMENT = 0xFFFD;

// Converts a 0-terminated 16-bit text (at most UCS2_TO_UTF8_UNITS units are looked at) to
// UTF-8, 1 to 3 bytes per unit, with a terminating NUL, never writing past buffer[size).
// When the text does not fit, its middle is left out and "+++" stands for it: with L the
// unit count plus 1, units 0 to h - d - 1 and from h + d on, h = L / 2 and
// d = (L - size + 4) / 2; units of 2 or 3 bytes take away further ones until it fits.
// Returns the length of the text written plus 1 (the terminator), or 0 when size is
// below 6.
constexpr size_t UCS2_TO_UTF8_UNITS = 256;
size_t ucs2_to_utf8(const uint16_t* text, char* buffer, size_t size);

// Converts a NUL-terminated UTF-8 text (1- to 3-byte sequences) to 16-bit units, at most
// capacity - 1 of them, and a terminating 0 unit. A 4-byte sequence, and every malformed,
// overlong or surrogate sequence, becomes one UCS2_REPLACEMENT. Returns the units written
// without the terminator; 0 (and nothing written) when capacity is 0.
size_t utf8_to_ucs2(const char* text, uint16_t* units, size_t capacity);

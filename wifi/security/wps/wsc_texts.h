// The small texts and numbers of WPS that the supplicant's settings and commands share with the
// WPS exchanges: UUIDs, primary device types and PINs.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t WSC_UUID_LEN = 16;
constexpr size_t WSC_DEV_TYPE_LEN = 8;
constexpr size_t WSC_UUID_TEXT_SIZE = 37;    // 36 characters and the terminator
constexpr size_t WSC_DEV_TYPE_TEXT_SIZE = 21; // always enough for "%u-%08X-%u"

// Reads a UUID written as 8-4-4-4-12 hex digits with hyphens into 16 bytes: 0, or -1 (out
// untouched) when a hyphen or a hex pair is missing.
int uuid_from_text(const char* text, uint8_t out[WSC_UUID_LEN]);

// Writes the lower-case 8-4-4-4-12 text: 0, or -1 when the buffer is too small.
int uuid_to_text(const uint8_t uuid[WSC_UUID_LEN], char* buffer, size_t size);

// 1 when all 16 bytes are zero.
int uuid_is_zero(const uint8_t uuid[WSC_UUID_LEN]);

// The name-based (version 5) UUID of a MAC address in the WPS namespace: 0, or -1 when the
// hash fails.
int uuid_from_mac(const uint8_t mac[6], uint8_t out[WSC_UUID_LEN]);

// Reads a primary device type: a decimal category, "-", 8 hex digits (OUI and sub-category
// OUI part), "-", a decimal subcategory, into 8 bytes (big-endian). 0, or -1 when a hyphen
// is missing or the hex part is malformed; the decimal parts are read as far as they go.
int wsc_devtype_from_text(const char* text, uint8_t out[WSC_DEV_TYPE_LEN]);

// Writes "%u-%08X-%u": the buffer, or nullptr when it does not fit.
char* wsc_devtype_to_text(const uint8_t type[WSC_DEV_TYPE_LEN], char* buffer, size_t size);

// The WPS checksum digit of a 7-digit PIN value.
unsigned wsc_pin_checksum(unsigned long seven_digits);

// 1 when the last digit of the 8-digit PIN value is the checksum of the first seven, else 0.
int wsc_pin_checksum_ok(unsigned long pin);

// A random 8-digit PIN whose last digit is its checksum, from the entropy pool: 0, or -1
// when no random bytes come (out untouched).
int wsc_pin_generate(unsigned* out);

// 1 when the text is exactly 4 or 8 decimal digits, else 0.
int wsc_pin_text_valid(const char* text);

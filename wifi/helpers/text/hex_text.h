// Hex digits, hex strings and MAC addresses in the text forms the supplicant reads and
// writes, and the small byte-counter and NTP-time helpers beside them.
#pragma once

#include "core/text_codecs.h" // hex_digit: '0'-'9', 'a'-'f', 'A'-'F' give 0-15, else -1

#include <cstddef>
#include <cstdint>

// Two hex digits, high first: 0..255, or -1 when either is not a hex digit.
int hex_byte_parse(const char* text);

// 2n hex digits into n bytes: 0, or -1 at the first pair that is not hex (the bytes before
// it are written). The text must hold 2n characters or end early in a non-hex one.
int hex_parse_bytes(const char* text, uint8_t* out, size_t n);

// The bytes as lower-case "%02x" pairs; stops before a pair that no longer fits with its
// terminator; the last byte of the buffer is always NUL (size > 0). Returns the characters
// written.
size_t hex_to_text(char* out, size_t size, const uint8_t* bytes, size_t n);

// printf pieces for a MAC address: printf("addr=" MAC_FMT, MAC_ARGS(address)).
#define MAC_FMT "%02x:%02x:%02x:%02x:%02x:%02x"
#define MAC_ARGS(a) (a)[0], (a)[1], (a)[2], (a)[3], (a)[4], (a)[5]

// True for the all-zero address 00:00:00:00:00:00 (no address).
inline bool mac_is_zero(const uint8_t* address) {
    for (int i = 0; i < 6; ++i)
        if (address[i]) return false;
    return true;
}

// Exactly six hex pairs with ':' between them; anything may follow. 0 or -1.
int mac_addr_parse(const char* text, uint8_t* address);

// An address as mac_addr_parse. When the text ends or white space follows, the mask is
// ff:ff:ff:ff:ff:ff; when '/' follows and masks are allowed, the address after it is the
// mask; anything else is -1. 0 or -1.
enum class MaskAllowed { No, Yes };
int mac_addr_mask_parse(const char* text, uint8_t* address, uint8_t* mask, MaskAllowed allowed);

// Six hex pairs, each preceded by any number of ':', '.' or '-'. The characters consumed up
// to the end of the sixth pair, or -1.
int mac_addr_parse_relaxed(const char* text, uint8_t* address);

// "xx:xx:xx:xx:xx:xx" for an all-ones mask, else "address/mask". The length, or -1 when
// the text does not fit.
int mac_mask_to_text(char* out, size_t size, const uint8_t* address, const uint8_t* mask);

// A random unicast, locally administered address: 0, or -1 when the random device fails.
int mac_addr_random(uint8_t* address);

// The same, keeping the first three bytes (apart from the unicast and local bits).
int mac_addr_random_keep_oui(uint8_t* address);

// Adds 1 to an n-byte big-endian counter.
void bytes_increment_be(uint8_t* bytes, size_t n);

// The wall clock as a big-endian NTP timestamp: seconds since 1900, then the fraction.
void ntp_timestamp_now(uint8_t* out);

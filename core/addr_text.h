// Text forms of IPv4 and MAC addresses.
#pragma once

#include <cstddef>
#include <cstdint>

enum class Ip4Padding { None, ZeroPadded };

// Writes "%d.%d.%d.%d" (or "%03d.%03d.%03d.%03d" when zero-padded) into a buffer of at
// least 16 bytes; returns the length.
int ip4_format(const uint8_t address[4], char* buffer, Ip4Padding padding = Ip4Padding::None);

// The same into one of four rotating static buffers: a result stays valid for four calls.
const char* ipv4_text(const uint8_t address[4], Ip4Padding padding = Ip4Padding::None);

// "%02x:%02x:%02x:%02x:%02x:%02x" into one of four rotating static buffers.
const char* mac_text(const uint8_t mac[6]);

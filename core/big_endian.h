// Numbers in network byte order (most significant byte first) in a byte buffer, as the
// protocols' headers hold them.
#pragma once

#include <cstdint>
#include <cstring>

inline uint16_t get16(const uint8_t* at) {
    return uint16_t(at[0] << 8 | at[1]);
}

inline uint32_t get32(const uint8_t* at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

inline void put16(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value >> 8);
    at[1] = uint8_t(value);
}

inline void put32(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

// An IPv4 address as the buffer holds it, left in network order (as the settings keep
// addresses).
inline uint32_t get_address(const uint8_t* at) {
    uint32_t address;
    memcpy(&address, at, 4);
    return address;
}

// Small readers and writers of IEEE 802.11 frame fields (little-endian numbers, group
// addresses) shared by the access point's frame code.
#pragma once

#include <cstdint>

inline uint16_t ap_le16(const uint8_t* pos) {
    return uint16_t(pos[0] | (pos[1] << 8));
}

inline uint32_t ap_le32(const uint8_t* pos) {
    return uint32_t(pos[0]) | (uint32_t(pos[1]) << 8) | (uint32_t(pos[2]) << 16) |
           (uint32_t(pos[3]) << 24);
}

inline void ap_put_le16(uint8_t* pos, uint16_t value) {
    pos[0] = uint8_t(value & 0xFF);
    pos[1] = uint8_t(value >> 8);
}

// The group bit of the first octet: a multicast or broadcast address.
inline bool ap_addr_is_group(const uint8_t* addr) {
    return addr[0] & 0x01;
}

inline bool ap_addr_is_broadcast(const uint8_t* addr) {
    for (int i = 0; i < 6; ++i)
        if (addr[i] != 0xFF) return false;
    return true;
}

// Byte order of Wi-Fi Direct fields: P2P attribute lengths and numbers are little-endian,
// the WPS values inside P2P attributes big-endian. One named helper each, for reading and
// for appending to a ByteBuffer that has room.
#pragma once

#include "wifi/helpers/byte_buffer.h"

#include <cstdint>

inline uint16_t p2p_get_le16(const uint8_t* bytes) {
    return uint16_t(bytes[0] | bytes[1] << 8);
}

inline uint32_t p2p_get_le32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

inline uint16_t p2p_get_be16(const uint8_t* bytes) {
    return uint16_t(bytes[0] << 8 | bytes[1]);
}

inline void p2p_put_u8(ByteBuffer* buffer, uint8_t value) {
    *bytebuf_put_space(buffer, 1) = value;
}

inline void p2p_put_le16(ByteBuffer* buffer, uint16_t value) {
    uint8_t* pos = bytebuf_put_space(buffer, 2);
    pos[0] = uint8_t(value);
    pos[1] = uint8_t(value >> 8);
}

inline void p2p_put_le32(ByteBuffer* buffer, uint32_t value) {
    uint8_t* pos = bytebuf_put_space(buffer, 4);
    for (int i = 0; i < 4; i++) pos[i] = uint8_t(value >> (8 * i));
}

inline void p2p_put_be16(ByteBuffer* buffer, uint16_t value) {
    uint8_t* pos = bytebuf_put_space(buffer, 2);
    pos[0] = uint8_t(value >> 8);
    pos[1] = uint8_t(value);
}

inline void p2p_put_be32(ByteBuffer* buffer, uint32_t value) {
    uint8_t* pos = bytebuf_put_space(buffer, 4);
    for (int i = 0; i < 4; i++) pos[i] = uint8_t(value >> (24 - 8 * i));
}

inline size_t p2p_buffer_room(const ByteBuffer* buffer) {
    return buffer->capacity - buffer->used;
}

// The Internet checksum: 16-bit one's-complement sums over byte ranges.
#pragma once

#include <cstdint>

// Adds the bytes as big-endian 16-bit words (an odd last byte padded with zero) to sum.
inline uint32_t inet_sum(const uint8_t* data, int length, uint32_t sum = 0) {
    int n = 0;
    for (; n + 1 < length; n += 2)
        sum += uint32_t(data[n] << 8 | data[n + 1]);
    if (n < length) sum += uint32_t(data[n] << 8);
    return sum;
}

// Folds the carries back into 16 bits.
inline uint16_t inet_fold(uint32_t sum) {
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(sum);
}

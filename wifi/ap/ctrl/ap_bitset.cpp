/*
 * Packs a fixed number of flags eight to a byte, so that callers can set, clear and test an index
 * or ask for the lowest free one. The struct and its byte array are two allocations, made and
 * freed together, and the size stored at creation bounds the indices.
 */
#include "wifi/ap/ctrl/ap_bitset.h"

#include "wifi/helpers/os_services.h"

#include <cstdlib>

BitField* bitset_new(size_t max_bits) {
    auto* set = static_cast<BitField*>(os_alloc_zeroed(sizeof(BitField)));
    if (!set) return nullptr;
    set->bits = static_cast<uint8_t*>(os_alloc_zeroed((max_bits + 7) / 8 + 1));
    if (!set->bits) {
        free(set);
        return nullptr;
    }
    set->max_bits = max_bits;
    return set;
}

void bitset_free(BitField* set) {
    if (!set) return;
    free(set->bits);
    free(set);
}

void bitset_set(BitField* set, size_t i) {
    if (i >= set->max_bits) return;
    set->bits[i / 8] |= uint8_t(1u << (i % 8));
}

void bitset_clear(BitField* set, size_t i) {
    if (i >= set->max_bits) return;
    set->bits[i / 8] &= uint8_t(~(1u << (i % 8)));
}

int bitset_is_set(const BitField* set, size_t i) {
    if (i >= set->max_bits) return 0;
    return (set->bits[i / 8] >> (i % 8)) & 1;
}

int bitset_first_zero(const BitField* set) {
    size_t bytes = (set->max_bits + 7) / 8;
    for (size_t i = 0; i < bytes; ++i) {
        if (set->bits[i] == 0xFF) continue;
        for (size_t bit = 0; bit < 8; ++bit) {
            if (set->bits[i] & (1u << bit)) continue;
            size_t index = i * 8 + bit;
            // With 10 bits all set, byte 1 holds 0x03, so its bit 2 gives index 10, which is
            // padding: -1.
            return index < set->max_bits ? int(index) : -1;
        }
    }
    return -1;
}

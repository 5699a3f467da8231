// A bit set of a fixed number of bits in a byte array (bit i in byte i / 8 at position
// i mod 8), for the access point's small allocators. Not the BitSet of flags of
// wifi/helpers/bit_set.h.
#pragma once

#include <cstddef>
#include <cstdint>

struct BitField {
    size_t max_bits;
    uint8_t* bits; // (max_bits + 7) / 8 bytes
};

// A set of that many clear bits, or nullptr when out of memory. Freed with bitset_free
// (nullptr is fine).
BitField* bitset_new(size_t max_bits);
void bitset_free(BitField* set);

// Sets or clears bit i; indices at or above the size are ignored.
void bitset_set(BitField* set, size_t i);
void bitset_clear(BitField* set, size_t i);

// 1 when bit i is set (0 for an index at or above the size).
int bitset_is_set(const BitField* set, size_t i);

// The index of the lowest clear bit of the first byte that is not all ones, when that index
// lies below the size; else -1.
int bitset_first_zero(const BitField* set);

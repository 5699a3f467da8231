// A set of bits of one enumeration. The wireless code has several bit vocabularies with the
// same names and different values (the driver's ciphers and key management, the security
// protocols' ciphers and AKMs); each gets its own enumeration, so that a set of one cannot be
// passed where the other is expected.
#pragma once

#include <type_traits>

template <typename Bit> class BitSet {
public:
    using Word = std::underlying_type_t<Bit>;

    constexpr BitSet() = default;
    constexpr BitSet(Bit bit) : m_bits(Word(bit)) {}

    // A set from its stored word (a value read from a record or a frame).
    static constexpr BitSet from_word(Word bits) {
        BitSet set;
        set.m_bits = bits;
        return set;
    }

    constexpr Word word() const { return m_bits; }
    constexpr bool has(Bit bit) const { return (m_bits & Word(bit)) != 0; }
    constexpr bool any(BitSet other) const { return (m_bits & other.m_bits) != 0; }
    constexpr bool empty() const { return m_bits == 0; }

    constexpr BitSet operator|(BitSet other) const { return from_word(m_bits | other.m_bits); }
    constexpr BitSet operator&(BitSet other) const { return from_word(m_bits & other.m_bits); }
    constexpr BitSet& operator|=(BitSet other) {
        m_bits |= other.m_bits;
        return *this;
    }
    constexpr BitSet& operator&=(BitSet other) {
        m_bits &= other.m_bits;
        return *this;
    }
    // The set without the other's bits.
    constexpr BitSet without(BitSet other) const { return from_word(m_bits & ~other.m_bits); }
    constexpr bool operator==(const BitSet&) const = default;

private:
    Word m_bits = 0;
};

// Two bits of an enumeration that opts in with `bit_set_enum(Bit)` make a set.
template <typename Bit>
requires requires(Bit bit) {
    bit_set_enum(bit);
}
constexpr BitSet<Bit> operator|(Bit a, Bit b) {
    return BitSet<Bit>(a) | BitSet<Bit>(b);
}

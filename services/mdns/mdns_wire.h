// Multicast DNS messages on the wire (RFC 1035, RFC 6762): names and records read strictly
// inside a received datagram, and names written with compression into a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr int MDNS_HEADER = 12;
constexpr int MDNS_LABEL_MAX = 63;
constexpr int MDNS_NAME_MAX = 255;    // a whole name on the wire, its terminator included
constexpr int MDNS_NAME_LABELS = 128; // what fits in MDNS_NAME_MAX bytes

constexpr uint16_t MDNS_FLAG_RESPONSE = 0x8000;
constexpr uint16_t MDNS_FLAG_AUTHORITATIVE = 0x0400;
constexpr uint16_t MDNS_FLAG_TRUNCATED = 0x0200;
constexpr uint16_t MDNS_CLASS_IN = 0x0001;
constexpr uint16_t MDNS_CACHE_FLUSH = 0x8000; // in the class of a unique record

// A name read from a message: its labels, pointing into the message.
struct MdnsName {
    int count = 0;
    const uint8_t* label[MDNS_NAME_LABELS];
    uint8_t length[MDNS_NAME_LABELS];

    std::string_view text(int n) const {
        return {reinterpret_cast<const char*>(label[n]), length[n]};
    }
};

// A cursor over a received message [start, end). Every read stays inside it; a read that
// would leave it, and every malformed name, fails and marks the cursor as failed.
class MdnsReader {
public:
    MdnsReader(const uint8_t* start, size_t length) : m_start(start), m_end(start + length), m_at(start) {}

    // The name at the cursor; the cursor moves behind it (behind its first compression
    // pointer). A pointer must lead backwards, to an earlier byte of the message; labels are
    // at most 63 bytes and the name at most 255; other label kinds are refused.
    bool name(MdnsName* out);
    bool u16(uint16_t* out);
    bool u32(uint32_t* out);
    bool skip(size_t count);
    // Moves the cursor to an offset inside the message.
    bool seek(size_t offset);

    size_t offset() const { return size_t(m_at - m_start); }
    size_t remaining() const { return size_t(m_end - m_at); }
    bool failed() const { return m_failed; }

private:
    bool fail() {
        m_failed = true;
        return false;
    }
    bool read_name(const uint8_t* at, MdnsName* out, const uint8_t** behind);

    const uint8_t* m_start;
    const uint8_t* m_end;
    const uint8_t* m_at;
    bool m_failed = false;
};

// True when the label equals text, letters A-Z compared without regard to case.
bool mdns_label_equal(std::string_view label, std::string_view text);

// Writes a message into [start, start + capacity): the header's place first, then names
// and values. A name is written as labels up to the longest suffix already written in the
// message, then a compression pointer to it (0xC000 | offset). Writes that do not fit
// fail and leave the writer failed.
class MdnsWriter {
public:
    MdnsWriter(uint8_t* start, size_t capacity);

    // A name of count labels (each 1-63 bytes).
    bool name(const std::string_view* labels, int count);
    bool u8(uint8_t value);
    bool u16(uint16_t value);
    bool u32(uint32_t value);
    bool bytes(const void* data, size_t count);
    // Overwrites two bytes written earlier (a data length, a header field).
    void put16(size_t offset, uint16_t value);

    size_t length() const { return m_length; }
    bool failed() const { return m_failed; }
    // Back to an earlier length, forgetting the names written behind it.
    void rewind(size_t length);

private:
    static constexpr int SUFFIXES = 160;
    bool suffix_at(size_t offset, const std::string_view* labels, int count) const;

    uint8_t* m_start;
    size_t m_capacity;
    size_t m_length = 0;
    bool m_failed = false;
    uint16_t m_suffixes[SUFFIXES]; // offsets where a written name (or its rest) begins
    int m_suffix_count = 0;
};

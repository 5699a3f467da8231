/*
 * Reads names and integers from a datagram, and builds messages in which a repeated name ending
 * becomes a pointer to its earlier copy. Reader and writer both keep a failure flag that makes
 * later reads and appends return false, so a caller can chain several and test the last one. The
 * reader never clears its flag; the writer does so in rewind(), which also cuts the message back.
 * Appends go through bytes(), where the space is checked.
 */
#include "services/mdns/mdns_wire.h"

#include <cstring>
#include <strings.h>

bool MdnsReader::read_name(const uint8_t* at, MdnsName* out, const uint8_t** behind) {
    out->count = 0;
    // Pointer targets are compared with this rather than with the pointer's own place, so a name
    // cannot jump back into the labels just read and repeat them.
    const uint8_t* segment = at; // where the labels being read began
    const uint8_t* after = nullptr;
    // Starts at one for the terminator: three labels of 63 bytes and one of 61 give 1 + 192 + 62 =
    // 255, which still passes.
    int total = 1;
    for (;;) {
        if (at >= m_end) return fail();
        uint8_t length = *at;
        if ((length & 0xC0) == 0xC0) {
            if (m_end - at < 2) return fail();
            // The low 14 bits are an offset from the message start: C0 0C leads to byte 12.
            const uint8_t* target = m_start + ((length & 0x3F) << 8 | at[1]);
            // Each pointer leads before the labels it ends: the walk can only shrink.
            if (target >= segment) return fail();
            // Set at the first pointer and then kept, because the record continues there wherever
            // the remaining labels lie.
            if (!after) after = at + 2;
            at = segment = target;
            continue;
        }
        if (length & 0xC0) return fail(); // no other label kinds
        if (length == 0) {
            if (!after) after = at + 1;
            break;
        }
        total += 1 + length;
        if (total > MDNS_NAME_MAX || out->count == MDNS_NAME_LABELS || m_end - at - 1 < length)
            return fail();
        out->label[out->count] = at + 1;
        out->length[out->count] = length;
        ++out->count;
        at += 1 + length;
    }
    *behind = after;
    return true;
}

bool MdnsReader::name(MdnsName* out) {
    if (m_failed) return false;
    const uint8_t* behind;
    if (!read_name(m_at, out, &behind)) return false;
    m_at = behind;
    return true;
}

// An offset equal to the message length is accepted and leaves nothing to read.
bool MdnsReader::seek(size_t offset) {
    if (m_failed || offset > size_t(m_end - m_start)) return fail();
    m_at = m_start + offset;
    return true;
}

bool MdnsReader::u16(uint16_t* out) {
    if (m_failed || remaining() < 2) return fail();
    *out = uint16_t(m_at[0] << 8 | m_at[1]);
    m_at += 2;
    return true;
}

bool MdnsReader::u32(uint32_t* out) {
    if (m_failed || remaining() < 4) return fail();
    *out = uint32_t(m_at[0]) << 24 | uint32_t(m_at[1]) << 16 | uint32_t(m_at[2]) << 8 | m_at[3];
    m_at += 4;
    return true;
}

bool MdnsReader::skip(size_t count) {
    if (m_failed || remaining() < count) return fail();
    m_at += count;
    return true;
}

bool mdns_label_equal(std::string_view label, std::string_view text) {
    return label.size() == text.size() && strncasecmp(label.data(), text.data(), label.size()) == 0;
}

MdnsWriter::MdnsWriter(uint8_t* start, size_t capacity) : m_start(start), m_capacity(capacity) {}

bool MdnsWriter::suffix_at(size_t offset, const std::string_view* labels, int count) const {
    // Our own names: well formed, pointers backwards.
    size_t at = offset;
    for (int n = 0; n < count; ++n) {
        while ((m_start[at] & 0xC0) == 0xC0)
            at = size_t((m_start[at] & 0x3F) << 8 | m_start[at + 1]);
        size_t length = m_start[at];
        if (length != labels[n].size() || memcmp(m_start + at + 1, labels[n].data(), length) != 0)
            return false;
        at += 1 + length;
    }
    while ((m_start[at] & 0xC0) == 0xC0)
        at = size_t((m_start[at] & 0x3F) << 8 | m_start[at + 1]);
    // Without this a longer name that merely begins with these labels would match too.
    return m_start[at] == 0;
}

// Tries the whole name first and then ever shorter endings, so the first match saves the most
// bytes.
bool MdnsWriter::name(const std::string_view* labels, int count) {
    for (int n = 0; n < count; ++n) {
        for (int s = 0; s < m_suffix_count; ++s) {
            if (suffix_at(m_suffixes[s], labels + n, count - n))
                return u16(uint16_t(0xC000 | m_suffixes[s]));
        }
        size_t length = labels[n].size();
        if (length == 0 || length > MDNS_LABEL_MAX) {
            m_failed = true;
            return false;
        }
        // A pointer holds 14 bits of offset. With the table full or the offset too large, the
        // label is still written but cannot be pointed to later.
        if (m_suffix_count < SUFFIXES && m_length < 0x3FFF)
            m_suffixes[m_suffix_count++] = uint16_t(m_length);
        if (!u8(uint8_t(length)) || !bytes(labels[n].data(), length)) return false;
    }
    return u8(0);
}

bool MdnsWriter::bytes(const void* data, size_t count) {
    // m_length never exceeds m_capacity, so the subtraction cannot wrap.
    if (m_failed || m_capacity - m_length < count) {
        m_failed = true;
        return false;
    }
    memcpy(m_start + m_length, data, count);
    m_length += count;
    return true;
}

bool MdnsWriter::u8(uint8_t value) {
    return bytes(&value, 1);
}

bool MdnsWriter::u16(uint16_t value) {
    uint8_t data[2] = {uint8_t(value >> 8), uint8_t(value)};
    return bytes(data, 2);
}

bool MdnsWriter::u32(uint32_t value) {
    uint8_t data[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                       uint8_t(value)};
    return bytes(data, 4);
}

void MdnsWriter::put16(size_t offset, uint16_t value) {
    if (offset + 2 > m_length) return;
    m_start[offset] = uint8_t(value >> 8);
    m_start[offset + 1] = uint8_t(value);
}

void MdnsWriter::rewind(size_t length) {
    if (length > m_length) return;
    m_length = length;
    m_failed = false;
    // Offsets at or behind the new end must go, since the next write replaces the bytes they point
    // to.
    while (m_suffix_count > 0 && m_suffixes[m_suffix_count - 1] >= length)
        --m_suffix_count;
}

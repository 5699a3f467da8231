/*
 * Builds and parses netlink messages in flat byte buffers. Writing appends headers and attributes
 * padded to 4 bytes, then goes back to fill in lengths: end_nest for a nested attribute, finish
 * for the whole message, which must come last. Reading walks a buffer by the lengths it declares,
 * checking each against the bytes left before using it. Parsed messages and attributes point into
 * the caller's buffer rather than copying it, so that buffer must outlive them.
 */
#include "board/simair/nl_wire.h"

#include <cstring>
#include <linux/genetlink.h>
#include <linux/netlink.h>

namespace air {

namespace {

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
constexpr size_t align4(size_t length) {
    return (length + 3) & ~size_t(3);
}

// Copies instead of casting the pointer, since the data may not be aligned for T. Missing or too
// short data reads as 0, and bytes beyond sizeof(T) are ignored.
template <typename T> T read_le(const uint8_t* data, size_t length) {
    T value{};
    if (data && length >= sizeof(T)) memcpy(&value, data, sizeof(T));
    return value;
}

} // namespace

NlWriter::NlWriter(uint16_t type, uint16_t flags, uint32_t seq, uint32_t port, uint8_t cmd)
    : NlWriter(type, flags, seq, port) {
    genlmsghdr header{};
    header.cmd = cmd;
    header.version = 1;
    put_raw(&header, sizeof(header));
}

// nlmsg_len stays 0 until finish() fills it in.
NlWriter::NlWriter(uint16_t type, uint16_t flags, uint32_t seq, uint32_t port) {
    nlmsghdr header{};
    header.nlmsg_type = type;
    header.nlmsg_flags = flags;
    header.nlmsg_seq = seq;
    header.nlmsg_pid = port;
    put_raw(&header, sizeof(header));
}

void NlWriter::pad() {
    m_bytes.resize(align4(m_bytes.size()), 0);
}

void NlWriter::put_raw(const void* data, size_t length) {
    // Grown, then copied into: g++ 12 at -O3 takes an insert behind a new vector's bytes for a
    // copy past them (-Warray-bounds).
    const size_t at = m_bytes.size();
    m_bytes.resize(at + length);
    if (length) memcpy(m_bytes.data() + at, data, length);
    pad();
}

// nla_len counts the header and the data but not the padding: a 6-byte address gets length 10 and
// takes up 12 bytes.
void NlWriter::put(uint16_t type, const void* data, size_t length) {
    nlattr header{};
    header.nla_len = uint16_t(NLA_HDRLEN + length);
    header.nla_type = type;
    const auto* raw = reinterpret_cast<const uint8_t*>(&header);
    m_bytes.insert(m_bytes.end(), raw, raw + sizeof(header));
    if (length) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), bytes, bytes + length);
    }
    pad();
}

// Returns an offset, not a pointer, because later puts may reallocate the buffer.
size_t NlWriter::begin_nest(uint16_t type) {
    size_t place = m_bytes.size();
    put(uint16_t(type | NLA_F_NESTED), nullptr, 0);
    return place;
}

// The nest's length covers its own header and everything written since: with one u32 inside, 4 + 8
// = 12. Inner nests must be closed before anything is added that belongs only to the outer one.
void NlWriter::end_nest(size_t place) {
    uint16_t length = uint16_t(m_bytes.size() - place);
    memcpy(m_bytes.data() + place, &length, 2);
}

// The length is the first field of nlmsghdr, hence offset 0. The returned reference is to the
// writer's own buffer and lasts no longer than the writer.
const Bytes& NlWriter::finish() {
    uint32_t length = uint32_t(m_bytes.size());
    memcpy(m_bytes.data(), &length, 4);
    return m_bytes;
}

uint16_t NlAttr::u16() const {
    return read_le<uint16_t>(data, length);
}

uint32_t NlAttr::u32() const {
    return read_le<uint32_t>(data, length);
}

uint64_t NlAttr::u64() const {
    return read_le<uint64_t>(data, length);
}

std::string NlAttr::string() const {
    if (!data) return {};
    size_t end = 0;
    while (end < length && data[end] != 0)
        ++end;
    return std::string(reinterpret_cast<const char*>(data), end);
}

// A null pointer gives an empty list that is still ok, which lets callers parse a nested attribute
// that was not sent.
NlAttrs::NlAttrs(const uint8_t* data, size_t length) {
    size_t offset = 0;
    while (data && length - offset >= NLA_HDRLEN) {
        nlattr header;
        memcpy(&header, data + offset, sizeof(header));
        if (header.nla_len < NLA_HDRLEN || header.nla_len > length - offset) {
            m_ok = false;
            break;
        }
        NlAttr attr;
        // Drops the nested and byte-order flag bits, so lookups match the plain type number.
        attr.type = uint16_t(header.nla_type & NLA_TYPE_MASK);
        attr.data = data + offset + NLA_HDRLEN;
        attr.length = header.nla_len - NLA_HDRLEN;
        m_list.push_back(attr);
        offset += align4(header.nla_len);
        // The last attribute may come without its padding, which carries offset past length.
        // Stopping here keeps the unsigned length - offset in the loop test from wrapping to a
        // huge value.
        if (offset > length) break;
    }
}

bool NlAttrs::has(uint16_t type) const {
    for (const NlAttr& attr : m_list)
        if (attr.type == type) return true;
    return false;
}

// When nothing matches, the default NlAttr comes back: present() is false and its numbers read as
// 0.
NlAttr NlAttrs::get(uint16_t type) const {
    NlAttr found;
    for (const NlAttr& attr : m_list)
        if (attr.type == type) found = attr;
    return found;
}

std::vector<NlMessage> nl_split(const uint8_t* data, size_t length) {
    std::vector<NlMessage> messages;
    size_t offset = 0;
    while (length - offset >= NLMSG_HDRLEN) {
        nlmsghdr header;
        memcpy(&header, data + offset, sizeof(header));
        if (header.nlmsg_len < NLMSG_HDRLEN || header.nlmsg_len > length - offset) break;
        NlMessage message;
        message.type = header.nlmsg_type;
        message.flags = header.nlmsg_flags;
        message.seq = header.nlmsg_seq;
        message.port = header.nlmsg_pid;
        message.raw = data + offset;
        message.raw_length = header.nlmsg_len;
        const size_t payload = header.nlmsg_len - NLMSG_HDRLEN;
        // Types below NLMSG_MIN_TYPE are netlink control messages without a generic-netlink
        // header, so their cmd stays 0 and their attribute list empty.
        if (header.nlmsg_type >= NLMSG_MIN_TYPE && payload >= GENL_HDRLEN) {
            const uint8_t* genl = data + offset + NLMSG_HDRLEN;
            message.cmd = genl[0];
            message.attrs = NlAttrs(genl + GENL_HDRLEN, payload - GENL_HDRLEN);
        }
        messages.push_back(message);
        offset += align4(header.nlmsg_len);
        if (offset > length) break;
    }
    return messages;
}

} // namespace air

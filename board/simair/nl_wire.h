// Netlink messages as simair's nl80211 kernel writes and reads them: a writer of netlink and
// generic-netlink messages with (nested) attributes, and a bounded reader of attribute lists.
// It is simair's own, as the kernel's code is the kernel's: it shares nothing with the
// driver it talks to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace air {

using Bytes = std::vector<uint8_t>;

// One netlink message being written.
class NlWriter {
public:
    // A generic-netlink message of the family with the command (version 1).
    NlWriter(uint16_t type, uint16_t flags, uint32_t seq, uint32_t port, uint8_t cmd);
    // A bare netlink message (NLMSG_DONE, NLMSG_ERROR): the header only.
    NlWriter(uint16_t type, uint16_t flags, uint32_t seq, uint32_t port);

    void put(uint16_t type, const void* data, size_t length);
    void put_flag(uint16_t type) { put(type, nullptr, 0); }
    void put_u8(uint16_t type, uint8_t value) { put(type, &value, 1); }
    void put_u16(uint16_t type, uint16_t value) { put(type, &value, 2); }
    void put_u32(uint16_t type, uint32_t value) { put(type, &value, 4); }
    void put_u64(uint16_t type, uint64_t value) { put(type, &value, 8); }
    void put_string(uint16_t type, const std::string& text) { put(type, text.c_str(), text.size() + 1); }
    void put_bytes(uint16_t type, const Bytes& bytes) { put(type, bytes.data(), bytes.size()); }

    // Opens a nested attribute; returns the place to close.
    size_t begin_nest(uint16_t type);
    void end_nest(size_t place);

    // Raw payload bytes (after the header, for NLMSG_ERROR and NLMSG_DONE).
    void put_raw(const void* data, size_t length);

    // The finished message (its length written into the header).
    const Bytes& finish();

private:
    void pad();
    Bytes m_bytes;
};

// An attribute in a received message.
struct NlAttr {
    uint16_t type = 0;
    const uint8_t* data = nullptr;
    size_t length = 0;

    bool present() const { return data != nullptr; }
    uint8_t u8() const { return length >= 1 ? data[0] : 0; }
    uint16_t u16() const;
    uint32_t u32() const;
    uint64_t u64() const;
    std::string string() const; // up to the first NUL
    Bytes bytes() const { return Bytes(data, data + length); }
};

// The attributes of a list, by type (the last one of a type wins), read within its bounds;
// malformed trailing bytes are ignored. `ok` is false when an attribute ran past the end.
class NlAttrs {
public:
    NlAttrs() = default;
    NlAttrs(const uint8_t* data, size_t length);
    explicit NlAttrs(const NlAttr& nested) : NlAttrs(nested.data, nested.length) {}

    bool has(uint16_t type) const;
    NlAttr get(uint16_t type) const;
    // Every attribute in order (for nested lists whose types are indexes).
    const std::vector<NlAttr>& all() const { return m_list; }
    bool ok() const { return m_ok; }

private:
    std::vector<NlAttr> m_list;
    bool m_ok = true;
};

// One received netlink message: its header fields and, for a generic-netlink message, its
// command and attributes.
struct NlMessage {
    uint16_t type = 0;
    uint16_t flags = 0;
    uint32_t seq = 0;
    uint32_t port = 0;
    uint8_t cmd = 0;
    NlAttrs attrs;
    const uint8_t* raw = nullptr; // the whole message
    size_t raw_length = 0;
};

// The messages of one datagram, each within its bounds; a truncated one ends the walk.
std::vector<NlMessage> nl_split(const uint8_t* data, size_t length);

} // namespace air

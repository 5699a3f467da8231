// Test support for the mDNS responder: DNS messages built by hand as a querier or another
// responder would send them, the responder's messages decoded into records, and a capture
// of what it sends.
#pragma once

#include "services/mdns/bonjour_state.h"
#include "services/mdns/mdns_wire.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace mdns_test {

using Labels = std::vector<std::string>;

// The service label is used as given, so the caller supplies its leading underscore. The instance
// name stays one label even when it holds spaces or dots.
inline Labels instance(const std::string& name, const std::string& service) {
    return {name, service, "_tcp", "local"};
}
inline Labels service_type(const std::string& service) {
    return {service, "_tcp", "local"};
}
inline Labels host(const std::string& name) {
    return {name, "local"};
}

// A message written without compression.
class Packet {
public:
    explicit Packet(uint16_t id = 0, uint16_t flags = 0) : m_id(id), m_flags(flags) {}

    Packet& question(const Labels& name, uint16_t type) {
        // The question goes into its section's buffer while its count rises with it, so calls for
        // different sections may come in any order.
        m_sections[0] += encode(name) + u16(type) + u16(MDNS_CLASS_IN);
        ++m_counts[0];
        return *this;
    }
    // A record of section 1 (answer), 2 (authority) or 3 (additional).
    Packet& record(int section, const Labels& name, uint16_t type, uint32_t ttl,
                  const std::string& data) {
        // Section must be 1 to 3: index 0 holds the questions, which have no TTL or data. The
        // length field has 16 bits, so data must stay below 65536 bytes.
        m_sections[section] += encode(name) + u16(type) + u16(MDNS_CLASS_IN) + u32(ttl) +
                               u16(uint16_t(data.size())) + data;
        ++m_counts[section];
        return *this;
    }
    std::string bytes() const {
        // The header is 12 bytes: id, flags and the four counts. One question and one answer give
        // the counts 1, 1, 0, 0, and the sections follow in that same order.
        std::string out = u16(m_id) + u16(m_flags);
        for (uint16_t count : m_counts)
            out += u16(count);
        for (const std::string& section : m_sections)
            out += section;
        return out;
    }

    // High byte first, as DNS wants it: 5353 is 0x14E9 and becomes the bytes 14 E9.
    static std::string u16(uint16_t value) { return {char(value >> 8), char(value)}; }
    static std::string u32(uint32_t value) { return u16(uint16_t(value >> 16)) + u16(uint16_t(value)); }
    // Each label follows its length byte and a zero byte ends the name: {"ab", "local"} becomes 2
    // a b 5 l o c a l 0. Labels must be 1 to 63 bytes long, since a zero length ends a name and
    // the two top bits mark a compression pointer.
    static std::string encode(const Labels& name) {
        std::string out;
        for (const std::string& label : name)
            out += char(label.size()) + label;
        return out + '\0';
    }
    static std::string srv(uint16_t port, const Labels& target, uint16_t priority = 0) {
        return u16(priority) + u16(0) + u16(port) + encode(target);
    }
    static std::string address(const char* dotted) {
        // inet_addr already returns network byte order, so the bytes are copied as they lie in
        // memory; u32() would swap them on a little-endian machine.
        uint32_t value = inet_addr(dotted);
        return std::string(reinterpret_cast<const char*>(&value), 4);
    }

private:
    uint16_t m_id;
    uint16_t m_flags;
    uint16_t m_counts[4] = {};
    std::string m_sections[4];
};

struct Record {
    int section; // 0 question, 1 answer, 2 authority, 3 additional
    std::string name;
    uint16_t type;
    // Kept unmasked, so the top bit that mDNS uses as a flag still shows in the value.
    uint16_t klass;
    uint32_t ttl;
    // PTR: the instance name; SRV: "port target"; TXT: the strings joined by "|"; A: dotted.
    std::string data;
};

struct Decoded {
    uint16_t id = 0;
    uint16_t flags = 0;
    std::vector<Record> records;
    // Set only once every record the header counts has been read. After a failure the records read
    // before it remain in the list.
    bool ok = false;

    std::vector<Record> of(int section) const {
        std::vector<Record> found;
        for (const Record& record : records)
            if (record.section == section) found.push_back(record);
        return found;
    }
    // Returns the first match, comparing the dotted name exactly, case included. The pointer leads
    // into records, so the Decoded must be kept in a variable while it is used.
    const Record* find(int section, uint16_t type, const std::string& name) const {
        for (const Record& record : records)
            if (record.section == section && record.type == type && record.name == name)
                return &record;
        return nullptr;
    }
};

// Dots inside a label are not escaped, so the labels "a.b" and "local" read the same as "a", "b"
// and "local".
inline std::string name_text(const MdnsName& name) {
    std::string text;
    for (int n = 0; n < name.count; ++n) {
        if (n) text += '.';
        text += name.text(n);
    }
    return text;
}

inline Decoded decode(const uint8_t* data, size_t length) {
    Decoded out;
    MdnsReader in(data, length);
    uint16_t counts[4];
    if (!in.u16(&out.id) || !in.u16(&out.flags)) return out;
    for (uint16_t& count : counts)
        in.u16(&count);
    for (int section = 0; section < 4; ++section) {
        for (int n = 0; n < counts[section]; ++n) {
            Record record{section, {}, 0, 0, 0, {}};
            MdnsName name;
            if (!in.name(&name) || !in.u16(&record.type) || !in.u16(&record.klass)) return out;
            record.name = name_text(name);
            // Questions end after the class; their TTL stays 0 and their data empty.
            if (section > 0) {
                uint16_t data_length;
                if (!in.u32(&record.ttl) || !in.u16(&data_length)) return out;
                size_t start = in.offset();
                // The inner reader starts from the whole message, because compression pointers
                // count from its first byte, and ends where this record's data ends. Data of 6
                // bytes at offset 40 gives it a limit of 46.
                MdnsReader inner(data, start + data_length);
                inner.seek(start);
                if (record.type == bonjour::TYPE_PTR) {
                    MdnsName target;
                    inner.name(&target);
                    record.data = name_text(target);
                } else if (record.type == bonjour::TYPE_SRV) {
                    uint16_t priority, weight, port;
                    MdnsName target;
                    inner.u16(&priority);
                    inner.u16(&weight);
                    inner.u16(&port);
                    inner.name(&target);
                    record.data = std::to_string(port) + " " + name_text(target);
                } else if (record.type == bonjour::TYPE_TXT) {
                    const uint8_t* at = data + start;
                    const uint8_t* end = at + data_length;
                    std::string joined;
                    for (bool first = true; at < end; first = false) {
                        size_t size = *at;
                        ++at;
                        // A length byte that points past the record's end is cut to what is left:
                        // 9 with 4 bytes remaining takes 4. The bytes 3 a=1 3 b=2 give "a=1|b=2".
                        size = std::min(size, size_t(end - at));
                        joined += (first ? "" : "|") +
                                  std::string(reinterpret_cast<const char*>(at), size);
                        at += size;
                    }
                    record.data = joined;
                } else if (record.type == bonjour::TYPE_A && data_length == 4) {
                    in_addr address;
                    memcpy(&address, data + start, 4);
                    // inet_ntoa reuses one static buffer, so the text is copied into the record at
                    // once.
                    record.data = inet_ntoa(address);
                }
                // The outer reader still stands at the start of the data and skips its full
                // length, however much the inner one consumed. Types without a branch above
                // therefore pass with empty data.
                if (inner.failed() || !in.skip(data_length)) return out;
            }
            out.records.push_back(record);
        }
    }
    out.ok = true;
    return out;
}

// What the responder sent, message by message.
struct Sent {
    bonjour::Destination to;
    std::string bytes;
    Decoded decoded() const {
        return decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
};

inline std::vector<Sent>& sent() {
    // One list for the whole test program, so it outlives each test and has to be cleared between
    // them.
    static std::vector<Sent> messages;
    return messages;
}

// Stands in for the transmit function. It copies the bytes of each message, so entries do not
// depend on the responder's buffers, and returns count to report them all as sent.
inline int capture(const bonjour::Destination& to, const bonjour::Message* messages, int count) {
    for (int n = 0; n < count; ++n)
        sent().push_back({to, std::string(reinterpret_cast<const char*>(messages[n].data),
                                          messages[n].length)});
    return count;
}

} // namespace mdns_test

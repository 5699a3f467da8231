// Test support: SNMPv1 messages built and read by a small BER writer and reader of the
// tests' own, independent of the agent's codec, so the tests check the agent against BER
// as a manager writes it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace snmp_test {

using Bytes = std::string;

// Picks the shortest BER length form: 5 bytes of content give the length byte 05, 200 give 81 C8
// and 300 give 82 01 2C. Two length bytes are the longest form written, so content must stay below
// 65536 bytes.
inline Bytes tlv(uint8_t tag, const Bytes& content) {
    Bytes out(1, char(tag));
    size_t length = content.size();
    if (length < 0x80) {
        out += char(length);
    } else if (length < 0x100) {
        out += char(0x81);
        out += char(length);
    } else {
        out += char(0x82);
        out += char(length >> 8);
        out += char(length & 0xFF);
    }
    return out + content;
}

// Two's complement, shortest form; unsigned types get a leading 00 when the top bit is set.
inline Bytes integer(int64_t value, uint8_t tag = 0x02) {
    Bytes content;
    int64_t v = value;
    for (;;) {
        content.insert(content.begin(), char(v & 0xFF));
        int64_t rest = v >> 8;
        bool sign = content.front() & 0x80;
        // Stops once the rest is pure sign extension and the front byte already shows that sign.
        // 128 first gives 80, which would read as negative, so a 00 goes in front; -129 gives 7F,
        // then FF, hence FF 7F.
        if ((rest == 0 && !sign) || (rest == -1 && sign)) break;
        v = rest;
    }
    return tlv(tag, content);
}

inline Bytes octets(const std::string& text, uint8_t tag = 0x04) {
    return tlv(tag, text);
}
inline Bytes null() {
    return Bytes("\x05\x00", 2);
}

// Base 128, most significant group first, with the top bit set on every byte but the last: 4417 is
// 34 * 128 + 65 and becomes A2 41. Zero still gives one byte, because the low group is written
// before the loop.
inline Bytes subid(uint64_t value) {
    Bytes out(1, char(value & 0x7F));
    for (value >>= 7; value; value >>= 7)
        out.insert(out.begin(), char(0x80 | (value & 0x7F)));
    return out;
}

// The BER content of a dotted OID ("1.3.6.1.2.1.1.5.0").
inline Bytes oid_content(const std::string& dotted) {
    std::vector<uint64_t> arcs;
    size_t start = dotted[0] == '.' ? 1 : 0;
    while (start < dotted.size()) {
        size_t dot = dotted.find('.', start);
        if (dot == std::string::npos) dot = dotted.size();
        arcs.push_back(std::stoull(dotted.substr(start, dot - start)));
        start = dot + 1;
    }
    // BER packs the first two arcs into one sub-identifier, so 1.3 becomes 43. at() throws for
    // fewer than two arcs, so a mistyped name fails the test instead of being encoded.
    Bytes out = subid(arcs.at(0) * 40 + arcs.at(1));
    for (size_t i = 2; i < arcs.size(); ++i)
        out += subid(arcs[i]);
    return out;
}

inline Bytes oid(const std::string& dotted) {
    return tlv(0x06, oid_content(dotted));
}

inline std::string oid_text(const Bytes& content) {
    std::vector<uint64_t> arcs;
    uint64_t value = 0;
    for (unsigned char byte : content) {
        value = (value << 7) | (byte & 0x7F);
        if (byte & 0x80) continue;
        if (arcs.empty()) {
            // Undoes the packing: under arcs 0 and 1 the second arc stays below 40, so a value of
            // 80 or more belongs to arc 2. 43 gives 1.3 and 1079 gives 2.999.
            uint64_t first = value < 80 ? value / 40 : 2;
            arcs.push_back(first);
            arcs.push_back(value - first * 40);
        } else {
            arcs.push_back(value);
        }
        value = 0;
    }
    std::string text;
    for (uint64_t arc : arcs) {
        if (!text.empty()) text += '.';
        text += std::to_string(arc);
    }
    return text;
}

inline Bytes varbind(const std::string& name, const Bytes& value = null()) {
    return tlv(0x30, oid(name) + value);
}

inline Bytes message(const std::string& community, uint8_t pdu, const std::vector<Bytes>& varbinds,
                     int32_t request_id = 77, int version = 0) {
    Bytes list;
    for (const Bytes& one : varbinds)
        list += one;
    // After the request id come error-status and error-index, both 0 in a request; parse() reads
    // the same three integers back in this order.
    Bytes body = integer(request_id) + integer(0) + integer(0) + tlv(0x30, list);
    return tlv(0x30, integer(version) + octets(community) + tlv(pdu, body));
}

inline Bytes get(const std::string& community, const std::vector<std::string>& names,
                 uint8_t pdu = 0xA0) {
    std::vector<Bytes> varbinds;
    for (const std::string& name : names)
        varbinds.push_back(varbind(name));
    return message(community, pdu, varbinds);
}

// A value as the tests compare it.
struct Value {
    uint8_t tag = 0;
    Bytes bytes;        // content
    int64_t number = 0; // for the integer types: signed for INTEGER, unsigned otherwise
};

// The defaults of -1 stand apart from real answers, since 0 is both the version number of SNMPv1
// and the status noError.
struct Response {
    int64_t version = -1;
    std::string community;
    uint8_t pdu = 0;
    int64_t request_id = 0;
    int64_t error_status = -1;
    int64_t error_index = -1;
    std::vector<std::pair<std::string, Value>> varbinds;
};

class Reader {
public:
    explicit Reader(const Bytes& data) : m_data(data) {}
    bool done() const { return m_position >= m_data.size(); }
    Value next() {
        Value value;
        value.tag = byte();
        size_t length = byte();
        // In the long form the low seven bits count the length bytes that follow, so 82 01 2C
        // gives 300.
        if (length & 0x80) {
            int count = int(length & 0x7F);
            length = 0;
            while (count--)
                length = (length << 8) | byte();
        }
        if (m_position + length > m_data.size()) throw std::runtime_error("truncated");
        value.bytes = m_data.substr(m_position, length);
        m_position += length;
        bool is_signed = value.tag == 0x02;
        for (size_t i = 0; i < value.bytes.size(); ++i) {
            uint8_t b = uint8_t(value.bytes[i]);
            // Starting from all ones extends the sign: FF 7F reads as -129 for INTEGER, but as
            // 65407 for any other tag. The number is worked out for strings and sequences too,
            // where it means nothing.
            if (i == 0 && is_signed && (b & 0x80)) value.number = -1;
            value.number = int64_t((uint64_t(value.number) << 8) | b);
        }
        return value;
    }

private:
    uint8_t byte() {
        if (m_position >= m_data.size()) throw std::runtime_error("truncated");
        return uint8_t(m_data[m_position++]);
    }
    // A copy, not a reference: parse() makes readers from temporaries such as list.next().bytes,
    // which are gone by the next statement.
    Bytes m_data;
    size_t m_position = 0;
};

// Peels the message layer by layer, one Reader for each nested element. A message cut short throws
// from Reader, so a Response that is returned has all its fields read. Tags are not checked, and
// the PDU's is kept for the test to compare.
inline Response parse(const Bytes& data) {
    Response response;
    Value outer = Reader(data).next();
    Reader fields(outer.bytes);
    response.version = fields.next().number;
    response.community = fields.next().bytes;
    Value pdu = fields.next();
    response.pdu = pdu.tag;
    Reader body(pdu.bytes);
    response.request_id = body.next().number;
    response.error_status = body.next().number;
    response.error_index = body.next().number;
    Reader list(body.next().bytes);
    while (!list.done()) {
        Reader one(list.next().bytes);
        Value name = one.next();
        Value value = one.next();
        response.varbinds.emplace_back(oid_text(name.bytes), value);
    }
    return response;
}

} // namespace snmp_test

/*
 * Simulates the printer's SNMP agent over one ordered table of objects. Requests arrive either as
 * SNMPv1 PDUs (answer_pdu) or in a compact format with short addresses (answer_compact); both are
 * decoded, run through get, next or set, and encoded again, and an empty string means no answer is
 * sent. In the other direction, command builds requests, traps and raw bytes for the host, and
 * take_reply logs what the host answers. The host's writes to the table matter later: they decide
 * whether alert and counter produce a trap.
 */
#include "board/simprinter/sim_agent.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace simprinter {

namespace {

// BER tags: the PDU types are context-specific and constructed (0xA0 upwards), the next line holds
// universal types, and 0x40 and 0x41 are SNMP's application types.
constexpr uint8_t GET = 0xA0, GETNEXT = 0xA1, RESPONSE = 0xA2, SET = 0xA3, TRAP = 0xA4;
constexpr uint8_t INTEGER = 0x02, OCTETS = 0x04, NUL = 0x05, OID = 0x06, SEQUENCE = 0x30;
constexpr uint8_t COUNTER = 0x41, IPADDRESS = 0x40;
// SNMPv1 error-status values. set returns them, answer_pdu puts them into the reply as they are,
// and answer_compact maps them to its own status bytes.
constexpr int NO_SUCH_NAME = 2, BAD_VALUE = 3;

const Arcs PRINTER_MIB = {1, 3, 6, 1, 2, 1, 43};
const Arcs HOST_RESOURCES = {1, 3, 6, 1, 2, 1, 25};
const Arcs HP_OBJECTS = {1, 3, 6, 1, 4, 1, 11, 2, 3, 9, 4, 2};
const Arcs ALERT_TABLE = {1, 3, 6, 1, 4, 1, 4417, 4, 1, 1, 1};
const Arcs COUNTER_TABLE = {1, 3, 6, 1, 4, 1, 4417, 4, 2, 1, 1};
const Arcs LUVO = {1, 3, 6, 1, 4, 1, 40931};
const Arcs PRT_ALERT = {1, 3, 6, 1, 2, 1, 43, 18, 1, 1};

Arcs join(const Arcs& a, std::initializer_list<uint32_t> b) {
    Arcs out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The size test has to come first, as std::equal reads prefix.size() arcs of oid.
bool begins(const Arcs& oid, const Arcs& prefix) {
    return oid.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), oid.begin());
}

// X.690 encoding.
std::string length_of(size_t n) {
    // Lengths below 128 take one byte. Longer ones get a count byte with the top bit set, then the
    // length with its high byte first: 300 becomes 82 01 2C.
    if (n < 0x80) return std::string(1, char(n));
    std::string bytes;
    for (size_t v = n; v; v >>= 8)
        bytes.insert(bytes.begin(), char(v & 0xFF));
    return std::string(1, char(0x80 | bytes.size())) + bytes;
}

std::string tlv(uint8_t tag, const std::string& content) {
    return std::string(1, char(tag)) + length_of(content.size()) + content;
}

std::string integer_tlv(uint8_t tag, int64_t value) {
    std::string bytes;
    if (tag == INTEGER) {
        // Two's complement in the fewest bytes.
        for (int i = 7; i >= 0; --i)
            bytes += char((uint64_t(value) >> (8 * i)) & 0xFF);
        // A leading 00 or FF may go only while the next byte still shows the same sign. So 128
        // stays 00 80, since a lone 80 would read as -128, while -1 shrinks to a single FF.
        while (bytes.size() > 1 && ((bytes[0] == 0 && !(bytes[1] & 0x80)) ||
                                    (uint8_t(bytes[0]) == 0xFF && (bytes[1] & 0x80))))
            bytes.erase(0, 1);
    } else {
        // The other number types are unsigned 32-bit. A value with its top bit set needs a zero
        // byte in front so that it does not read as negative: 4294967295 becomes 00 FF FF FF FF,
        // five bytes.
        uint32_t number = uint32_t(value);
        for (int i = 3; i >= 0; --i)
            bytes += char((number >> (8 * i)) & 0xFF);
        while (bytes.size() > 1 && bytes[0] == 0 && !(bytes[1] & 0x80))
            bytes.erase(0, 1);
        if (bytes[0] & 0x80) bytes.insert(bytes.begin(), '\0');
    }
    return tlv(tag, bytes);
}

std::string base128(uint32_t value) {
    // Seven bits per byte, built from the low end, with the top bit set on each byte but the last.
    // 4417 is 34 * 128 + 65 and becomes A2 41.
    std::string out(1, char(value & 0x7F));
    for (value >>= 7; value; value >>= 7)
        out.insert(out.begin(), char(0x80 | (value & 0x7F)));
    return out;
}

std::string oid_tlv(const Arcs& arcs) {
    std::string content;
    // BER packs the first two arcs into one number, so 1.3 becomes 43 (2B). An OID of fewer than
    // two arcs is encoded with empty content.
    if (arcs.size() >= 2) content = base128(arcs[0] * 40 + arcs[1]);
    for (size_t i = 2; i < arcs.size(); ++i)
        content += base128(arcs[i]);
    return tlv(OID, content);
}

std::string value_tlv(const SimValue& value) {
    switch (value.tag) {
    case OCTETS:
    case IPADDRESS:
        return tlv(value.tag, value.text);
    case OID:
        return oid_tlv(value.oid);
    case NUL:
        return tlv(NUL, "");
    default:
        return integer_tlv(value.tag, value.number);
    }
}

// X.690 decoding, bounded by the bytes given.
struct Cursor {
    // A nested value is read by a second cursor over the same bytes, with the content range found
    // by the first as its bounds. at never passes end, which the unsigned subtractions in next
    // rely on.
    const std::string& bytes;
    size_t at;
    size_t end;

    // The next TLV: its tag and content; false when it is malformed or runs past end.
    bool next(uint8_t* tag, size_t* content, size_t* length) {
        if (end - at < 2) return false;
        *tag = uint8_t(bytes[at]);
        size_t p = at + 1;
        uint8_t first = uint8_t(bytes[p++]);
        size_t n = first;
        if (first & 0x80) {
            int count = first & 0x7F;
            // One to four length bytes are accepted; the indefinite form (80) has a count of zero
            // and is refused.
            if (count < 1 || count > 4 || end - p < size_t(count)) return false;
            n = 0;
            for (int i = 0; i < count; ++i)
                n = (n << 8) | uint8_t(bytes[p++]);
        }
        // Comparing with the room left, instead of adding n to p, cannot overflow.
        if (n > end - p) return false;
        *content = p;
        *length = n;
        // The cursor moves only when the whole TLV fits; after a failure it still stands at the
        // bad one.
        at = p + n;
        return true;
    }
};

bool integer_of(const std::string& bytes, size_t at, size_t length, uint8_t tag, int64_t* value) {
    // Five bytes are allowed because an unsigned 32-bit value with its top bit set carries a
    // leading zero. The result is sign-extended for INTEGER alone: a single FF gives -1 there and
    // 255 for a counter.
    if (length < 1 || length > 5) return false;
    int64_t number = (tag == INTEGER && (bytes[at] & 0x80)) ? -1 : 0;
    for (size_t i = 0; i < length; ++i)
        number = int64_t(uint64_t(number) << 8) | uint8_t(bytes[at + i]);
    *value = number;
    return true;
}

bool arcs_from(const std::string& bytes, size_t at, size_t length, Arcs* arcs) {
    arcs->clear();
    uint64_t value = 0;
    for (size_t i = 0; i < length; ++i) {
        uint8_t byte = uint8_t(bytes[at + i]);
        value = (value << 7) | (byte & 0x7F);
        // An arc must fit 32 bits. Checking after each byte also keeps the 64-bit accumulator from
        // overflowing on a long run of continuation bytes.
        if (value > 0xFFFFFFFFu) return false;
        if (byte & 0x80) continue;
        if (arcs->empty()) {
            // Undoes the packing of the first two arcs. Below 80 the first arc is 0 or 1, so 43
            // gives 1.3; from 80 on it is 2, so 120 gives 2.40.
            arcs->push_back(value < 80 ? uint32_t(value / 40) : 2);
            arcs->push_back(uint32_t(value < 80 ? value % 40 : value - 80));
        } else {
            arcs->push_back(uint32_t(value));
        }
        value = 0;
    }
    // Empty content is refused, and so is content whose last byte announces another one, which
    // would leave an arc unfinished.
    return length > 0 && !(uint8_t(bytes[at + length - 1]) & 0x80);
}

bool value_from(const std::string& bytes, uint8_t tag, size_t at, size_t length, SimValue* v) {
    v->tag = tag;
    switch (tag) {
    case NUL:
        return length == 0;
    case OCTETS:
        v->text = bytes.substr(at, length);
        return true;
    case IPADDRESS:
        v->text = bytes.substr(at, length);
        // shown indexes four bytes of an address without checking, so other lengths must not get
        // past this point.
        return length == 4;
    case OID:
        return arcs_from(bytes, at, length, &v->oid);
    case INTEGER:
    case 0x41:
    case 0x42:
    case 0x43:
        return integer_of(bytes, at, length, tag, &v->number);
    default:
        return false;
    }
}

std::string shown(const SimValue& value) {
    switch (value.tag) {
    case NUL:
        return "NULL";
    case OID:
        return dotted_of(value.oid);
    case IPADDRESS:
        return std::to_string(uint8_t(value.text[0])) + "." +
               std::to_string(uint8_t(value.text[1])) + "." +
               std::to_string(uint8_t(value.text[2])) + "." +
               std::to_string(uint8_t(value.text[3]));
    case OCTETS: {
        std::string text = "\"";
        // Control characters, quotes and non-ASCII bytes turn into dots, which keeps a value from
        // the host on its one log line and inside its quotes.
        for (char c : value.text)
            text += (c >= 32 && c < 127 && c != '"') ? std::string(1, c) : ".";
        return text + "\"";
    }
    default:
        return std::to_string(value.number);
    }
}

SimValue number(int64_t n, uint8_t tag = INTEGER) {
    SimValue value;
    value.tag = tag;
    value.number = n;
    return value;
}

SimValue text(const std::string& s) {
    SimValue value;
    value.tag = OCTETS;
    value.text = s;
    return value;
}

// The compact format: an element is a two-byte header (type in the top six bits, a 10-bit
// length) and its content.
std::string element(uint8_t type, const std::string& content) {
    // The length has ten bits, so content is cut to what they can count. For 300 bytes of type
    // 0x20 the header is 21 2C: the type with the length's top bits, then its low byte.
    size_t n = content.size() & 0x3FF;
    return std::string{char(type | (n >> 8)), char(n & 0xFF)} + content.substr(0, n);
}

std::string compact_address(const Arcs& arcs) {
    std::string content;
    for (uint32_t arc : arcs) {
        // Arcs below 128 take one byte. Larger ones take the marker 0x82 and two bytes, so 4417
        // becomes 82 11 41; answer_compact reads the same form back.
        if (arc < 0x80) {
            content += char(arc);
        } else {
            content += char(0x82);
            content += char((arc >> 8) & 0xFF);
            content += char(arc & 0xFF);
        }
    }
    return element(0x00, content);
}

std::string compact_value(const SimValue& value) {
    if (value.tag == OCTETS) return element(0x20, value.text);
    if (value.tag == NUL) return element(0x18, "");
    std::string bytes;
    // Numbers travel as one to four signed bytes, shortened by the same rule as in integer_tlv: 80
    // gives the element 08 01 50, and 200 needs the two content bytes 00 C8.
    for (int i = 3; i >= 0; --i)
        bytes += char((uint32_t(value.number) >> (8 * i)) & 0xFF);
    while (bytes.size() > 1 && ((bytes[0] == 0 && !(bytes[1] & 0x80)) ||
                                (uint8_t(bytes[0]) == 0xFF && (bytes[1] & 0x80))))
        bytes.erase(0, 1);
    return element(value.tag == COUNTER ? 0x04 : 0x08, bytes);
}

std::string hex_bytes(const std::string& hex) {
    std::string out;
    // Digits are taken in pairs, and an odd last digit is dropped: "a003f" gives A0 03.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
    return out;
}

} // namespace

bool SimAgent::is_command(const std::string& verb) {
    return verb == "snmp-request" || verb == "alert" || verb == "counter" || verb == "raw" ||
           verb == "snmp-stall";
}

std::string SimAgent::command(const std::vector<std::string>& words, SimSend* send) {
    // A missing word reads as empty, so short commands need no length checks below.
    auto word = [&](size_t i) { return words.size() > i ? words[i] : std::string(); };
    const std::string verb = word(0);
    // Empty bytes tell the caller that there is nothing to send, as after snmp-stall or an alert
    // whose reporting is off; the result is "ok" all the same.
    send->bytes.clear();
    send->channel = "trap";
    if (verb == "snmp-stall") {
        stall(word(1) == "on");
    } else if (verb == "snmp-request") {
        Arcs oid = arcs_of(word(2));
        // arcs_of returns an empty list for text it cannot parse, and oid_tlv needs two arcs to
        // encode anything.
        if (oid.size() < 2) return "error bad oid";
        SimValue value;
        if (word(3) == "i") {
            value = number(strtoll(word(4).c_str(), nullptr, 10));
        } else if (word(3) == "s") {
            value = text(word(4));
        } else if (word(3) == "a") {
            Arcs address = arcs_of(word(4));
            if (address.size() != 4) return "error bad address";
            value.tag = IPADDRESS;
            for (uint32_t byte : address)
                value.text += char(byte);
        }
        send->bytes = request(word(1), oid, value);
        send->channel = "request";
    } else if (verb == "alert") {
        send->bytes = alert(atoi(word(1).c_str()), word(2) == "on");
    } else if (verb == "counter") {
        send->bytes =
            counter(atoi(word(1).c_str()), uint32_t(strtoul(word(2).c_str(), nullptr, 10)));
    } else if (verb == "raw") {
        m_log->line("snmp raw %s %s %s", m_name.c_str(), word(1).c_str(), word(2).c_str());
        send->bytes = hex_bytes(word(2));
        send->channel = word(1);
    } else {
        return "error unknown snmp command";
    }
    return "ok";
}

Arcs arcs_of(const std::string& dotted) {
    Arcs arcs;
    const char* p = dotted.c_str();
    // One leading dot is accepted, and a trailing one as well, since p then stands at the end of
    // the text. Other stray characters give an empty list, which callers must treat as an error.
    if (*p == '.') ++p;
    while (*p) {
        char* end;
        unsigned long arc = strtoul(p, &end, 10);
        if (end == p) return {};
        arcs.push_back(uint32_t(arc));
        p = *end == '.' ? end + 1 : end;
        if (*end && *end != '.') return {};
    }
    return arcs;
}

std::string dotted_of(const Arcs& arcs) {
    std::string text;
    for (size_t i = 0; i < arcs.size(); ++i) {
        // Appended piece by piece: g++ 12 at -O3 reports a false -Wrestrict inside operator+
        // of a literal and a temporary string.
        if (i) text += '.';
        text += std::to_string(arcs[i]);
    }
    return text;
}

// Fills the table that the two request formats share. Its order by OID is what GETNEXT walks, and
// set refuses OIDs that are absent, so an object the host may write has to be created here.
SimAgent::SimAgent(EventLog* log, std::string name) : m_log(log), m_name(std::move(name)) {
    m_objects[join(HOST_RESOURCES, {2, 2, 0})] = number(65536); // hrMemorySize, KBytes
    m_objects[join(HOST_RESOURCES, {2, 3, 1, 5, 1})] = number(8388608); // hrStorageSize
    m_objects[join(HOST_RESOURCES, {3, 2, 1, 3, 1})] = text("Simulated printer");
    m_objects[join(PRINTER_MIB, {5, 1, 1, 1, 1})] = number(3, COUNTER);
    m_objects[join(PRINTER_MIB, {10, 2, 1, 4, 1, 1})] = number(4711, COUNTER);
    m_objects[join(PRINTER_MIB, {11, 1, 1, 9, 1, 1})] = number(80);
    // The console: a display of two lines of 16 characters.
    m_objects[join(PRINTER_MIB, {5, 1, 1, 11, 1})] = number(2);
    m_objects[join(PRINTER_MIB, {5, 1, 1, 12, 1})] = number(16);
    m_objects[join(PRINTER_MIB, {16, 5, 1, 2, 1, 1})] = text("READY");
    m_objects[join(PRINTER_MIB, {16, 5, 1, 2, 1, 2})] = text("Tray 1 Letter");
    const char* alerts[] = {"Paper out", "Cover open",  "Ribbon out",
                            "Head open", "Label error", "Cutter error"};
    // The OIDs are the table, the column, then the entry. alert writes column 2 and looks at
    // column 3, which starts at 0: no trap is sent for an entry until its column 3 is set to
    // another value.
    for (uint32_t e = 1; e <= 6; ++e) {
        m_objects[join(ALERT_TABLE, {1, e})] = number(e);
        m_objects[join(ALERT_TABLE, {2, e})] = number(0);
        m_objects[join(ALERT_TABLE, {3, e})] = number(0);
        m_objects[join(ALERT_TABLE, {4, e})] = text(alerts[e - 1]);
        m_objects[join(ALERT_TABLE, {5, e})] = number(e == 5 ? 3 : 2);
        m_objects[join(ALERT_TABLE, {6, e})] = text("");
    }
    const char* counters[] = {"Printed labels", "Cuts"};
    // Entries count from 0 here, unlike the alerts, which count from 1. Column 2 holds the count,
    // and column 3 switches its traps as in the alert table.
    for (uint32_t e = 0; e <= 1; ++e) {
        m_objects[join(COUNTER_TABLE, {1, e})] = number(e);
        m_objects[join(COUNTER_TABLE, {2, e})] = number(e == 0 ? 1000 : 20);
        m_objects[join(COUNTER_TABLE, {3, e})] = number(0);
        m_objects[join(COUNTER_TABLE, {4, e})] = text(counters[e]);
        m_objects[join(COUNTER_TABLE, {5, e})] = text(e == 0 ? "labels" : "cuts");
        m_objects[join(COUNTER_TABLE, {6, e})] = text("");
    }
    m_objects[{1, 3, 6, 1, 4, 1, 47208, 1, 4, 2, 0}] = text("Simulated label printer");
    m_objects[{1, 3, 6, 1, 4, 1, 47208, 1, 4, 3, 0}] = text("V1.07 (simulated)");
    m_objects[join(LUVO, {1, 1, 0})] = text("LUVO simulated");
    m_objects[join(LUVO, {2, 1, 0})] = number(1);
    m_objects[join(LUVO, {3, 2, 1, 1})] = text("");
}

void SimAgent::set_device_id(const std::string& device_id) {
    m_objects[join(LUVO, {3, 2, 1, 1})] = text(device_id);
}

void SimAgent::condition(const std::string& name, bool on) {
    // Other conditions have no row in this table and are ignored.
    if (name != "paper-out") return;
    // prtAlertTable row 1: severity critical (3), group input (8), code subunitEmpty (13).
    for (auto [column, value] : {std::pair{2u, 3}, {4u, 8}, {7u, 13}}) {
        // The row exists only while the condition holds. It is removed rather than zeroed, so that
        // a GETNEXT walk finds no alert at all once paper is back.
        Arcs oid = join(PRT_ALERT, {column, 1, 1});
        if (on)
            m_objects[oid] = number(value);
        else
            m_objects.erase(oid);
    }
}

void SimAgent::stall(bool on) {
    m_stalled = on;
    m_log->line("snmp stall %s %s", m_name.c_str(), on ? "on" : "off");
}

bool SimAgent::get(const Arcs& oid, SimValue* value) const {
    auto found = m_objects.find(oid);
    if (found == m_objects.end()) return false;
    *value = found->second;
    return true;
}

bool SimAgent::next(const Arcs& oid, Arcs* found, SimValue* value) const {
    // upper_bound finds the first OID strictly after the given one, which need not exist itself. A
    // host can thus start at a bare prefix and go on with each OID it is given until false marks
    // the end of the table.
    auto after = m_objects.upper_bound(oid);
    if (after == m_objects.end()) return false;
    *found = after->first;
    *value = after->second;
    return true;
}

int SimAgent::set(const Arcs& oid, const SimValue& value) {
    auto found = m_objects.find(oid);
    if (found == m_objects.end()) return NO_SUCH_NAME;
    // Values fall into two kinds, text (strings and addresses) and numbers, and a write must stay
    // within the kind of the stored object. NULL and OID values are refused for any object.
    bool text_kind = found->second.tag == OCTETS || found->second.tag == IPADDRESS;
    bool given_text = value.tag == OCTETS || value.tag == IPADDRESS;
    if (text_kind != given_text || value.tag == NUL || value.tag == OID) return BAD_VALUE;
    SimValue stored = value;
    // A number keeps the stored type. The compact format hands over plain INTEGERs, and without
    // this line writing one to a counter object would change the type that later reads report.
    if (!text_kind) stored.tag = found->second.tag;
    found->second = stored;
    return 0;
}

// Decodes the PDU from the outside in: the PDU itself, three integers, then the list of bindings.
// The reply carries the request's id so that the host can match it. Bytes that cannot be decoded
// get an empty string and not an error reply.
std::string SimAgent::answer_pdu(const std::string& pdu) {
    if (m_stalled) {
        m_log->line("snmp stalled %s %zu", m_name.c_str(), pdu.size());
        return "";
    }
    Cursor outer{pdu, 0, pdu.size()};
    uint8_t tag;
    size_t at, length;
    if (!outer.next(&tag, &at, &length) || (tag != GET && tag != GETNEXT && tag != SET)) {
        m_log->line("snmp ignored %s %zu", m_name.c_str(), pdu.size());
        return "";
    }
    Cursor fields{pdu, at, at + length};
    int64_t id = 0, ignored = 0;
    uint8_t field_tag;
    size_t field_at, field_length;
    bool ok = fields.next(&field_tag, &field_at, &field_length) && field_tag == INTEGER &&
              integer_of(pdu, field_at, field_length, INTEGER, &id);
    // The error status and error index of a request carry nothing; they only have to be
    // well-formed integers.
    for (int i = 0; ok && i < 2; ++i)
        ok = fields.next(&field_tag, &field_at, &field_length) && field_tag == INTEGER &&
             integer_of(pdu, field_at, field_length, INTEGER, &ignored);
    ok = ok && fields.next(&field_tag, &field_at, &field_length) && field_tag == SEQUENCE;
    if (!ok) {
        m_log->line("snmp ignored %s %zu", m_name.c_str(), pdu.size());
        return "";
    }
    const char* verb = tag == GET ? "get" : tag == GETNEXT ? "getnext" : "set";
    Cursor list{pdu, field_at, field_at + field_length};
    std::string bindings, echoed;
    int status = 0, index = 0, number_of = 0;
    while (list.at < list.end) {
        ++number_of;
        size_t binding_at, binding_length, name_at, name_length, value_at, value_length;
        uint8_t value_tag;
        if (!list.next(&field_tag, &binding_at, &binding_length) || field_tag != SEQUENCE)
            return "";
        Cursor binding{pdu, binding_at, binding_at + binding_length};
        Arcs oid;
        SimValue value;
        if (!binding.next(&field_tag, &name_at, &name_length) || field_tag != OID ||
            !arcs_from(pdu, name_at, name_length, &oid) ||
            !binding.next(&value_tag, &value_at, &value_length) ||
            !value_from(pdu, value_tag, value_at, value_length, &value))
            return "";
        std::string original = tlv(SEQUENCE, oid_tlv(oid) + value_tlv(value));
        echoed += original;
        // After the first error the remaining bindings are still decoded and echoed, since an
        // error reply repeats the full list, but they are no longer looked up or set.
        if (status) continue;
        int result = 0;
        Arcs answered = oid;
        SimValue answer;
        if (tag == GET) {
            result = get(oid, &answer) ? 0 : NO_SUCH_NAME;
            m_log->line("snmp get %s %s", m_name.c_str(), dotted_of(oid).c_str());
        } else if (tag == GETNEXT) {
            result = next(oid, &answered, &answer) ? 0 : NO_SUCH_NAME;
            m_log->line("snmp getnext %s %s", m_name.c_str(), dotted_of(oid).c_str());
        } else {
            result = set(oid, value);
            answer = value;
            m_log->line("snmp set %s %s = %s", m_name.c_str(), dotted_of(oid).c_str(),
                        shown(value).c_str());
        }
        if (result) {
            status = result;
            // The index counts from 1: when the third binding fails the reply says 3, and 0 stands
            // for no error.
            index = number_of;
            continue;
        }
        // For GETNEXT the name sent back is that of the object found, which the host uses for its
        // next request.
        bindings += tlv(SEQUENCE, oid_tlv(answered) + value_tlv(answer));
    }
    // RFC 1157: an error answers with the request's bindings unchanged.
    std::string reply =
        tlv(RESPONSE, integer_tlv(INTEGER, id) + integer_tlv(INTEGER, status) +
                          integer_tlv(INTEGER, index) + tlv(SEQUENCE, status ? echoed : bindings));
    m_log->line("snmp reply %s %s %d", m_name.c_str(), verb, status);
    return reply;
}

std::string SimAgent::answer_compact(const std::string& request) {
    if (m_stalled) {
        m_log->line("snmp stalled %s %zu", m_name.c_str(), request.size());
        return "";
    }
    // A request is a code byte, an address element (type 0, so the upper six bits of its header
    // are clear) and, for a set, a value element. The ten-bit length comes from two bytes: 01 2C
    // means 300.
    if (request.size() < 3 || (uint8_t(request[1]) & 0xFC) != 0) return "";
    uint8_t code = uint8_t(request[0]);
    size_t length = (size_t(uint8_t(request[1]) & 0x03) << 8) | uint8_t(request[2]);
    if (request.size() < 3 + length) return "";
    Arcs address;
    for (size_t i = 3; i < 3 + length;) {
        uint8_t byte = uint8_t(request[i]);
        if (byte < 0x80) {
            address.push_back(byte);
            ++i;
            continue;
        }
        size_t count = byte & 0x7F;
        // An arc of 128 or more follows a byte 81 or 82 that gives its size. Both the count and
        // the end of the address are checked before the arc's bytes are read.
        if (count < 1 || count > 2 || i + 1 + count > 3 + length) return "";
        uint32_t arc = 0;
        for (size_t k = 1; k <= count; ++k)
            arc = (arc << 8) | uint8_t(request[i + k]);
        address.push_back(arc);
        i += 1 + count;
    }
    if (address.empty()) return "";
    // The short address: 2 the Printer MIB, 3 Host Resources, 43 a whole OID, else the HP
    // printer objects.
    Arcs oid;
    // The first arc selects a prefix and is dropped: 2.5.1.1.1.1 becomes 1.3.6.1.2.1.43.5.1.1.1.1.
    // Without a known selector the whole address is appended to the HP prefix, which is why rest
    // is reset there.
    Arcs rest(address.begin() + 1, address.end());
    if (address[0] == 2)
        oid = PRINTER_MIB;
    else if (address[0] == 3)
        oid = HOST_RESOURCES;
    else if (address[0] == 43)
        oid = {1, 3};
    else
        oid = HP_OBJECTS, rest = address;
    oid.insert(oid.end(), rest.begin(), rest.end());
    const char* verb = code == 0 ? "get" : code == 1 ? "getnext" : code == 4 ? "set" : "?";
    m_log->line("snmp compact %s %s %s", verb, m_name.c_str(), dotted_of(address).c_str());

    // The reply repeats the code with its top bit set, then the status, an address and, on
    // success, a value. Errors send back the address as it was asked.
    auto answer = [&](uint8_t status, const Arcs& reply_address, const SimValue* value) {
        std::string reply{char(0x80 + code), char(status)};
        reply += compact_address(reply_address);
        if (value) reply += compact_value(*value);
        m_log->line("snmp compact reply %s %s %02x", m_name.c_str(), verb, status);
        return reply;
    };
    // Turns a full OID back into a short address. It knows two prefixes and takes whatever is not
    // Printer MIB for Host Resources, so the caller has to test for both first.
    auto address_of = [](const Arcs& found) {
        Arcs out;
        if (begins(found, PRINTER_MIB)) {
            out = {2};
            out.insert(out.end(), found.begin() + long(PRINTER_MIB.size()), found.end());
        } else {
            out = {3};
            out.insert(out.end(), found.begin() + long(HOST_RESOURCES.size()), found.end());
        }
        return out;
    };
    SimValue value;
    if (code == 0) {
        // A request's address has lost a last instance 0.
        if (get(oid, &value) || get(join(oid, {0}), &value)) return answer(0, address, &value);
        return answer(0x83, address, nullptr);
    }
    if (code == 1) {
        Arcs found;
        // The search starts at the address with a 0 appended, so a name that lost its last 0 does
        // not find itself: 3.2.2 stands for the stored 2.2.0 and has to lead on to 2.3.1.5.1.
        // Objects outside the two standard MIBs have no short address here, so reaching one ends
        // the walk.
        if (next(join(oid, {0}), &found, &value) &&
            (begins(found, PRINTER_MIB) || begins(found, HOST_RESOURCES)))
            return answer(0, address_of(found), &value);
        return answer(0x86, address, nullptr);
    }
    if (code == 4) {
        size_t at = 3 + length;
        if (request.size() < at + 2) return answer(0x85, address, nullptr);
        uint8_t type = uint8_t(request[at]) & 0xFC;
        size_t value_length = (size_t(uint8_t(request[at]) & 0x03) << 8) | uint8_t(request[at + 1]);
        if (type == 0x04 || type == 0x08 || type == 0x20) value_length = uint8_t(request[at + 1]);
        if (request.size() < at + 2 + value_length) return "";
        std::string content = request.substr(at + 2, value_length);
        SimValue asked;
        if (type == 0x20 || type == 0x10 || type == 0x14) {
            asked = text(content);
        } else if (type == 0x04 || type == 0x08) {
            // Type 0x08 is signed and 0x04 is not, so a single byte FF means -1 in the first and
            // 255 in the second.
            int64_t n = (type == 0x08 && !content.empty() && (content[0] & 0x80)) ? -1 : 0;
            for (char c : content)
                n = int64_t(uint64_t(n) << 8) | uint8_t(c);
            asked = number(n);
        } else {
            return answer(0x85, address, nullptr);
        }
        // As with a read, the address may lack its last 0. The lookup serves only to choose
        // between the two names; set then reports an object that has neither.
        Arcs target = get(oid, &value) ? oid : join(oid, {0});
        int result = set(target, asked);
        m_log->line("snmp compact set %s %s = %s", m_name.c_str(), dotted_of(address).c_str(),
                    shown(asked).c_str());
        if (result == NO_SUCH_NAME) return answer(0x83, address, nullptr);
        if (result) return answer(0x85, address, nullptr);
        return answer(0, address, &asked);
    }
    return answer(0x90, address, nullptr);
}

// The counterpart of request: logs the host's reply for tests to wait on. The id is logged and not
// compared with the one sent.
void SimAgent::take_reply(const std::string& pdu) {
    Cursor outer{pdu, 0, pdu.size()};
    uint8_t tag;
    size_t at, length;
    if (!outer.next(&tag, &at, &length) || tag != RESPONSE) {
        m_log->line("snmp answer %s malformed %zu", m_name.c_str(), pdu.size());
        return;
    }
    Cursor fields{pdu, at, at + length};
    int64_t values[3] = {};
    uint8_t field_tag;
    size_t field_at, field_length;
    for (int64_t& value : values)
        if (!fields.next(&field_tag, &field_at, &field_length) || field_tag != INTEGER ||
            !integer_of(pdu, field_at, field_length, INTEGER, &value)) {
            m_log->line("snmp answer %s malformed %zu", m_name.c_str(), pdu.size());
            return;
        }
    // Only the first binding is shown, which is enough because request sends just one. If it is
    // missing or cannot be decoded, the line still goes out with the three numbers.
    std::string shown_binding;
    size_t list_at, list_length, binding_at, binding_length, name_at, name_length, value_at,
        value_length;
    uint8_t value_tag;
    Arcs oid;
    SimValue value;
    if (fields.next(&field_tag, &list_at, &list_length) && field_tag == SEQUENCE) {
        Cursor list{pdu, list_at, list_at + list_length};
        if (list.next(&field_tag, &binding_at, &binding_length) && field_tag == SEQUENCE) {
            Cursor binding{pdu, binding_at, binding_at + binding_length};
            if (binding.next(&field_tag, &name_at, &name_length) && field_tag == OID &&
                arcs_from(pdu, name_at, name_length, &oid) &&
                binding.next(&value_tag, &value_at, &value_length) &&
                value_from(pdu, value_tag, value_at, value_length, &value))
                shown_binding = dotted_of(oid) + " = " + shown(value);
        }
    }
    m_log->line("snmp answer %s id=%lld status=%lld index=%lld %s", m_name.c_str(),
                static_cast<long long>(values[0]), static_cast<long long>(values[1]),
                static_cast<long long>(values[2]), shown_binding.c_str());
}

std::string SimAgent::request(const std::string& verb, const Arcs& oid, const SimValue& value) {
    // A verb other than "set" or "getnext" is sent as a GET. The value is used for a set alone;
    // the other requests carry NULL in its place.
    uint8_t tag = verb == "set" ? SET : verb == "getnext" ? GETNEXT : GET;
    int id = ++m_request_id;
    std::string binding =
        tlv(SEQUENCE, oid_tlv(oid) + (tag == SET ? value_tlv(value) : tlv(NUL, "")));
    m_log->line("snmp request %s %s %s%s%s id=%d", m_name.c_str(), verb.c_str(),
                dotted_of(oid).c_str(), tag == SET ? " = " : "",
                tag == SET ? shown(value).c_str() : "", id);
    return tlv(tag, integer_tlv(INTEGER, id) + integer_tlv(INTEGER, 0) + integer_tlv(INTEGER, 0) +
                        tlv(SEQUENCE, binding));
}

std::string SimAgent::trap(int specific, const Arcs& table, int entry) {
    std::string bindings;
    // Sends four columns of the entry's row as they are now, so the caller must store the new
    // state first. A column without an object is left out.
    for (uint32_t column : {1u, 2u, 4u, 6u}) {
        Arcs oid = join(table, {column, uint32_t(entry)});
        SimValue value;
        if (get(oid, &value)) bindings += tlv(SEQUENCE, oid_tlv(oid) + value_tlv(value));
    }
    const Arcs enterprise = {1, 3, 6, 1, 4, 1, 4417, 4};
    // The SNMPv1 trap layout: enterprise, agent address, generic type, specific type, time and
    // bindings. Generic type 6 means enterprise-specific, so the kind of event is in the specific
    // number: 3 from alert, 4 from counter. Address and time are sent as NULL.
    return tlv(TRAP, oid_tlv(enterprise) + tlv(NUL, "") + integer_tlv(INTEGER, 6) +
                         integer_tlv(INTEGER, specific) + tlv(NUL, "") + tlv(SEQUENCE, bindings));
}

std::string SimAgent::alert(int entry, bool active) {
    Arcs active_oid = join(ALERT_TABLE, {2, uint32_t(entry)});
    SimValue reported;
    // Without this test the assignment below would create a row for an unknown entry.
    if (!m_objects.count(active_oid)) return "";
    // The state changes whether or not it is reported, so a host that polls sees it too.
    m_objects[active_oid] = number(active ? 1 : 0);
    bool report = get(join(ALERT_TABLE, {3, uint32_t(entry)}), &reported) && reported.number;
    m_log->line("snmp alert %s %d %s%s", m_name.c_str(), entry, active ? "on" : "off",
                report ? " trap" : "");
    return report ? trap(3, ALERT_TABLE, entry) : "";
}

std::string SimAgent::counter(int entry, uint32_t value) {
    Arcs value_oid = join(COUNTER_TABLE, {2, uint32_t(entry)});
    SimValue reported;
    if (!m_objects.count(value_oid)) return "";
    m_objects[value_oid] = number(value);
    // Works as alert does, with the switch in column 3 of the counter table. The new value is
    // already stored, so the trap carries it.
    bool report = get(join(COUNTER_TABLE, {3, uint32_t(entry)}), &reported) && reported.number;
    m_log->line("snmp counter %s %d %u%s", m_name.c_str(), entry, value, report ? " trap" : "");
    return report ? trap(4, COUNTER_TABLE, entry) : "";
}

} // namespace simprinter

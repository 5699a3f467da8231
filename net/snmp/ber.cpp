/*
 * Turns SNMP values into tag-length-value bytes and back, working on a pointer and an end without
 * any state of its own. Decoders go through ber_header_decode, which proves that the whole content
 * lies before the end, so the typed decoders only check their own limits before copying. Encoders
 * check the room first and write afterwards. ber_value_decode and ber_value_encode choose the
 * typed routine by tag, and the OID helpers at the end work on bare content without tag or length.
 */
#include "net/snmp/ber.h"

#include <cstdlib>
#include <cstring>

namespace {

// The most a two-byte length can hold. It keeps the header within three bytes and makes the casts
// of a length to int harmless.
constexpr uint32_t LENGTH_MAX = 65535;

// Gives 0 rather than a negative count when buffer is already at or past end, so callers can
// compare the result directly.
int room(const uint8_t* buffer, const uint8_t* end) {
    return end > buffer ? int(end - buffer) : 0;
}

// Must use the same limits as header_write: the content is placed by this size before the header
// is written.
int header_size(uint32_t length) {
    if (length < 0x80) return 1;
    if (length < 0x100) return 2;
    return 3;
}

void header_write(uint8_t* buffer, uint32_t length) {
    if (length < 0x80) {
        buffer[0] = uint8_t(length);
    } else if (length < 0x100) {
        buffer[0] = 0x81;
        buffer[1] = uint8_t(length);
    } else {
        buffer[0] = 0x82;
        buffer[1] = uint8_t(length >> 8);
        buffer[2] = uint8_t(length);
    }
}

} // namespace

int ber_len_decode(const uint8_t* p, const uint8_t* end, uint32_t* length) {
    if (p >= end) return 0;
    uint8_t first = *p;
    if (first < 0x80) {
        *length = first;
        return 1;
    }
    // The low seven bits count the length bytes that follow. 0x80 gives 0 and 0x85 gives 5, both
    // refused. For 82 01 2C the count is 2 and the loop builds 0x01 * 256 + 0x2C = 300. Leading
    // zero bytes are accepted.
    int count = first & 0x7F;
    if (count < 1 || count > 4 || room(p + 1, end) < count) return 0;
    uint32_t value = 0;
    for (int i = 1; i <= count; ++i)
        value = (value << 8) | p[i];
    *length = value;
    return count + 1;
}

int ber_len_encode(uint8_t* buffer, const uint8_t* end, uint32_t length, const uint8_t* source) {
    if (length > LENGTH_MAX) return 0;
    int header = header_size(length);
    if (room(buffer, end) < header + int(length)) return 0;
    // The content moves before the header is written, because with source equal to buffer the
    // header would overwrite its first bytes. The two ranges may overlap, hence memmove.
    if (length) memmove(buffer + header, source, length);
    header_write(buffer, length);
    return header + int(length);
}

int ber_tlv_wrap(uint8_t* buffer, const uint8_t* end, uint8_t tag, uint32_t length) {
    if (length > LENGTH_MAX || room(buffer, end) < 1) return 0;
    // The content still starts at buffer, so it is passed as the source and lands behind the tag
    // and the length header. 128 bytes of content become 1 + 2 + 128 = 131.
    int written = ber_len_encode(buffer + 1, end, length, buffer);
    if (!written) return 0;
    // Written last: until the move above, this byte was the first of the content.
    buffer[0] = tag;
    return written + 1;
}

int ber_header_decode(const uint8_t* p, const uint8_t* end, uint8_t* tag, uint32_t* length) {
    if (p >= end) return 0;
    int used = ber_len_decode(p + 1, end, length);
    if (!used) return 0;
    int header = used + 1;
    // Compared as unsigned, so a length such as 0xFFFFFFFF is refused instead of turning negative.
    // Once this passes, callers can cast the length to int. The tag is stored only on success, the
    // length even when this check fails.
    if (uint32_t(room(p + header, end)) < *length) return 0;
    *tag = *p;
    return header;
}

int ber_int_decode(const uint8_t* p, const uint8_t* end, int32_t* value, int* content_length) {
    uint8_t tag;
    uint32_t length;
    int header = ber_header_decode(p, end, &tag, &length);
    if (!header) return 0;
    const uint8_t* content = p + header;
    // 32 bits take at most four content bytes, and an unsigned type a fifth: the 00 in
    // front of a value whose top bit is set. A longer number does not fit and is refused,
    // never cut to its last bytes.
    if (length > 5 || (length == 5 && (tag == SNMP_INTEGER || content[0] != 0))) return 0;
    // Steps over the leading 00 of a five-byte unsigned number.
    const uint8_t* first = length > 4 ? content + (length - 4) : content;
    uint32_t number = 0;
    // Starting from all ones extends the sign: for 02 01 80 the shift gives 0xFFFFFF80, which is
    // -128. With a clear top bit, or another tag, the start stays 0.
    if (length > 0 && tag == SNMP_INTEGER && (*first & 0x80)) number = 0xFFFFFFFF;
    for (const uint8_t* byte = first; byte < content + length; ++byte)
        number = (number << 8) | *byte;
    *value = int32_t(number);
    if (content_length) *content_length = int(length);
    return header + int(length);
}

int ber_int_encode(uint8_t* buffer, const uint8_t* end, uint8_t tag, uint32_t value) {
    uint8_t content[5];
    int count;
    // Unsigned values with a clear top bit take the other branch, where the shortening keeps a 00
    // wherever the next byte would look negative.
    if (tag != SNMP_INTEGER && (value & 0x80000000u)) {
        // X.690: an unsigned number whose top bit is set needs a leading zero byte.
        content[0] = 0;
        for (int i = 0; i < 4; ++i)
            content[1 + i] = uint8_t(value >> (24 - 8 * i));
        count = 5;
    } else {
        count = 4;
        // Drop the top byte while the top nine bits of what remains are all equal.
        while (count > 1) {
            // Nine equal bits mean the top byte only repeats the sign bit of the byte below. For
            // 128 the bits are 0 at count 4 and 3, but at count 2 they are 128 >> 7 = 1, so two
            // bytes remain: 00 80. Without the ninth bit it would shrink to 80, which reads as
            // -128.
            uint32_t top9 = (value >> (8 * count - 9)) & 0x1FF;
            if (top9 != 0 && top9 != 0x1FF) break;
            --count;
        }
        for (int i = 0; i < count; ++i)
            content[i] = uint8_t(value >> (8 * (count - 1 - i)));
    }
    if (room(buffer, end) < count + 2) return 0;
    buffer[0] = tag;
    buffer[1] = uint8_t(count);
    memcpy(buffer + 2, content, size_t(count));
    return count + 2;
}

int ber_null_encode(uint8_t* buffer, const uint8_t* end) {
    if (room(buffer, end) < 2) return 0;
    buffer[0] = SNMP_NULL;
    buffer[1] = 0;
    return 2;
}

int ber_octets_decode(const uint8_t* p, const uint8_t* end, uint8_t* destination, int* capacity) {
    uint8_t tag;
    uint32_t length;
    int header = ber_header_decode(p, end, &tag, &length);
    if (!header) return 0;
    // Comes before any use of capacity, so a caller that only skips may pass null for both.
    if (!destination) return header + int(length);
    bool terminated = tag == SNMP_OCTETS;
    if (length == 0) {
        *capacity = 0;
        if (terminated) destination[0] = 0;
        return header;
    }
    // A capacity of 17 takes 17 content bytes for other tags but 16 for an OCTET STRING, whose
    // terminator needs the last one.
    if (length > uint32_t(*capacity) || (terminated && length == uint32_t(*capacity))) return 0;
    memcpy(destination, p + header, length);
    if (terminated) destination[length] = 0;
    *capacity = int(length);
    return header + int(length);
}

int ber_oid_decode(const uint8_t* p, const uint8_t* end, SnmpValue* value) {
    uint8_t tag;
    uint32_t length;
    int header = ber_header_decode(p, end, &tag, &length);
    if (!header || tag != SNMP_OID || length == 0 || length > SNMP_VALUE_MAX) return 0;
    value->type = SNMP_OID;
    value->length = int16_t(length);
    memcpy(value->data, p + header, length);
    return header + int(length);
}

int ber_name_decode(const uint8_t* p, const uint8_t* end, SnmpOid* oid) {
    uint8_t tag;
    uint32_t length;
    int header = ber_header_decode(p, end, &tag, &length);
    // The limit guards the copy into the record and also lets the length fit its uint8_t field.
    if (!header || tag != SNMP_OID || length == 0 || length > SNMP_OID_MAX) return 0;
    oid->tag = SNMP_OID;
    oid->length = uint8_t(length);
    memcpy(oid->content, p + header, length);
    return header + int(length);
}

int ber_oid_encode(uint8_t* buffer, const uint8_t* end, const SnmpOid* oid) {
    int length = oid->length;
    // 127 is the largest length that fits the single length byte written below.
    if (length < 2 || length > 127 || room(buffer, end) < length + 2) return 0;
    buffer[0] = SNMP_OID;
    buffer[1] = uint8_t(length);
    memcpy(buffer + 2, oid->content, size_t(length));
    return length + 2;
}

int ber_value_decode(const uint8_t* p, const uint8_t* end, SnmpValue* value) {
    if (p >= end) return 0;
    uint8_t tag = *p;
    switch (tag) {
    case SNMP_NULL:
        return room(p, end) >= 2 && p[1] == 0 ? 2 : 0;
    case SNMP_INTEGER:
    case SNMP_COUNTER:
    case SNMP_GAUGE:
    case SNMP_TIMETICKS:
    case SNMP_UINT32: {
        int32_t number;
        int used = ber_int_decode(p, end, &number);
        if (used) value->set_integer(tag, number);
        return used;
    }
    case SNMP_OCTETS:
    case SNMP_BYTES:
    case SNMP_IPADDRESS: {
        // Goes in as the record's size and comes back as the content length. On failure the
        // record's type and length are not touched.
        int capacity = SNMP_VALUE_MAX;
        int used = ber_octets_decode(p, end, value->data, &capacity);
        if (!used) return 0;
        value->type = tag;
        value->length = int16_t(capacity);
        return used;
    }
    case SNMP_OID:
        return ber_oid_decode(p, end, value);
    default:
        return 0;
    }
}

int ber_value_encode(uint8_t* buffer, const uint8_t* end, const SnmpValue* value) {
    int length = value->length;
    // Clamped to the record, so a length outside 0 to SNMP_VALUE_MAX cannot make the copies below
    // read past data.
    if (length < 0) length = 0;
    if (length > SNMP_VALUE_MAX) length = SNMP_VALUE_MAX;
    switch (value->type) {
    case SNMP_INTEGER:
    case SNMP_COUNTER:
    case SNMP_GAUGE:
    case SNMP_TIMETICKS:
    case SNMP_UINT32:
        return ber_int_encode(buffer, end, value->type, uint32_t(value->integer()));
    case SNMP_OCTETS:
    case SNMP_IPADDRESS:
    case SNMP_BYTES: {
        if (room(buffer, end) < 1) return 0;
        int written = ber_len_encode(buffer + 1, end, uint32_t(length), value->data);
        if (!written) return 0;
        // A byte string therefore comes back from ber_value_decode as an OCTET STRING, not under
        // its own tag.
        buffer[0] = value->type == SNMP_BYTES ? SNMP_OCTETS : value->type;
        return written + 1;
    }
    case SNMP_OID:
        if (length > 127 || room(buffer, end) < length + 2) return 0;
        buffer[0] = SNMP_OID;
        buffer[1] = uint8_t(length);
        memcpy(buffer + 2, value->data, size_t(length));
        return length + 2;
    default:
        return ber_null_encode(buffer, end);
    }
}

int oid_subid_encode(uint32_t value, uint8_t* buffer, const uint8_t* end) {
    // Four groups of seven bits hold 28 bits, which is the limit.
    if (value >= (1u << 28)) return 0;
    int count = 1;
    while (count < 4 && (value >> (7 * count)) != 0)
        ++count;
    if (room(buffer, end) < count) return 0;
    for (int i = 0; i < count; ++i) {
        uint8_t group = uint8_t((value >> (7 * (count - 1 - i))) & 0x7F);
        // Every group but the last carries the continuation bit. 4417 is 34 * 128 + 65, so it
        // becomes A2 41.
        buffer[i] = i < count - 1 ? uint8_t(group | 0x80) : group;
    }
    return count;
}

int oid_from_text(const char* text, uint8_t* buffer, int capacity) {
    uint32_t arcs[64];
    int count = 0;
    const char* cursor = text;
    if (*cursor == '.') ++cursor;
    while (*cursor) {
        // The digit check comes before strtoul, which would itself accept blanks or a sign. It
        // also refuses two dots in a row.
        if (*cursor < '0' || *cursor > '9' || count == 64) return 0;
        char* after;
        unsigned long arc = strtoul(cursor, &after, 10);
        if (arc > 0xFFFFFFFFul) return 0;
        arcs[count++] = uint32_t(arc);
        cursor = after;
        if (*cursor == '.') {
            ++cursor;
            // A dot must be followed by another arc, so a trailing dot fails.
            if (!*cursor) return 0;
        } else if (*cursor) {
            return 0;
        }
    }
    // The first two arcs share one sub-identifier, 40 * first + second, so 1.3 becomes 43. Under 0
    // and 1 the second must stay below 40, or 0.40 and 1.0 would both give 40.
    if (count < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] > 39)) return 0;
    const uint8_t* end = buffer + capacity;
    int length = oid_subid_encode(arcs[0] * 40 + arcs[1], buffer, end);
    if (!length) return 0;
    for (int i = 2; i < count; ++i) {
        int written = oid_subid_encode(arcs[i], buffer + length, end);
        if (!written) return 0;
        length += written;
    }
    return length;
}

// Takes at least one byte when the cursor is before end, which lets the loop in oid_compare
// finish. At end it returns 0 and does not move.
uint32_t oid_subid_read(const uint8_t** cursor, const uint8_t* end) {
    uint32_t value = 0;
    const uint8_t* p = *cursor;
    while (p < end) {
        uint8_t byte = *p++;
        value = (value << 7) | (byte & 0x7F);
        if (!(byte & 0x80)) break;
    }
    *cursor = p;
    return value;
}

int oid_compare(const uint8_t* a, int a_length, const uint8_t* b, int b_length) {
    const uint8_t* a_end = a + a_length;
    const uint8_t* b_end = b + b_length;
    while (a < a_end && b < b_end) {
        // Values are compared rather than raw bytes: 16383 is FF 7F and 16384 is 81 80 00, which a
        // byte comparison would put the wrong way round.
        uint32_t x = oid_subid_read(&a, a_end);
        uint32_t y = oid_subid_read(&b, b_end);
        if (x != y) return x < y ? -1 : 1;
    }
    // Here everything compared so far was equal, so the OID with bytes left is the longer one and
    // sorts after its prefix.
    if (a < a_end) return 1;
    if (b < b_end) return -1;
    return 0;
}

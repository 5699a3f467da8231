/*
 * Translates object names and values between the SNMP records and the compact element format.
 * Encoding writes one identifier element and may add one value element behind it, while decoding
 * starts in compact_element_read, which checks the header and points at the content without
 * copying it. Identifiers pass through two number formats, BER's seven bits per byte on the record
 * side and a counted byte group on the compact side. The routines share no state, so everything a
 * caller learns is in the returned byte count and the record it passed in.
 */
#include "net/snmp/compact.h"

#include "net/snmp/ber.h"

#include <cstring>

namespace {

constexpr uint32_t COMPACT_SUBID_LIMIT = 0x10000;

// The next sub-identifier of an identifier element's content; false when it is cut off.
bool subid_next(const uint8_t** cursor, const uint8_t* end, uint32_t* value) {
    // The caller's cursor moves only on success; on a refusal it still points at the element that
    // failed.
    const uint8_t* p = *cursor;
    if (p >= end) return false;
    if (*p < 0x80) {
        *value = *p;
        *cursor = p + 1;
        return true;
    }
    // The low seven bits count the bytes that follow: 0x82 0x11 0x41 has count 2 and gives 0x1141,
    // which is 4417.
    int count = *p & 0x7F;
    // A lone 0x80 has count 0 and is refused. At most three bytes are taken, so the number stays
    // below 2^24 and the shifts cannot overflow.
    if (count < 1 || count > 3 || end - (p + 1) < count) return false;
    uint32_t number = 0;
    for (int i = 1; i <= count; ++i)
        number = (number << 8) | p[i];
    *value = number;
    *cursor = p + 1 + count;
    return true;
}

// Writes the elements of the identifier's content to a new buffer; the BER first byte is
// one sub-identifier.
int oid_elements(const SnmpOid* oid, uint8_t* out, const uint8_t* end) {
    const uint8_t* cursor = oid->content;
    const uint8_t* content_end = oid->content + oid->length;
    uint8_t* p = out;
    while (cursor < content_end) {
        uint32_t subid = oid_subid_read(&cursor, content_end);
        // The limit is what lets two bytes hold every larger number below; without it the high
        // bits would be lost in the casts.
        if (subid >= COMPACT_SUBID_LIMIT) return -1;
        if (subid < 0x80) {
            if (p >= end) return -1;
            *p++ = uint8_t(subid);
        } else {
            // Numbers from 0x80 to 0xFF take this form too, with a zero high byte: 200 is written
            // 82 00 C8.
            if (end - p < 3) return -1;
            *p++ = 0x82;
            *p++ = uint8_t(subid >> 8);
            *p++ = uint8_t(subid);
        }
    }
    return int(p - out);
}

// The integer's big-endian bytes without leading zero bytes (a negative number keeps its
// sign in the fewest two's complement bytes).
int integer_bytes(int32_t number, uint8_t* out) {
    uint8_t bytes[4] = {uint8_t(uint32_t(number) >> 24), uint8_t(uint32_t(number) >> 16),
                        uint8_t(uint32_t(number) >> 8), uint8_t(number)};
    // Index of the first byte to keep. The caller's buffer needs room for up to four bytes.
    int first = 0;
    if (number >= 0) {
        // Zero passes all four bytes and yields a count of 0, while 0x1234 keeps the last two.
        while (first < 4 && bytes[first] == 0)
            ++first;
    } else {
        // An FF may go only while the next byte still carries the sign bit: -2 shrinks to FE, but
        // -129 stays FF 7F. Stopping at index 3 leaves -1 its one byte.
        while (first < 3 && bytes[first] == 0xFF && (bytes[first + 1] & 0x80))
            ++first;
    }
    memcpy(out, bytes + first, size_t(4 - first));
    return 4 - first;
}

} // namespace

int compact_element_read(const uint8_t* p, const uint8_t* end, CompactElement* element) {
    if (end - p < 2) return 0;
    // Header 12 00 gives length 0x200, 512 bytes; the format's largest is 1023.
    int length = ((p[0] & 0x03) << 8) | p[1];
    if (end - (p + 2) < length) return 0;
    element->type = p[0] & 0xFC;
    element->length = length;
    element->content = p + 2;
    return 2 + length;
}

int compact_request_encode(uint8_t* out, const uint8_t* end, const SnmpOid* oid,
                           const SnmpValue* value, uint8_t type) {
    if (end - out < 2 || oid->length > SNMP_OID_MAX) return 0;
    // The identifier goes in behind a two-byte gap, because the header needs its length, known
    // only afterwards.
    int elements = oid_elements(oid, out + 2, end);
    if (elements < 0 || elements > 0x3FF) return 0;
    out[0] = uint8_t(COMPACT_OID | (elements >> 8));
    out[1] = uint8_t(elements);
    uint8_t* p = out + 2 + elements;
    if (!value) return int(p - out);

    if (type == COMPACT_UNSIGNED || type == COMPACT_SIGNED || type == COMPACT_TEXT) {
        // The length field of these types is a single byte, so content stops at 255 bytes and the
        // rest of a longer value is left out.
        uint8_t content[255];
        int count = 0;
        if (snmp_is_integer_type(value->type)) {
            count = value->integer() == 0 ? 0 : integer_bytes(value->integer(), content);
        } else {
            int length = value->length < SNMP_VALUE_MAX ? value->length : SNMP_VALUE_MAX;
            // Zero bytes do not count towards the 255. A negative length simply runs no round.
            for (int i = 0; i < length && count < int(sizeof content); ++i)
                if (value->data[i]) content[count++] = value->data[i];
        }
        // The identifier is already in the buffer when this fails, so only the returned 0 tells
        // the caller to discard it.
        if (end - p < 2 + count) return 0;
        *p++ = type;
        *p++ = uint8_t(count);
        memcpy(p, content, size_t(count));
        p += count;
    } else if (type == COMPACT_BYTES_10 || type == COMPACT_BYTES_14) {
        // The data bytes go out as they lie in the record, so an integer is four bytes in the
        // machine's own order, not big-endian as above.
        int length = value->length < 0 ? 0 : value->length;
        if (length > SNMP_VALUE_MAX) length = SNMP_VALUE_MAX;
        if (end - p < 2 + length) return 0;
        *p++ = uint8_t(type | (length >> 8));
        *p++ = uint8_t(length);
        memcpy(p, value->data, size_t(length));
        p += length;
    }
    return int(p - out);
}

int compact_value_decode(const uint8_t* p, const uint8_t* end, SnmpValue* value) {
    CompactElement element;
    int used = compact_element_read(p, end, &element);
    if (!used) return 0;
    const uint8_t* content = element.content;
    const uint8_t* content_end = content + element.length;
    switch (element.type) {
    case COMPACT_OID: {
        if (element.length <= 1) {
            value->type = SNMP_NULL;
            value->length = 0;
            return used;
        }
        // The identifier is built here and copied at the end, so a malformed one leaves the value
        // record as it was.
        uint8_t ber[SNMP_VALUE_MAX];
        int length = 0;
        uint32_t subid;
        // The first two sub-identifiers (1.3) become the one BER byte 43.
        if (!subid_next(&content, content_end, &subid) ||
            !subid_next(&content, content_end, &subid))
            return 0;
        ber[length++] = 43;
        while (content < content_end) {
            if (!subid_next(&content, content_end, &subid)) return 0;
            // Each number is written again in BER form: 82 04 E0 is 1248, or 9 * 128 + 96, and
            // becomes 89 60.
            int written = oid_subid_encode(subid, ber + length, ber + sizeof ber);
            if (!written) return 0;
            length += written;
        }
        value->type = SNMP_OID;
        value->length = int16_t(length);
        memcpy(value->data, ber, size_t(length));
        return used;
    }
    case COMPACT_UNSIGNED:
    case COMPACT_SIGNED: {
        if (element.length > 4) return 0;
        uint32_t number = 0;
        // Starting from all ones extends the sign: signed FF FE ends as FFFFFFFE, which is -2,
        // whereas the unsigned type starts from zero and gives 65534. No content bytes give 0.
        if (element.type == COMPACT_SIGNED && element.length > 0 && (content[0] & 0x80))
            number = 0xFFFFFFFFu;
        for (int i = 0; i < element.length; ++i)
            number = (number << 8) | content[i];
        value->set_integer(SNMP_INTEGER, int32_t(number));
        return used;
    }
    case COMPACT_BYTES_0C:
    case COMPACT_BYTES_10:
    case COMPACT_BYTES_14:
    case COMPACT_TEXT:
        // A header can announce up to 1023 bytes but the record holds 512. The check refuses such
        // an element, where set_bytes alone would cut it.
        if (element.length > SNMP_VALUE_MAX) return 0;
        value->set_bytes(SNMP_OCTETS, content, element.length);
        return used;
    case COMPACT_NULL_18:
    case COMPACT_NULL_1C:
        value->type = SNMP_NULL;
        value->length = 0;
        return used;
    default:
        // The size is still returned, so a caller can step over an element of a type not handled
        // here.
        return used;
    }
}

int compact_oid_decode(const uint8_t* p, const uint8_t* end, SnmpOid* oid) {
    CompactElement element;
    int used = compact_element_read(p, end, &element);
    if (!used || element.type != COMPACT_OID) return 0;
    const uint8_t* content = element.content;
    const uint8_t* content_end = content + element.length;
    uint8_t ber[SNMP_OID_MAX];
    int length = 0;
    // The first number is expected to be the merged 43, as compact_request_encode writes it,
    // whereas compact_value_decode reads 1 and 3 separately.
    while (content < content_end) {
        uint32_t subid;
        if (!subid_next(&content, content_end, &subid)) return 0;
        int written = oid_subid_encode(subid, ber + length, ber + sizeof ber);
        if (!written) return 0;
        length += written;
    }
    // The local buffer is no larger than the record's content, so the copy fits and the length
    // fits its one byte. Failures above leave the record untouched.
    memcpy(oid->content, ber, size_t(length));
    oid->length = uint8_t(length);
    return used;
}

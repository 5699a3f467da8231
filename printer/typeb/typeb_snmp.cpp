/*
 * Builds SNMP request PDUs in a caller's buffer and takes replies and traps apart with a bounded
 * BER cursor. The encoder writes the innermost varbind first and wraps it outwards, because each
 * enclosing length depends on what it holds. The decoders move a Reader down the nested structure,
 * narrowing its end at each level, so fields have to be read in wire order. No state is kept
 * between calls, and a decoder that reports failure may have filled part of its results.
 */
#include "printer/typeb/typeb_snmp.h"

#include <cstring>
#include <initializer_list>

namespace {

const uint8_t EPSON_CARD_MIB[] = {0x2B, 6, 1, 4, 1, 0x89, 0x60, 1, 3};

// A bounded reader of BER.
struct Reader {
    const uint8_t* at;
    const uint8_t* end;

    // Reads a tag and length: false when they or the content run past the end.
    bool header(uint8_t* tag, int* length) {
        if (end - at < 2) return false;
        *tag = *at++;
        int first = *at++;
        if (first < 0x80) {
            *length = first;
        } else {
            // In the long form the low seven bits count the length bytes that follow: 82 01 2C
            // gives 0x012C, or 300. A count of 0, BER's indefinite form, is refused.
            int bytes = first & 0x7F;
            if (bytes == 0 || bytes > 2 || end - at < bytes) return false;
            *length = 0;
            for (int n = 0; n < bytes; ++n) *length = *length << 8 | *at++;
        }
        return *length <= end - at;
    }
    bool integer(int32_t* number) {
        uint8_t tag;
        int length;
        if (!header(&tag, &length) || tag != SNMP_INTEGER || length < 1 || length > 4) return false;
        // The signed first byte fills the upper bits with the sign: FF 7F starts as -1 and becomes
        // 0xFFFFFF7F, which is -129.
        int32_t value = int8_t(at[0]);
        for (int n = 1; n < length; ++n) value = int32_t(uint32_t(value) << 8 | at[n]);
        at += length;
        *number = value;
        return true;
    }
    bool enter(uint8_t expected) {
        uint8_t tag;
        int length;
        if (!header(&tag, &length) || tag != expected) return false;
        // Narrowing end confines later reads to this element. The old end is lost, so a caller
        // that must go on after the element enters it on a copy, as varbind does.
        end = at + length;
        return true;
    }
    bool oid(SnmpOid* out) {
        uint8_t tag;
        int length;
        if (!header(&tag, &length) || tag != SNMP_OID || length > SNMP_OID_MAX) return false;
        out->tag = SNMP_OID;
        out->length = uint8_t(length);
        memcpy(out->content, at, size_t(length));
        at += length;
        return true;
    }
    bool value(SnmpValue* out) {
        uint8_t tag;
        int length;
        if (!header(&tag, &length)) return false;
        // Five bytes are accepted because an unsigned 32-bit value with its top bit set carries a
        // leading zero, as in 00 FF FF FF FF. The shifts below push that extra byte out.
        if (snmp_is_integer_type(tag) && length >= 1 && length <= 5) {
            uint32_t number = tag == SNMP_INTEGER && (at[0] & 0x80) ? 0xFFFFFFFF : 0;
            for (int n = 0; n < length; ++n) number = number << 8 | at[n];
            out->set_integer(tag, int32_t(number));
        } else {
            out->set_bytes(tag, at, length);
        }
        at += length;
        return true;
    }
    // A varbind SEQUENCE: its object and value; the reader moves past it.
    bool varbind(SnmpOid* oid_out, SnmpValue* value_out) {
        Reader inner = *this;
        if (!inner.enter(SNMP_SEQUENCE)) return false;
        if (!inner.oid(oid_out) || !inner.value(value_out)) return false;
        // Jumping to the end of the SEQUENCE also skips whatever follows the value inside it.
        at = inner.end;
        return true;
    }
};

// Writes a BER length in its shortest form and returns the bytes used: 5 is 05, 200 is 81 C8, 300
// is 82 01 2C.
int put_length(uint8_t* at, int length) {
    if (length < 0x80) {
        at[0] = uint8_t(length);
        return 1;
    }
    if (length < 0x100) {
        at[0] = 0x81;
        at[1] = uint8_t(length);
        return 2;
    }
    at[0] = 0x82;
    at[1] = uint8_t(length >> 8);
    at[2] = uint8_t(length);
    return 3;
}

// The value's BER: INTEGER as its big-endian bytes without leading zeros (one zero byte for
// 0), every other type as type, one-byte length and the bytes.
int put_value(uint8_t* at, const SnmpValue* value) {
    if (!value) {
        at[0] = SNMP_NULL;
        at[1] = 0;
        return 2;
    }
    if (snmp_is_integer_type(value->type)) {
        uint32_t number = uint32_t(value->integer());
        uint8_t bytes[4];
        int count = 0;
        // The count test keeps zero bytes after the first significant one, so 0x010002 gives 01 00
        // 02; the shift test lets 0 produce its single byte.
        for (int shift = 24; shift >= 0; shift -= 8)
            if (count > 0 || (number >> shift & 0xFF) || shift == 0)
                bytes[count++] = uint8_t(number >> shift);
        at[0] = value->type;
        at[1] = uint8_t(count);
        memcpy(at + 2, bytes, size_t(count));
        return 2 + count;
    }
    // The cut at 255 keeps the value within the space that the varbind array of typeb_pdu_encode
    // reserves for it.
    int length = value->length > 255 ? 255 : value->length;
    at[0] = value->type;
    at[1] = uint8_t(length);
    memcpy(at + 2, value->data, size_t(length));
    return 2 + length;
}

} // namespace

bool typeb_oid_under(const SnmpOid& oid, const uint8_t* prefix, int prefix_length) {
    return oid.length >= prefix_length && memcmp(oid.content, prefix, size_t(prefix_length)) == 0;
}

SnmpOid typeb_oid(std::initializer_list<uint32_t> arcs) {
    SnmpOid oid;
    auto arc = arcs.begin();
    // The list needs at least one arc. 1.3 becomes 1 * 40 + 3 = 43, or 0x2B.
    uint32_t first = *arc++;
    uint32_t second = arc != arcs.end() ? *arc++ : 0;
    oid.content[oid.length++] = uint8_t(first * 40 + second);
    for (; arc != arcs.end(); ++arc) {
        uint8_t groups[5];
        int count = 0;
        uint32_t value = *arc;
        // Splits the arc into 7-bit groups, lowest first; the loop after it writes them highest
        // first, with 0x80 on each but the last. 1248 splits into 0x60 and 9 and is written as 89
        // 60.
        do {
            groups[count++] = value & 0x7F;
            value >>= 7;
        } while (value);
        while (count > 0 && oid.length < SNMP_OID_MAX) {
            --count;
            oid.content[oid.length++] = uint8_t(groups[count] | (count > 0 ? 0x80 : 0));
        }
    }
    return oid;
}

int typeb_pdu_encode(int pdu_type, const SnmpOid& oid, const SnmpValue* value, uint8_t* buffer) {
    if (typeb_oid_under(oid, EPSON_CARD_MIB, sizeof EPSON_CARD_MIB)) pdu_type |= 0x40;
    bool set = (pdu_type & 0x0F) == 3;
    // The varbind from its inside out: OID, value, then the SEQUENCEs and the INTEGERs.
    uint8_t varbind[2 + SNMP_OID_MAX + 2 + 255];
    int used = 0;
    varbind[used++] = SNMP_OID;
    varbind[used++] = oid.length;
    memcpy(varbind + used, oid.content, oid.length);
    used += oid.length;
    used += put_value(varbind + used, set ? value : nullptr);

    uint8_t body[TYPEB_PDU_MAX];
    int length = 0;
    static const uint8_t INTEGERS[] = {0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00};
    memcpy(body, INTEGERS, sizeof INTEGERS);
    length = sizeof INTEGERS;
    // The inner header is built apart because the list length must include it: 20 varbind bytes
    // take a 2-byte header, so the list length is 22.
    uint8_t inner[4];
    int inner_header = put_length(inner + 1, used) + 1;
    inner[0] = SNMP_SEQUENCE;
    int list_length = inner_header + used;
    body[length++] = SNMP_SEQUENCE;
    length += put_length(body + length, list_length);
    memcpy(body + length, inner, size_t(inner_header));
    length += inner_header;
    memcpy(body + length, varbind, size_t(used));
    length += used;
    if (!set && length > 255) return 0;
    // Get and GetNext have a one-byte length; a Set takes the long form when it needs it.
    buffer[0] = uint8_t(pdu_type);
    int head = 1 + put_length(buffer + 1, length);
    // The tag and length are already in buffer here, so its content means nothing after a 0.
    if (head + length > TYPEB_PDU_MAX) return 0;
    memcpy(buffer + head, body, size_t(length));
    return head + length;
}

int typeb_reply_decode(const uint8_t* bytes, int length, SnmpOid* oid, SnmpValue* value) {
    Reader reader{bytes, bytes + length};
    uint8_t tag;
    int pdu_length;
    if (!reader.header(&tag, &pdu_length)) return 5;
    // Works as enter does, but accepts any PDU tag.
    reader.end = reader.at + pdu_length;
    int32_t id, status, index;
    if (!reader.integer(&id) || !reader.integer(&status) || !reader.integer(&index)) return 5;
    // Status 2 is SNMP's noSuchName; oid and value are left untouched.
    if (status == 2) return 2;
    if (status != 0) return 5;
    if (!reader.enter(SNMP_SEQUENCE) || !reader.varbind(oid, value)) return 5;
    return 0;
}

bool typeb_trap_decode(const uint8_t* bytes, int length, TypeBTrap* trap) {
    Reader reader{bytes, bytes + length};
    if (!reader.enter(0xA4) || !reader.oid(&trap->enterprise)) return false;
    SnmpValue agent; // the agent address, then the time stamp: not used
    if (!reader.value(&agent) || !reader.integer(&trap->generic) ||
        !reader.integer(&trap->specific) || !reader.value(&agent))
        return false;
    if (!reader.enter(SNMP_SEQUENCE)) return false;
    trap->count = 0;
    // Varbinds past the limit are still parsed, so a malformed one there fails the whole trap. An
    // empty list succeeds with count 0.
    while (reader.at < reader.end) {
        SnmpOid oid;
        SnmpValue value;
        if (!reader.varbind(&oid, &value)) return false;
        if (trap->count < TYPEB_TRAP_VARBINDS) {
            trap->oids[trap->count] = oid;
            trap->values[trap->count] = value;
            ++trap->count;
        }
    }
    return true;
}

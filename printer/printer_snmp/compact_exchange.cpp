/*
 * Carries Get, GetNext and Set to a printer in the compact format, one request and one reply per
 * round. Each operation encodes into the caller's buffer; exchange copies that out to the port and
 * then reads the reply over it, so a further round must encode again. compact_reply_parse turns
 * the reply into an SNMP status or into a signal to go round again, which GetNext answers by
 * raising the last identifier byte and Set by trying its next value type.
 */
#include "printer/printer_snmp/compact_exchange.h"

#include "core/data_block.h"
#include "net/snmp/compact.h"
#include "net/snmp/snmp_value.h"
#include "printer/port/peripheral_io.h"
#include "printer/printer_snmp/channel_exchange.h"

#include <cstring>

namespace {

// The value types a Set tries, in order; the last sends no value.
constexpr uint8_t SET_TYPES[] = {COMPACT_SIGNED,   COMPACT_BYTES_10, COMPACT_TEXT,
                                 COMPACT_BYTES_14, COMPACT_UNSIGNED, COMPACT_NO_VALUE};

// True when the reply holds its code, status, identifier and (on success) value.
bool reply_complete(const uint8_t* reply, int filled) {
    if (filled < 2) return false;
    // A status from 0x80 up is taken as the end of the reply, so no identifier or value is waited
    // for.
    if (reply[1] >= 0x80) return true;
    CompactElement element;
    const uint8_t* end = reply + filled;
    int used = compact_element_read(reply + 2, end, &element);
    if (!used) return false;
    const uint8_t* value = reply + 2 + used;
    return value < end ? compact_element_read(value, end, &element) != 0 : false;
}

// Writes the request and reads its reply; the reply's bytes, 0 or less on failure.
int exchange(PeripheralIO* port, int handle, uint8_t* buffer, int length) {
    DataBlock block;
    if (!data_block_alloc(&block, length)) return 0;
    memcpy(block.data, buffer, size_t(length));
    block.length = length;
    if (port->write(handle, &block, PRINTER_SNMP_WAIT) != 1) {
        data_block_release(&block);
        return 0;
    }
    int filled = 0;
    // Silence or a full buffer also ends the loop; the bytes read so far still go to the parser,
    // which decides what they are worth.
    while (filled < PRINTER_SNMP_BUFFER && !reply_complete(buffer, filled)) {
        int count =
            port->read(handle, buffer + filled, PRINTER_SNMP_BUFFER - filled, PRINTER_SNMP_WAIT);
        if (count <= 0) break;
        filled += count;
    }
    return filled;
}

int encode_request(uint8_t* buffer, uint8_t code, const SnmpOid* oid, const SnmpValue* value,
                   uint8_t type) {
    buffer[0] = code;
    int length = compact_request_encode(buffer + 1, buffer + PRINTER_SNMP_BUFFER, oid, value, type);
    // The code byte goes in front of the encoded part and is counted here; 0 stays the sign of
    // failure.
    return length ? length + 1 : 0;
}

} // namespace

int compact_reply_parse(const uint8_t* reply, int length, uint8_t code, const SnmpOid* request,
                        SnmpOid* found, SnmpValue* value) {
    // A Get must be answered with 0x80, a GetNext with 0x81 and a Set with 0x84.
    if (length < 2 || reply[0] != 0x80 + code) return SNMP_GEN_ERR;
    uint8_t status = reply[1];
    const uint8_t* end = reply + length;
    if (code == COMPACT_SET) {
        if (status == COMPACT_TYPE_REFUSED || status == COMPACT_TYPE_REFUSED_2)
            return COMPACT_PARSE_REFUSED;
        if (status == COMPACT_NO_SUCH_OBJECT) return SNMP_NO_SUCH_NAME;
        // A Set accepts a status below 0x80 as success, while the other two codes accept only
        // COMPACT_OK.
        if (status >= 0x80) return SNMP_GEN_ERR;
    } else if (code == COMPACT_GETNEXT) {
        if (status == COMPACT_STEP_ON) return COMPACT_PARSE_STEP_ON;
        if (status == COMPACT_END_OF_MIB) return SNMP_NO_SUCH_NAME;
        if (status != COMPACT_OK) return SNMP_GEN_ERR;
    } else {
        if (status == COMPACT_NO_SUCH_OBJECT) return SNMP_NO_SUCH_NAME;
        if (status != COMPACT_OK) return SNMP_GEN_ERR;
    }

    const uint8_t* p = reply + 2;
    CompactElement element;
    // A Set reply may carry one null field before the identifier.
    if (code == COMPACT_SET && p < end && (*p & 0xFC) == COMPACT_NULL_18) {
        int used = compact_element_read(p, end, &element);
        if (!used) return SNMP_GEN_ERR;
        p += used;
    }
    int used = compact_element_read(p, end, &element);
    if (!used || element.type != COMPACT_OID) return SNMP_GEN_ERR;
    SnmpOid next;
    if (code == COMPACT_GETNEXT) {
        if (element.length >= 256) return SNMP_GEN_ERR;
        // Tested before the first bytes are compared, since an empty identifier has none.
        if (element.length == 0 || request->length == 0) return SNMP_NO_SUCH_NAME;
        // The walk left the subtree the request began in.
        if (element.content[0] > request->content[0]) return SNMP_NO_SUCH_NAME;
        if (!compact_oid_decode(p, end, &next)) return SNMP_GEN_ERR;
    }
    p += used;
    // Starting from the caller's value means a reply that ends after its identifier succeeds and
    // leaves that value unchanged.
    SnmpValue answer = *value;
    if (p < end && !compact_value_decode(p, end, &answer)) return SNMP_GEN_ERR;
    if (code == COMPACT_GETNEXT) *found = next;
    *value = answer;
    return 0;
}

int compact_get(PeripheralIO* port, int handle, SnmpOid* oid, SnmpValue* value, uint8_t* buffer) {
    int length = encode_request(buffer, COMPACT_GET, oid, nullptr, 0);
    if (!length) return SNMP_NO_SUCH_NAME;
    int replied = exchange(port, handle, buffer, length);
    if (replied <= 0) return SNMP_GEN_ERR;
    return compact_reply_parse(buffer, replied, COMPACT_GET, oid, oid, value);
}

int compact_getnext(PeripheralIO* port, int handle, SnmpOid* oid, SnmpValue* value,
                    uint8_t* buffer) {
    // The stepping is done on a copy, so the caller's identifier changes only when an object is
    // found.
    SnmpOid request = *oid;
    for (;;) {
        int length = encode_request(buffer, COMPACT_GETNEXT, &request, nullptr, 0);
        if (!length) return SNMP_NO_SUCH_NAME;
        int replied = exchange(port, handle, buffer, length);
        if (replied <= 0) return SNMP_GEN_ERR;
        int status = compact_reply_parse(buffer, replied, COMPACT_GETNEXT, &request, oid, value);
        if (status != COMPACT_PARSE_STEP_ON) return status;
        // Step on after the object the printer did not find; a last byte that would leave
        // a single-byte sub-identifier ends the walk here.
        if (request.length == 0 || request.content[request.length - 1] >= 0x7F)
            return SNMP_NO_SUCH_NAME;
        // 3.2.1 becomes 3.2.2. The byte rises by one a round and stops at 0x7F, which bounds the
        // loop at 128 requests.
        ++request.content[request.length - 1];
    }
}

int compact_set(PeripheralIO* port, int handle, SnmpOid* oid, SnmpValue* value, uint8_t* buffer) {
    for (uint8_t type : SET_TYPES) {
        int length = encode_request(buffer, COMPACT_SET, oid, value, type);
        if (!length) return SNMP_NO_SUCH_NAME;
        int replied = exchange(port, handle, buffer, length);
        if (replied <= 0) return SNMP_GEN_ERR;
        // A refusal returns before the value is written, so the next type encodes the same value.
        int status = compact_reply_parse(buffer, replied, COMPACT_SET, oid, oid, value);
        if (status != COMPACT_PARSE_REFUSED) return status;
    }
    // The printer refused all six forms, the one without a value included.
    return SNMP_NO_SUCH_NAME;
}

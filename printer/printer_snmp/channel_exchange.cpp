/*
 * Sends one SNMP request PDU over an open printer channel and waits for the reply that answers it.
 * snmp_over_channel drives an exchange: it builds the PDU, writes it as a data block, then reads
 * and parses messages until one is not late. Framing comes before parsing, so the parser sees one
 * complete message at a time, while bytes behind it stay in the reply buffer for the next round.
 * The text variant wraps a Get around the same path. The request counter is the one piece of state
 * kept between exchanges.
 */
#include "printer/printer_snmp/channel_exchange.h"

#include "core/data_block.h"
#include "net/snmp/ber.h"
#include "net/snmp/snmp_value.h"
#include "printer/port/peripheral_io.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// The request-id counter; ids are compared in 7 bits.
uint8_t request_counter = 0;

// Late: our id lies less than half the 7-bit circle after the reply's.
bool is_late(int reply_id, int our_id) {
    // Our id 2 against reply 127 gives (2 - 127) & 0x7F = 3, so late across the wrap; reply 3
    // gives 127, so not late.
    int behind = (our_id - reply_id) & 0x7F;
    return behind > 0 && behind < 64;
}

bool write_block(PeripheralIO* port, int handle, const uint8_t* bytes, int length) {
    DataBlock block;
    if (!data_block_alloc(&block, length)) return false;
    memcpy(block.data, bytes, size_t(length));
    block.length = length;
    // A result of 1 means the port has taken the block over; otherwise it is still ours to
    // release.
    if (port->write(handle, &block, PRINTER_SNMP_WAIT) == 1) return true;
    data_block_release(&block);
    return false;
}

// Reads until the buffer holds a complete message; bytes after it stay for the next one.
// The message's length, or 0 or less when the printer sent nothing, failed or overran.
int read_message(PeripheralIO* port, int handle, uint8_t* buffer, int* filled) {
    for (;;) {
        // Checked before reading, because bytes left behind a late reply may already hold the next
        // message.
        int length = ber_message_length(buffer, *filled, PRINTER_SNMP_BUFFER);
        if (length != 0) return length;
        // The room left is above 0 here: a full buffer holds either a complete message or a
        // refused header.
        int count =
            port->read(handle, buffer + *filled, PRINTER_SNMP_BUFFER - *filled, PRINTER_SNMP_WAIT);
        if (count <= 0) return count < 0 ? count : 0;
        *filled += count;
    }
}

void consume(uint8_t* buffer, int* filled, int length) {
    memmove(buffer, buffer + length, size_t(*filled - length));
    *filled -= length;
}

} // namespace

int ber_message_length(const uint8_t* buffer, int filled, int capacity) {
    if (filled < 2) return 0;
    uint8_t first = buffer[1];
    // 0x80 is the indefinite length form, and above 0x84 the length would take more than four
    // bytes.
    if (first == 0x80 || first > 0x84) return -1;
    int header = first < 0x80 ? 2 : 2 + (first & 0x7F);
    if (filled < header) return 0;
    uint32_t length;
    if (!ber_len_decode(buffer + 1, buffer + header, &length)) return -1;
    // Comparing before adding keeps the total within int. With capacity 2048, the header A2 82 08
    // 00 announces 2048 bytes where 2044 remain, so it is refused.
    if (length > uint32_t(capacity - header)) return -1;
    int total = header + int(length);
    return filled >= total ? total : 0;
}

int channel_request_build(uint8_t* out, const uint8_t* end, int pdu_type, int request_id,
                          const SnmpOid* oid, const SnmpValue* value) {
    // The binding first, in a buffer of its own, then the fields and the binding.
    uint8_t binding[SNMP_OID_MAX + SNMP_VALUE_MAX + 16];
    const uint8_t* binding_end = binding + sizeof binding;
    int length = ber_oid_encode(binding, binding_end, oid);
    if (!length) return 0;
    int value_length = pdu_type == SNMP_PDU_SET
                           ? ber_value_encode(binding + length, binding_end, value)
                           : ber_null_encode(binding + length, binding_end);
    if (!value_length) return 0;
    // The first wrap makes the binding, the second the list that holds it.
    length = ber_tlv_wrap(binding, binding_end, SNMP_SEQUENCE, uint32_t(length + value_length));
    if (!length) return 0;
    length = ber_tlv_wrap(binding, binding_end, SNMP_SEQUENCE, uint32_t(length));
    if (!length) return 0;

    uint8_t* p = out; // the PDU's tag and length are put in front at the end
    int head = 0;
    for (uint32_t field : {uint32_t(request_id), 0u, 0u}) {
        int written = ber_int_encode(p + head, end, SNMP_INTEGER, field);
        if (!written) return 0;
        head += written;
    }
    if (end - (p + head) < length) return 0;
    memcpy(p + head, binding, size_t(length));
    int pdu = ber_tlv_wrap(out, end, uint8_t(pdu_type), uint32_t(head + length));
    return pdu;
}

int channel_reply_parse(const uint8_t* reply, int length, int request_id, int pdu_type,
                        SnmpOid* oid, SnmpValue* value) {
    const uint8_t* p = reply;
    const uint8_t* end = reply + length;
    uint8_t tag;
    uint32_t content;
    int used = ber_header_decode(p, end, &tag, &content);
    if (!used || tag != SNMP_RESPONSE) return SNMP_NO_SUCH_NAME;
    end = p + used + content;
    p += used;
    int32_t id, status, index;
    if (p >= end || *p != SNMP_INTEGER || !(used = ber_int_decode(p, end, &id)))
        return SNMP_NO_SUCH_NAME;
    p += used;
    // The id is judged before the error status, so an error meant for an earlier request is not
    // taken as ours.
    if ((id & 0x7F) != (request_id & 0x7F))
        return is_late(id & 0x7F, request_id & 0x7F) ? REPLY_LATE : SNMP_NO_SUCH_NAME;
    if (p >= end || *p != SNMP_INTEGER || !(used = ber_int_decode(p, end, &status)))
        return SNMP_NO_SUCH_NAME;
    p += used;
    if (status != 0) return status > 0 && status <= SNMP_GEN_ERR ? status : SNMP_GEN_ERR;
    if (p >= end || *p != SNMP_INTEGER || !(used = ber_int_decode(p, end, &index)))
        return SNMP_NO_SUCH_NAME;
    p += used;
    for (int level = 0; level < 2; ++level) {
        used = ber_header_decode(p, end, &tag, &content);
        if (!used || tag != SNMP_SEQUENCE) return SNMP_NO_SUCH_NAME;
        p += used;
    }
    SnmpOid found;
    used = ber_name_decode(p, end, &found);
    if (!used) return SNMP_NO_SUCH_NAME;
    p += used;
    SnmpValue answer;
    if (!ber_value_decode(p, end, &answer)) return SNMP_NO_SUCH_NAME;
    // Written only once everything has decoded, so a refused reply leaves the caller's identifier
    // and value alone.
    if (pdu_type == SNMP_PDU_GETNEXT) *oid = found;
    *value = answer;
    return 0;
}

int snmp_over_channel(PeripheralIO* port, int handle, int pdu_type, SnmpOid* oid,
                      SnmpValue* value) {
    std::unique_ptr<uint8_t[]> request(new (std::nothrow) uint8_t[PRINTER_SNMP_BUFFER]);
    std::unique_ptr<uint8_t[]> reply(new (std::nothrow) uint8_t[PRINTER_SNMP_BUFFER]);
    if (!request || !reply) return SNMP_NO_SUCH_NAME;
    // Ids run from 0 to 127 and repeat; in that range the BER INTEGER takes a single content byte.
    int id = request_counter++ & 0x7F;
    int length = channel_request_build(request.get(), request.get() + PRINTER_SNMP_BUFFER, pdu_type,
                                       id, oid, value);
    if (!length || !write_block(port, handle, request.get(), length)) return SNMP_NO_SUCH_NAME;
    int filled = 0;
    for (;;) {
        int message = read_message(port, handle, reply.get(), &filled);
        if (message <= 0) return SNMP_NO_SUCH_NAME;
        int status = channel_reply_parse(reply.get(), message, id, pdu_type, oid, value);
        if (status != REPLY_LATE) return status;
        // One read may bring the late reply and ours together, so only the late message is
        // dropped.
        consume(reply.get(), &filled, message);
    }
}

int snmp_over_channel_text(PeripheralIO* port, int handle, const uint8_t* oid, char* text,
                           size_t capacity) {
    if (capacity == 0) return SNMP_NO_SUCH_NAME;
    text[0] = 0;
    SnmpOid name;
    // The byte after the tag is taken as the whole length, so the identifier's content must be
    // under 128 bytes.
    if (!ber_name_decode(oid, oid + 2 + oid[1], &name)) return SNMP_NO_SUCH_NAME;
    SnmpValue value;
    int status = snmp_over_channel(port, handle, SNMP_PDU_GET, &name, &value);
    if (status != 0) return status;
    size_t length = 0;
    if (!snmp_is_integer_type(value.type) && value.type != SNMP_NULL) {
        size_t available = size_t(value.length > 0 ? value.length : 0);
        // One byte is kept for the NUL: with capacity 4, abcdef is cut to abc.
        while (length < available && length + 1 < capacity && value.data[length])
            ++length;
        memcpy(text, value.data, length);
    }
    text[length] = 0;
    return 0;
}

/*
 * Turns the host's bytes into values and the configured printers into the list the device sends
 * back. It keeps no state of its own; only the list reads param_block. The information block's
 * length is tested before its offsets are followed, and binary numbers are low byte first
 * throughout. For the list, thinprint_printer_list gives each named printer a Writer over the
 * space that is left and counts the record only if all of it went in.
 */
#include "services/thinprint/thinprint_wire.h"

#include "core/param_block.h"
#include "core/ucs2.h"

#include <zlib.h>

#include <cstring>

namespace {

constexpr size_t COMMAND_OFFSET = 24;
// An offset in the data-block header; the four after it belong to the information block.
constexpr size_t LENGTH_OFFSET = 2;
constexpr size_t REFUSE_OFFSET = 2;
constexpr size_t USER_OFFSET = 4;
constexpr size_t DOCUMENT_OFFSET = 6;
constexpr size_t HOST_OFFSET = 10;
constexpr size_t LIST_HEADER = 8;
constexpr size_t NAME_UNITS = 64; // names and drivers, each
constexpr size_t CLASS_BYTES = 8;
constexpr size_t NARROW_NUMBER_FIELD = 12; // the digit and 11 zero bytes
constexpr int PRINTERS = 8;

uint32_t le32(const uint8_t* bytes) {
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would run
    // into the sign bit.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

uint16_t le16(const uint8_t* bytes) {
    return uint16_t(bytes[0] | bytes[1] << 8);
}

// The number at the start of the text as "%d" reads it: blanks, a sign, digits. False when
// there is none or it does not fit an int.
bool decimal(const uint8_t* text, size_t length, long* value) {
    size_t i = 0;
    while (i < length && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    size_t first = i;
    long number = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        number = number * 10 + (text[i] - '0');
        if (number > INT32_MAX) return false;
    }
    // "x" or a lone sign has no digits, and *value stays as it was. Text after the digits is
    // ignored, so "2abc" gives 2.
    if (i == first) return false;
    *value = negative ? -number : number;
    return true;
}

// The string at a 16-bit offset of the block, cut at its NUL or the block's end.
std::string block_string(const uint8_t* block, size_t size, size_t field) {
    size_t offset = le16(block + field);
    // An offset equal to the size is already outside: in a block of 14 bytes, offset 14 gives an
    // empty string.
    if (offset >= size) return {};
    const uint8_t* start = block + offset;
    const void* end = memchr(start, 0, size - offset);
    size_t length = end ? size_t(static_cast<const uint8_t*>(end) - start) : size - offset;
    return std::string(reinterpret_cast<const char*>(start), length);
}

// A bounded writer for one record: it either fits whole or the list leaves it out.
class Writer {
public:
    Writer(uint8_t* buffer, size_t size) : m_buffer(buffer), m_size(size) {}
    void bytes(const void* data, size_t length) {
        if (!fits(length)) return;
        memcpy(m_buffer + m_length, data, length);
        m_length += length;
    }
    void zeros(size_t count) {
        if (!fits(count)) return;
        memset(m_buffer + m_length, 0, count);
        m_length += count;
    }
    void u16(uint16_t value) {
        uint8_t bytes_le[2] = {uint8_t(value), uint8_t(value >> 8)};
        bytes(bytes_le, 2);
    }
    void units(const uint16_t* text, size_t count) {
        for (size_t i = 0; i < count; ++i)
            u16(text[i]);
    }
    size_t length() const { return m_length; }
    bool overflowed() const { return m_overflow; }

private:
    bool fits(size_t count) {
        // Once a piece does not fit, every later one is refused too, however short, so a record
        // never has a gap. m_length never passes m_size, so the subtraction cannot wrap.
        if (m_overflow || count > m_size - m_length) m_overflow = true;
        return !m_overflow;
    }
    uint8_t* m_buffer;
    size_t m_size;
    size_t m_length = 0;
    bool m_overflow = false;
};

// At most NAME_UNITS bytes of a UTF-8 text, not ending inside a character.
size_t narrow_length(const char* text) {
    size_t length = strnlen(text, NAME_UNITS + 1);
    if (length <= NAME_UNITS) return length;
    length = NAME_UNITS;
    // text[length] is the first byte left out; if it continues a character, the cut moves back to
    // that character's start. For 63 ASCII bytes and a two-byte character, 64 becomes 63.
    while (length > 0 && (uint8_t(text[length]) & 0xC0) == 0x80)
        --length;
    return length;
}

void narrow_record(Writer& out, int number, const LogicalPrinterParams& printer) {
    uint8_t digit = uint8_t('1' + number);
    out.bytes(&digit, 1);
    out.zeros(NARROW_NUMBER_FIELD - 1);
    size_t class_length = strnlen(printer.prt_class, CLASS_BYTES);
    out.bytes(printer.prt_class, class_length);
    out.zeros(CLASS_BYTES - class_length);
    size_t name = narrow_length(printer.prt_name);
    size_t driver = printer.prt_driver[0] ? narrow_length(printer.prt_driver) : 0;
    // Name and driver with a zero after each, and a closing zero: "Laser" with "PCL" gives 5 + 1 +
    // 3 + 1 + 1 = 11, without a driver 7.
    size_t value = name + 1 + (printer.prt_driver[0] ? driver + 1 : 0) + 1;
    out.u16(uint16_t(value));
    out.bytes(printer.prt_name, name);
    out.zeros(1);
    if (printer.prt_driver[0]) {
        out.bytes(printer.prt_driver, driver);
        out.zeros(1);
    }
    out.zeros(1);
}

void wide_record(Writer& out, int number, const LogicalPrinterParams& printer) {
    uint16_t class_units[CLASS_BYTES + 1];
    uint16_t name[NAME_UNITS + 1];
    uint16_t driver[NAME_UNITS + 1];
    size_t class_count = utf8_to_ucs2(printer.prt_class, class_units, CLASS_BYTES + 1);
    size_t name_count = utf8_to_ucs2(printer.prt_name, name, NAME_UNITS + 1);
    bool has_driver = printer.prt_driver[0] != '\0';
    size_t driver_count = has_driver ? utf8_to_ucs2(printer.prt_driver, driver, NAME_UNITS + 1) : 0;
    out.u16(uint16_t(number + 1));
    out.units(class_units, class_count);
    out.zeros((CLASS_BYTES - class_count) * 2);
    // In bytes, not units: "Laser" with "PCL" is 11 units, so 22.
    size_t value = (name_count + 1 + (has_driver ? driver_count + 1 : 0) + 1) * 2;
    out.u16(uint16_t(value));
    out.units(name, name_count + 1);
    if (has_driver) out.units(driver, driver_count + 1);
    out.u16(0);
}

void put_le32(uint8_t* target, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        target[i] = uint8_t(value >> (8 * i));
}

} // namespace

ThinPrintCommand thinprint_command_decode(const uint8_t record[TP_RECORD_SIZE]) {
    ThinPrintCommand decoded;
    long number = 0;
    // The limit of 24 keeps the command's own bytes from being read as digits when no NUL ends the
    // number.
    if (decimal(record, COMMAND_OFFSET, &number) && number >= 1 && number <= PRINTERS)
        decoded.logical_printer = int(number - 1);
    decoded.command = le32(record + COMMAND_OFFSET);
    return decoded;
}

int32_t thinprint_inflate(const uint8_t* data, uint32_t length, uint8_t* out, int32_t size) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return -1;
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = uInt(length);
    stream.next_out = out;
    stream.avail_out = uInt(size);
    // A block may hold several streams one after the other: each is inflated behind the
    // one before, and the block is whole only when its last byte ends a stream.
    int result = Z_OK;
    for (;;) {
        result = inflate(&stream, Z_FINISH);
        // With Z_FINISH, anything but Z_STREAM_END means cut or bad data or a full output buffer,
        // and ends in -1. Bytes left after a stream must begin another one.
        if (result != Z_STREAM_END || stream.avail_in == 0) break;
        if (inflateReset(&stream) != Z_OK) {
            result = Z_DATA_ERROR;
            break;
        }
    }
    // The space used counts all streams: two that give 100 and 50 bytes leave 32482 of 32632, so
    // 150.
    int32_t produced = size - int32_t(stream.avail_out); // inflateReset clears total_out
    inflateEnd(&stream);
    return result == Z_STREAM_END ? produced : -1;
}

uint32_t thinprint_block_length(const uint8_t header[TP_BLOCK_HEADER_SIZE]) {
    return le32(header + LENGTH_OFFSET);
}

bool thinprint_info_decode(const uint8_t* block, size_t size, ThinPrintInfo* info) {
    if (size < TP_INFO_FIELDS) return false;
    size_t stated = le16(block);
    // From here the stated size is the bound for the strings, even if more bytes were given. On
    // false, info is untouched.
    if (stated < TP_INFO_FIELDS || stated > size) return false;
    info->refuse = le16(block + REFUSE_OFFSET) != 0;
    info->user = block_string(block, stated, USER_OFFSET);
    info->document = block_string(block, stated, DOCUMENT_OFFSET);
    info->host = block_string(block, stated, HOST_OFFSET);
    return true;
}

size_t thinprint_printer_list(uint8_t* buffer, size_t size, ListForm form) {
    if (size < LIST_HEADER) return 0;
    memset(buffer, 0, LIST_HEADER);
    size_t length = LIST_HEADER;
    uint16_t count = 0;
    for (int n = 0; n < PRINTERS; ++n) {
        const LogicalPrinterParams& printer = param_block.lp[n];
        if (!printer.prt_name || !printer.prt_name[0]) continue;
        Writer out(buffer + length, size - length);
        if (form == ListForm::Narrow)
            narrow_record(out, n, printer);
        else
            wide_record(out, n, printer);
        // length has not moved, so the next record overwrites the partial one; a shorter record
        // may still fit.
        if (out.overflowed()) continue;
        length += out.length();
        ++count;
    }
    // The length field does not count its own 4 bytes: an empty list of 8 bytes states 4.
    put_le32(buffer, uint32_t(length - 4));
    buffer[4] = uint8_t(count);
    buffer[5] = uint8_t(count >> 8);
    return length;
}

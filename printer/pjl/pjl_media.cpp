/*
 * Answers SNMP GetNext for four table columns with values held by a printer port's PJL parser.
 * pjl_media_getnext matches the request against the columns, works out the next row, has answer()
 * fetch its value and then writes the new instance into the OID. A request that matches no column,
 * or whose row has no value, goes on to the general table handler. The two tray columns yield a
 * zero-based position in the parser's media type or paper list, not a name. Nothing is kept
 * between calls.
 */
#include "printer/pjl/pjl_media.h"

#include "net/snmp/snmp_value.h"
#include "printer/pjl/pjl_parser.h"
#include "printer/pjl/pjl_text.h"
#include "printer/port/ports.h"
#include "printer/port/printer_hooks.h"

#include <cstring>
#include <string_view>

namespace {

// Eight encoded bytes of prefix and four of column. 0x2B packs 1.3 into one byte, and 0xA8 0x2B is
// 5163: 0x28 * 128 + 0x2B.
constexpr int COLUMN_LENGTH = 12;
// 1.3.6.1.4.1.5163.43 and the columns below it.
#define OEM_PRINTER 0x2B, 6, 1, 4, 1, 0xA8, 0x2B, 43
constexpr uint8_t TRAY_MEDIA[COLUMN_LENGTH] = {OEM_PRINTER, 8, 1, 1, 4};
constexpr uint8_t TRAY_PAPER[COLUMN_LENGTH] = {OEM_PRINTER, 8, 1, 1, 6};
constexpr uint8_t MEDIA_NAME[COLUMN_LENGTH] = {OEM_PRINTER, 21, 1, 1, 2};
constexpr uint8_t MEDIA_WEIGHT[COLUMN_LENGTH] = {OEM_PRINTER, 21, 1, 1, 3};
#undef OEM_PRINTER

// Reads one sub-identifier of at most two bytes; false at the end or on a longer one.
bool subid(const uint8_t*& cursor, const uint8_t* end, int* out) {
    if (cursor >= end) return false;
    int value = 0;
    for (int bytes = 0; cursor < end && bytes < 2; ++bytes) {
        uint8_t byte = *cursor++;
        // Seven bits per byte, high part first, a set top bit meaning more follow: 0x81 0x05 gives
        // 133. Two bytes reach 16383.
        value = value << 7 | (byte & 0x7F);
        if (!(byte & 0x80)) {
            *out = value;
            return true;
        }
    }
    return false;
}

int position_in_media_types(const PJL_Parser* parser, std::string_view name) {
    char entry[128];
    for (int n = 1; n <= parser->media_types(); ++n) {
        int length = pjl_tray_mediatype(parser, n, entry, sizeof entry);
        // Media types are numbered from 1 but positions from 0, hence the n - 1.
        if (length > 0 && name == std::string_view(entry, size_t(length))) return n - 1;
    }
    return -1;
}

int position_in_papers(const PJL_Parser* parser, std::string_view name) {
    for (int row = 0; row < parser->papers().count; ++row)
        if (parser->papers().field(row, 1) == name) return row;
    return -1;
}

int weight_code(const char* weight) {
    if (strcmp(weight, "HEAVY") == 0) return 1;
    if (strcmp(weight, "LIGHT") == 0) return 2;
    if (strcmp(weight, "EXHEAVY") == 0) return 3;
    // Any other text, an empty one included, counts as code 0.
    return 0;
}

// The value of a column's row for a parser; false when there is none.
bool answer(const uint8_t* column, const PJL_Parser* parser, int row, SnmpValue* value) {
    if (!parser) return false;
    // Columns are told apart by address, not content, so callers must pass one of the arrays above
    // and never a copy.
    if (column == TRAY_MEDIA || column == TRAY_PAPER) {
        if (row > parser->input_trays().count) return false;
        std::string_view field = parser->input_trays().field(row - 1, column == TRAY_MEDIA ? 2 : 1);
        int position = column == TRAY_MEDIA ? position_in_media_types(parser, field)
                                            : position_in_papers(parser, field);
        if (position < 0) return false;
        value->set_integer(SNMP_INTEGER, position);
        return true;
    }
    if (row > parser->media_types()) return false;
    char text[128];
    if (column == MEDIA_NAME) {
        int length = pjl_tray_mediatype(parser, row, text, sizeof text);
        if (length == 0) return false;
        value->set_bytes(SNMP_OCTETS, text, length);
        return true;
    }
    pjl_tray_weight(parser, row, text, sizeof text);
    value->set_integer(SNMP_INTEGER, weight_code(text));
    return true;
}

} // namespace

int pjl_media_getnext(SnmpOid* oid, MibGroup* group, SnmpValue* value, int argument) {
    for (const uint8_t* column : {TRAY_MEDIA, TRAY_PAPER, MEDIA_NAME, MEDIA_WEIGHT}) {
        if (oid->length < COLUMN_LENGTH || memcmp(oid->content, column, COLUMN_LENGTH) != 0)
            continue;
        const uint8_t* cursor = oid->content + COLUMN_LENGTH;
        const uint8_t* end = oid->content + oid->length;
        // Defaults for an OID that ends at the column or after the port, so a walk begins at row
        // 1. With a row present the next one is taken: column.1.1 leads to column.1.2.
        int port = 1, row = 1;
        if (cursor < end) {
            if (!subid(cursor, end, &port)) return 2;
            if (cursor < end) {
                if (!subid(cursor, end, &row)) return 2;
                // Row 255 wraps to 0, which the range check below turns into status 2.
                row = (row + 1) & 0xFF;
            }
        }
        if (port < 1 || port > 8 || row == 0) return 2;
        const PJL_Parser* parser =
            port - 1 < PORT_SLOTS ? port_active(port - 1)->pjl_parser : nullptr;
        // The OID is still untouched here, so the general handler sees the request as it came in.
        if (!answer(column, parser, row, value)) break;
        memcpy(oid->content, column, COLUMN_LENGTH);
        int length = COLUMN_LENGTH;
        oid->content[length++] = uint8_t(port);
        // Rows from 128 need two bytes: 200 becomes 0x81 0x48.
        if (row >= 128) oid->content[length++] = uint8_t(0x80 | row >> 7);
        oid->content[length++] = uint8_t(row & 0x7F);
        oid->length = uint8_t(length);
        return 0;
    }
    return printer_mib_table_getnext(oid, group, value, argument);
}

// The printer's status as Host Resources (handler 31), the Printer MIB's general and alert
// rows (handler 33) and the status-word rows (handler 30) show it.
#include "snmp/printer_mib/printer_mib.h"

#include "core/param_block.h"
#include "core/product_params.h"
#include "printer/port/port_snmp.h"
#include "printer/port/ports.h"
#include "printer/port/status_poll.h"
#include "snmp/mib/mib.h"
#include "snmp/mib/mib_special.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

// hrPrinterStatus and hrDeviceStatus values.
constexpr int32_t PRINTER_OTHER = 1;
constexpr int32_t PRINTER_IDLE = 3;
constexpr int32_t PRINTER_PRINTING = 4;
constexpr int32_t PRINTER_WARMUP = 5;
constexpr int32_t DEVICE_RUNNING = 2;
constexpr int32_t DEVICE_WARNING = 3;
constexpr int32_t DEVICE_DOWN = 5;

// hrPrinterDetectedErrorState bits.
constexpr uint8_t ERROR_OFFLINE = 0x02;
// The bits left out of this mask, 0x80, 0x20 and 0x01 (paper low, toner low, service call), only
// raise a device warning.
constexpr uint8_t ERROR_DOWN = 0x5C; // no paper, toner empty, door open, jammed

// The bit of each status-word bit in the error state (RFC 1759).
struct ErrorBit {
    uint32_t status;
    uint8_t error;
};
// An entry may join several status bits; any one of them sets the error bit. Status 0x1000
// therefore reads 0x40, just as an empty paper tray does.
constexpr ErrorBit ERROR_BITS[] = {
    {PRT_PAPER_LOW, 0x80},
    {PRT_PAPER_EMPTY | 0x1000, 0x40},
    {PRT_TONER_LOW, 0x20},
    {PRT_TONER_EMPTY, 0x10},
    {PRT_COVER_OPEN, 0x08},
    {PRT_PAPER_JAM, 0x04},
    {PRT_OFFLINE | PRT_NO_SELECT, ERROR_OFFLINE},
    {PRT_SERVICE_CALL, 0x01},
};

// The alert code of the lowest status bit.
struct AlertCode {
    uint32_t status;
    int32_t code;
};
// Entries are matched by equality with one isolated bit, so each status here must be a single bit,
// and the order of entries does not matter.
constexpr AlertCode ALERT_CODES[] = {
    {0x1, 8},    {0x2, 808}, {0x4, 1104},  {0x8, 3},     {0x10, 1101},
    {0x20, 801}, {0x40, 24}, {0x400, 807}, {0x4000, 30}, {0x8000, 1},
};
// Answered for a set bit that has no entry above, such as 0x0100 or 0x0200.
constexpr int32_t ALERT_OTHER = 2;

// 1.3.6.1.4.1.1248.1.2.2, whose objects the EPSON printer answers itself.
constexpr uint8_t EPSON_STATUS_MONITOR[] = {43, 6, 1, 4, 1, 0x89, 0x60, 1, 2, 2};
// The label printer's serial number, 1.3.6.1.4.1.47208.1.4.2.0.
constexpr uint8_t LABEL_SERIAL[] = {43, 6, 1, 4, 1, 0x82, 0xF0, 0x68, 1, 4, 2, 0};

int32_t alert_code(uint32_t status_word) {
    // A word ANDed with its two's complement keeps only its lowest set bit: 0x0006 gives 0x0002,
    // so the answer is 808 and the higher bit 0x0004 is not reported. The arithmetic is unsigned,
    // so the wrap for word 0 is well defined and yields 0, meaning no alert.
    uint32_t lowest = status_word & (~status_word + 1);
    if (!lowest) return 0;
    for (const AlertCode& entry : ALERT_CODES)
        if (entry.status == lowest) return entry.code;
    return ALERT_OTHER;
}

// The port whose status a Host Resources row of printer n shows.
int status_port(int32_t n) {
    int port = n > 0 ? n - 1 : 0;
    // Only the first printer's rows can be redirected, and only while its own port has no maker
    // text. They then show the EPSON port if one is found; otherwise the port stays 0.
    if (param_block.epson_monitor && n <= 1 && port_manufacturer(port).empty()) {
        int epson = epson_port_find();
        if (epson >= 0) port = epson;
    }
    return port;
}

// Reads an object of the printer's own agent into the value (as text for a text row).
int printer_object(const uint8_t* oid, int oid_length, const uint8_t* suffix, int suffix_length,
                   int port, SnmpValue* value) {
    SnmpOid asked;
    // The full OID is built in its encoded form, prefix bytes followed by suffix bytes, so both
    // parts must already be encoded.
    memcpy(asked.content, oid, size_t(oid_length));
    memcpy(asked.content + oid_length, suffix, size_t(suffix_length));
    asked.length = uint8_t(oid_length + suffix_length);
    SnmpValue answer;
    int status = port_snmp_get(&asked, &answer, port);
    if (status != SNMP_NO_ERROR) return status;
    // The bytes are stored under the type the row already has, not the type the printer answered
    // with. On a failed request the value is left untouched and the status goes back to the
    // caller.
    value->set_bytes(value->type, answer.data, answer.length);
    return SNMP_NO_ERROR;
}

// Compares encoded bytes, so each listed sub-identifier must be below 128 to fit in one byte. The
// length test comes first and keeps std::equal within the suffix.
bool is_suffix(const MibVar* row, std::initializer_list<uint8_t> bytes) {
    return row->suffix_length == bytes.size() &&
           std::equal(bytes.begin(), bytes.end(), row->suffix);
}

} // namespace

uint8_t printer_error_state(uint32_t status_word) {
    uint8_t error = 0;
    for (const ErrorBit& bit : ERROR_BITS)
        if (status_word & bit.status) error |= bit.error;
    return error;
}

int printer_status_handler(MibVar* row, SnmpValue* value, int is_set) {
    if (is_set) return SNMP_READ_ONLY;
    int port = status_port(mib_suffix_subid(row, 1));
    uint32_t word = port_status_word(port);
    uint8_t error = printer_error_state(word);
    int32_t printer = PRINTER_IDLE;
    // An owner task of -1 means nobody is printing on the port. Warming up is tested afterwards
    // and so wins over printing.
    if (port_states[port].owner_task >= 0) printer = PRINTER_PRINTING;
    if (word & PRT_WARMING_UP) printer = PRINTER_WARMUP;
    int32_t device = DEVICE_RUNNING;
    // Equality, not a mask: this branch is for offline with no other error. Status 0x0240 gives
    // error 0x02, hence device 5 and printer 5 (warming up), while 0x0282 gives 0x42 and falls to
    // the next branch, hence 5 and 1.
    if (error == ERROR_OFFLINE) {
        device = DEVICE_DOWN;
        printer = word & PRT_WARMING_UP ? PRINTER_WARMUP : PRINTER_OTHER;
    } else if (error & ERROR_DOWN) {
        device = DEVICE_DOWN;
        printer = PRINTER_OTHER;
    } else if (error) {
        // The printer value is kept here, so toner low during a job (0x0004) reads device 3,
        // printer 4.
        device = DEVICE_WARNING;
    }
    // The column alone selects the answer, although the rows come from two tables. This works
    // because the printer table uses columns 1 and 2 and the device table 3, 5 and 6; a new row
    // must not reuse one of these numbers.
    switch (mib_suffix_subid(row, 2)) {
    case 1:
        value->set_integer(value->type, printer);
        return SNMP_NO_ERROR;
    case 2:
        value->set_bytes(value->type, &error, 1);
        return SNMP_NO_ERROR;
    case 3: {
        std::string maker = port_manufacturer(port);
        std::string model = port_model(port);
        // With either part empty, plain joining returns the other without a stray space.
        std::string text = maker.empty() || model.empty() ? maker + model : maker + " " + model;
        // The row's length, 128 for hrDeviceDescr, limits the text to one byte less, 127.
        size_t capacity = row->length > 0 ? size_t(row->length) - 1 : 0;
        value->set_bytes(value->type, text.data(), int(std::min(text.size(), capacity)));
        return SNMP_NO_ERROR;
    }
    case 5:
        value->set_integer(value->type, device);
        return SNMP_NO_ERROR;
    case 6:
        value->set_integer(value->type, 0);
        return SNMP_NO_ERROR;
    default:
        return SNMP_NO_SUCH_NAME;
    }
}

int printer_general_handler(MibVar* row, SnmpValue* value, int is_set) {
    if (is_set) return SNMP_READ_ONLY;
    int table = mib_suffix_subid(row, -1);
    // Table and column are counted from the front because alert rows end in two index numbers and
    // general rows in one: 18.1.1.7.1.1 gives table 18, column 7.
    int column = mib_suffix_subid(row, -4);
    if (table == 5) {
        switch (column) {
        case 3:
            value->set_integer(value->type, 3);
            return SNMP_NO_ERROR;
        case 5: {
            char text[64];
            // A missing text reads as empty, and a long one is cut to 63 characters.
            snprintf(text, sizeof text, "%s", param_block.info_txt ? param_block.info_txt : "");
            mib_value_text(value, text);
            return SNMP_NO_ERROR;
        }
        case 6:
        case 7:
            value->set_integer(value->type, 1);
            return SNMP_NO_ERROR;
        case 17:
            // Only the label-printer hardware asks its printer for the serial number.
            if (product.hw_project != 298) return SNMP_NO_SUCH_NAME;
            // The constant already ends in the instance 0, so no suffix is added. Port 0 is asked
            // whatever the row's instance.
            return printer_object(LABEL_SERIAL, sizeof LABEL_SERIAL, nullptr, 0, 0, value);
        default:
            return SNMP_NO_SUCH_NAME;
        }
    }
    if (table != 18) return SNMP_NO_SUCH_NAME;
    int epson = epson_port_find();
    // Without an EPSON printer the word is 0, so the alert code reads 0 even if another printer
    // reports an error.
    uint32_t word = epson >= 0 ? port_status_word(epson) : 0;
    switch (column) {
    case 4:
        value->set_integer(value->type, 1);
        return SNMP_NO_ERROR;
    case 5:
        value->set_integer(value->type, -1);
        return SNMP_NO_ERROR;
    case 6:
        value->set_integer(value->type, -2);
        return SNMP_NO_ERROR;
    case 7:
        value->set_integer(value->type, alert_code(word));
        return SNMP_NO_ERROR;
    case 8: {
        char text[64];
        port_status_flags_text(word, text, sizeof text);
        mib_value_text(value, text);
        return SNMP_NO_ERROR;
    }
    case 9:
        value->set_integer(value->type, 0);
        return SNMP_NO_ERROR;
    default:
        return SNMP_NO_SUCH_NAME;
    }
}

int printer_epson_status_handler(MibVar* row, SnmpValue* value, int is_set) {
    // A port's status word as the status poll last saw it (pprtError.n).
    if (mib_suffix_subid(row, -1) == 2 && mib_suffix_subid(row, -2) == 2) {
        if (is_set) return SNMP_READ_ONLY;
        int port = mib_suffix_subid(row, 1) - 1;
        if (port < 0 || port >= PORT_SLOTS) return SNMP_NO_SUCH_NAME;
        value->set_integer(value->type, port_states[port].status_word);
        return SNMP_NO_ERROR;
    }
    // The rows below, including the memory cells, exist only while an EPSON port is found.
    int epson = epson_port_find();
    if (epson < 0) return SNMP_NO_SUCH_NAME;
    // The status monitor's memory cells: two addresses and a number.
    if (is_suffix(row, {3, 1, 2, 7, 0}) || is_suffix(row, {3, 1, 2, 8, 0}) ||
        is_suffix(row, {3, 1, 2, 9, 0})) {
        if (is_set) {
            // A write must match the row's type and be exactly 4 bytes, the size of the cell it is
            // copied into. Later reads return those bytes from the row, without asking the
            // printer.
            if (value->type != row->type || value->length != 4) return SNMP_BAD_VALUE;
            memcpy(row->value, value->data, 4);
            return SNMP_NO_ERROR;
        }
        value->set_bytes(value->type, row->value, 4);
        if (snmp_is_integer_type(row->type)) value->length = 4;
        return SNMP_NO_ERROR;
    }
    if (is_set) return SNMP_READ_ONLY;
    // The row's own suffix completes the OID, so a row added under this prefix is forwarded
    // without a new case here.
    return printer_object(EPSON_STATUS_MONITOR, sizeof EPSON_STATUS_MONITOR, row->suffix,
                          row->suffix_length, epson, value);
}

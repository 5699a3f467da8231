// The handlers that ask the printer through its port's queries: printer values by a key
// (handlers 28 and 36) and the marker, interpreter and console rows (handler 29).
//
// Handler 28's key is the row's column, 8000 + the column in the input table, 9000 + the
// column in the output table, 1401 for column 1 of table 14; handler 36's is 1000 + the
// fourth sub-identifier of the suffix. The key gives the query code; a query the printer
// does not answer gives noSuchName, except for the memory sizes, which read 0.
#include "snmp/printer_mib/printer_mib.h"

#include "printer/port/epson_mib.h"
#include "printer/port/port_snmp.h"
#include "printer/port/ports.h"
#include "snmp/mib/mib_special.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr int NOT_ANSWERED = -1;

enum class Answer { Number, Text };

struct Query {
    int code = 0;                    // 0: no query
    int port = 0;                    // the printer's port index
    int divisor = 1;                 // of a number
    bool memory = false;             // reads 0 when the printer does not answer
    int32_t constant = NOT_ANSWERED; // answered without asking
    bool manufacturer = false;       // the port's maker text
};

int instance_port(const MibVar* row) {
    return std::max<int32_t>(mib_suffix_subid(row, 1), 1) - 1;
}

// The query of a key; code 0 for a key that asks nothing. i is the input or output index,
// d the printer of an input or output row.
Query query_of(int key, int port, int i, int d) {
    Query query;
    query.port = port;
    switch (key) {
    case 5:
    case 6:
    case 1011:
    case 1012:
        query.code = 81;
        query.memory = true;
        query.divisor = (key >= 1011 ? 1024 : 1) * (key == 1012 ? 2 : 1);
        break;
    case 10:
        query.code = 30;
        break;
    case 11:
        query.code = 34;
        break;
    case 12:
        query.code = 35;
        break;
    case 20:
        query.code = 31;
        break;
    case 30:
        query.code = 32;
        break;
    case 74:
    case 1001:
    case 1002:
        query.manufacturer = true;
        query.port = 0;
        break;
    case 1401:
        query.manufacturer = true;
        break;
    case 1028:
        query.code = 87;
        break;
    case 1029:
        query.code = 92;
        break;
    case 8008:
    case 9003:
        query.code = 109;
        query.port = d - 1;
        break;
    case 8009:
        query.code = i + 139;
        query.port = d - 1;
        break;
    case 8010:
        query.code = i + 149;
        query.port = d - 1;
        break;
    case 8013:
    case 8016:
        query.code = i + 109;
        query.port = d - 1;
        break;
    case 8018:
        query.code = i + 99;
        query.port = d - 1;
        break;
    case 9007:
    case 9009:
    case 9012:
        query.code = i + 119;
        query.port = d - 1;
        break;
    case 9002:
    case 9019:
        query.constant = 4;
        break;
    case 9020:
        query.constant = 3;
        break;
    case 9004:
    case 9005:
        query.constant = -2;
        break;
    default:
        break;
    }
    return query;
}

// Asks the port; the number or the text goes into the value by the row's type.
int ask(const MibVar* row, int port, int code, int divisor, SnmpValue* value) {
    char text[SNMP_VALUE_MAX] = "";
    PortQuery argument;
    argument.text = text;
    argument.capacity = sizeof text;
    if (port_query(port, code, argument) != 0) return SNMP_NO_SUCH_NAME;
    if (snmp_is_integer_type(row->type)) {
        value->set_integer(value->type, int32_t(argument.value) / divisor);
    } else {
        text[sizeof text - 1] = '\0';
        mib_value_text(value, text);
    }
    return SNMP_NO_ERROR;
}

int answer(const MibVar* row, const Query& query, SnmpValue* value) {
    if (query.constant != NOT_ANSWERED) {
        value->set_integer(value->type, query.constant);
        return SNMP_NO_ERROR;
    }
    if (query.port < 0 || query.port >= PORT_SLOTS) return SNMP_NO_SUCH_NAME;
    if (query.manufacturer) {
        mib_value_text(value, port_manufacturer(query.port).c_str());
        return SNMP_NO_ERROR;
    }
    if (!query.code) return SNMP_NO_SUCH_NAME;
    int status = ask(row, query.port, query.code, query.divisor, value);
    if (query.memory && (status != SNMP_NO_ERROR || value->integer() < 0)) {
        value->set_integer(value->type, 0);
        return SNMP_NO_ERROR;
    }
    return status;
}

// A write of the Tessaro asset number (query code 93).
int asset_number_write(int port, SnmpValue* value) {
    PortQuery argument;
    argument.text = reinterpret_cast<char*>(value->data);
    argument.capacity = SNMP_VALUE_MAX;
    argument.value = value->length;
    return port_query(port, 93, argument) == 0 ? SNMP_NO_ERROR : SNMP_BAD_VALUE;
}

// Six descriptions of the interpreters of a port without its own language table.
const char* const INTERPRETER_TEXTS[] = {
    "Page description language", "Job language", "Text", "Graphics", "Labels", "Other"};

// The interpreter columns 2 and 8-12 from a row of the command-set table; without one:
// family other (1), addressability other (-1), character sets unknown (2), one-way (4).
int32_t interpreter_number(int column, const CommandSetRow* row) {
    switch (column) {
    case 2:
        return row ? row->family : 1;
    case 8:
        return row ? row->feed : -1;
    case 9:
        return row ? row->cross_feed : -1;
    case 10:
        return row ? row->charset_in : 2;
    case 11:
        return row ? row->charset_out : 2;
    default:
        return row ? row->two_way : 4;
    }
}

// The command-set row of interpreter i of an EPSON Type-B port: the language its i-th
// command-set item names. nullptr for other ports, a missing item or an unknown language.
const CommandSetRow* interpreter_row(int port, int i) {
    if (port < 0 || port >= PORT_SLOTS || port_physical_kind(port) != PORT_OBJECT_TYPE_B)
        return nullptr;
    const char* start = nullptr;
    int length = 0;
    if (i < 1 || !port_active(port)->port_cmdset_item(i, &start, &length)) return nullptr;
    std::string item(start, size_t(std::max(length, 0)));
    return cmdset_row(cmdset_index(item.c_str()));
}

} // namespace

int printer_query_handler(MibVar* row, SnmpValue* value, int is_set) {
    if (is_set) return SNMP_READ_ONLY;
    int table = mib_suffix_subid(row, -1);
    bool trays = (table == 8 || table == 9) && mib_suffix_subid(row, -2) == 2 &&
                 mib_suffix_subid(row, -3) == 1;
    int column = trays ? mib_suffix_subid(row, -4) : mib_suffix_subid(row, 2);
    int key = trays ? table * 1000 + column : column;
    if (!trays && column == 1 && mib_suffix_subid(row, -4) == 14) key = 1401;
    Query query =
        query_of(key, instance_port(row), mib_suffix_subid(row, 1), mib_suffix_subid(row, 2));
    return answer(row, query, value);
}

int tessaro_query_handler(MibVar* row, SnmpValue* value, int is_set) {
    int key = 1000 + mib_suffix_subid(row, -4);
    if (is_set) {
        if (key != 1029) return SNMP_READ_ONLY;
        return asset_number_write(instance_port(row), value);
    }
    if (key == 1005) {
        // The firmware texts of printer d: instance 2 the engine's.
        int code = mib_suffix_subid(row, 1) == 2 ? 89 : 88;
        return ask(row, mib_suffix_subid(row, 2) - 1, code, 1, value);
    }
    return answer(row, query_of(key, instance_port(row), 0, 0), value);
}

int printer_interpreter_handler(MibVar* row, SnmpValue* value, int is_set) {
    if (is_set) return SNMP_READ_ONLY;
    int table = mib_suffix_subid(row, -1);
    int column = mib_suffix_subid(row, 3);
    int port = mib_suffix_subid(row, 2) - 1;
    int i = mib_suffix_subid(row, 1);
    if (column == 4) {
        // The printer's page count; 0 while the printer does not tell it.
        if (ask(row, port, 33, 1, value) != SNMP_NO_ERROR || value->integer() < 0)
            value->set_integer(value->type, 0);
        return SNMP_NO_ERROR;
    }
    if (table == 16 && column == 2) return ask(row, port, 35 + i, 1, value);
    if (table != 15) return SNMP_NO_SUCH_NAME;
    switch (column) {
    case 2:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
        value->set_integer(value->type, interpreter_number(column, interpreter_row(port, i)));
        return SNMP_NO_ERROR;
    case 3: {
        const char* start = nullptr;
        int length = 0;
        PeripheralIO* printer = port >= 0 && port < PORT_SLOTS ? port_active(port) : nullptr;
        if (!printer || !printer->port_cmdset_item(i, &start, &length)) return SNMP_NO_SUCH_NAME;
        value->set_bytes(value->type, start, length);
        return SNMP_NO_ERROR;
    }
    case 5:
        if (const CommandSetRow* language = interpreter_row(port, i)) {
            mib_value_text(value, language->version);
            return SNMP_NO_ERROR;
        }
        if (i < 1 || i > 6) return SNMP_NO_SUCH_NAME;
        mib_value_text(value, INTERPRETER_TEXTS[i - 1]);
        return SNMP_NO_ERROR;
    case 6:
        return ask(row, port, 88, 1, value);
    default:
        return SNMP_NO_SUCH_NAME;
    }
}

// The EPSON values the SNMP agent and the printer bridge answer for an EPSON printer
// (epson_mib_value, declared in port_snmp.h), the status code that picks an alert row, and
// the row of a command-set name in the EPSON tools' command-set table.
#pragma once

#include <cstdint>

// The status byte of ENPC and the alert row of the Printer MIB: kind 5 gives 0; code 0
// gives 1; codes 2-7 stay; 9-12 give code - 1; code 255 gives 13 for sub-code 0, 14 for 1,
// 16 (no alert) for 0xFFFF and 15 for any other; every other code 12.
int enpc_status_code(int kind, int code, int sub_code);

// One row of the alert table (index = enpc_status_code).
struct EpsonAlertRow {
    int32_t severity;
    int32_t training;
    int32_t code;
    const char* text;
};
constexpr int EPSON_ALERT_ROWS = 16;
// The row, or nullptr for an index outside the table.
const EpsonAlertRow* epson_alert_row(int index);

// One row of the command-set table: a printer language by the name a device ID's command
// set gives it, with the values of its row in the Printer MIB's interpreter table.
struct CommandSetRow {
    const char* name;
    int32_t family;         // prtInterpreterLangFamily
    int32_t feed;           // prtInterpreterFeedAddressability (-1: other)
    int32_t cross_feed;     // prtInterpreterXFeedAddressability
    int32_t charset_in;     // prtInterpreterDefaultCharSetIn (IANA MIBenum)
    int32_t charset_out;    // prtInterpreterDefaultCharSetOut
    int32_t two_way;        // prtInterpreterTwoWay: 3 yes, 4 no
    const char* version;    // the language's text (prtInterpreterDescription)
};
constexpr int COMMAND_SET_ROWS = 23;

// The first row of the 23-row command-set table whose name is a prefix of text ("EJL",
// "BDC", "PJL", "ESCP24", ...), or -1.
int cmdset_index(const char* text);
// The row of an index, or nullptr outside 0-22.
const CommandSetRow* cmdset_row(int index);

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

// The first row of the 23-row command-set table whose name is a prefix of text ("EJL",
// "BDC", "PJL", "ESCP24", ...), or -1.
int cmdset_index(const char* text);

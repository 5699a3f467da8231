// The standard printer groups the agent serves from its own tables: Host Resources
// (1.3.6.1.2.1.25, RFC 2790 objects), the Printer MIB (1.3.6.1.2.1.43, RFC 1759 objects) and
// the PWG port monitor MIB (1.3.6.1.4.1.2699.1.2.1), with the special handlers that read
// their values from the printer ports. Rows of one printer take the printer's number as
// their instance (printer n is port n - 1); they start absent and the agent's
// initialisation turns them on for the printers the device has.
#pragma once

#include "snmp/mib/mib.h"

#include <cstdint>

MibTableRef mib_host_resources_table();
MibTableRef mib_printer_table();
MibTableRef mib_pwg_general_table();
MibTableRef mib_pwg_printer_table();
MibTableRef mib_pwg_port_table();

// The printer port counts the PWG general group shows (filled by initialisation).
struct PwgCounts {
    int32_t ports = 0;
    int32_t port_entries = 0; // three port entries per printer
};
extern PwgCounts pwg_counts;

// Handler 11: the PWG printer table (model, device ID, community).
int pwg_printer_handler(MibVar* row, SnmpValue* value, int is_set);
// Handler 12: the PWG port table (enabled, service URI, target port).
int pwg_port_handler(MibVar* row, SnmpValue* value, int is_set);
// Handler 28: printer values by query code (storage, console, input and output trays).
int printer_query_handler(MibVar* row, SnmpValue* value, int is_set);
// Handler 29: the marker's page count, the interpreters and the console display lines.
int printer_interpreter_handler(MibVar* row, SnmpValue* value, int is_set);
// Handler 30: a port's status word, and the EPSON status-monitor rows.
int printer_epson_status_handler(MibVar* row, SnmpValue* value, int is_set);
// Handler 31: the printer's status in Host Resources.
int printer_status_handler(MibVar* row, SnmpValue* value, int is_set);
// Handler 33: the Printer MIB general rows and the alert of an EPSON printer.
int printer_general_handler(MibVar* row, SnmpValue* value, int is_set);
// Handler 36: the Tessaro rows that read the printer.
int tessaro_query_handler(MibVar* row, SnmpValue* value, int is_set);

// The bits of hrPrinterDetectedErrorState for a printer status word.
uint8_t printer_error_state(uint32_t status_word);

// The OEM printer MIB group (1.3.6.1.4.1.5163.43, the Tessaro printers' objects): 36 rows of
// the printer's identity, memory, firmware and fixed settings. Get and Set are the general
// table's; GetNext is answered first by the printer code, which registers its handler at
// start-up (the PJL media values of the ports, which have no rows here).
#pragma once

#include "snmp/mib/mib.h"

MibTableRef mib_oem_printer_table();

extern const MibHandlerSet mib_oem_printer_handlers;

// The printer code's GetNext for the group; nullptr leaves the group to its table. The
// handler falls back to the table itself for what it does not answer.
void mib_oem_printer_getnext_set(MibHandler getnext);

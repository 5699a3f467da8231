// The OEM printer MIB group (1.3.6.1.4.1.5163.43): its GetNext is answered first by the
// printer code, which registers its handler at start-up (the PJL media values of the
// ports); everything else in the group is the general table's.
#pragma once

#include "snmp/mib/mib.h"

extern const MibHandlerSet mib_oem_printer_handlers;

// The printer code's GetNext for the group; nullptr leaves the group to its table. The
// handler falls back to the table itself for what it does not answer.
void mib_oem_printer_getnext_set(MibHandler getnext);

// The device configuration MIB: 1.3.6.1.4.1.4417.2, one variable for nearly every
// configuration key (a Set goes through params_set, like every other change of the
// configuration) with the product data, the printer ports' status, the job list and the
// mail counters; and 1.3.6.1.4.1.4417.3, the subset a printer that manages the print
// server over its IEEE 1284.4 management channel reads, with the tables of the host
// channels. The agent's own setting, the second read community, is 4417.2.7.10.0.
#pragma once

#include "snmp/mib/mib.h"

// 1,535 rows and the second read community.
MibTableRef mib_device_table();
// 87 rows.
MibTableRef mib_printer_objects_table();

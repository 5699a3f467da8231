// The device configuration group (1.3.6.1.4.1.4417.2): variables bound to configuration
// keys, served by the generic handlers, so that an SNMP Set changes the same stored
// configuration as the web pages do. It holds the agent's own setting, the second read
// community, at 7.10.0 (in the group's SNMP branch, after the trap destinations).
#pragma once

#include "snmp/mib2/mib_standard.h"

extern constinit const MibTableRef mib_device_table;

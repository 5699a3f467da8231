// The SNMP agent's task.
#pragma once

#include <cstdint>

// Body of the task "snmpd".
void snmp_task(intptr_t argument1, intptr_t argument2);

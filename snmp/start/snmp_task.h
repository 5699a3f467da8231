// The SNMP agent's task.
#pragma once

#include <cstdint>

// Body of the task "snmpd" (2048 stack units). The first argument is the NetSocket bound to
// UDP port 161 (the service table starts it so), or 0 when main starts it without an IPv4
// address; the task then takes requests only from its packet queue. Never returns.
void snmp_task(intptr_t socket, intptr_t unused);

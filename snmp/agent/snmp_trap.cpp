#include "snmp/agent/snmp_trap.h"

int snmp_trap_send(SnmpRequest*, int) {
    return 0;
}

/*
 * Forwards the start call to snmp_init() and adds nothing itself.
 */
#include "snmp/snmp_bridge.h"

#include "snmp/snmp_init.h"

void snmp_bridge_start() {
    snmp_init();
}

/*
 * Initialises the agent first, so that the bridge tasks start with its MIB prepared.
 */
#include "snmp/start/snmp_bridge.h"

#include "snmp/bridge/snmp_bridge_link.h"
#include "snmp/start/snmp_init.h"

void snmp_bridge_start() {
    snmp_init();
    bridge_tasks_start();
}

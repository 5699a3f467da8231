// The printer-link SNMP bridge: label printers on an IEEE 1284.4 link query the agent over
// channel 138 and forward their traps over channel 139.
#pragma once

// Called once by the network start-up: the agent's initialisation, then the tasks
// "qamp_trapd" and "QAMP SNMPD" for each port whose _1284_4 is on (snmp/bridge/).
void snmp_bridge_start();

// The agent's initialisation: the device-dependent values of the MIB (system description,
// object identifier), the bindings of variables to configuration texts and network
// counters, the sorted tables, and which groups and per-printer rows are present.
#pragma once

// Prepares the MIB once; later calls do nothing. The network start-up calls it (through the
// printer bridge start), and the agent's task makes sure of it before its first request.
void snmp_init();

// Turns on the per-printer rows of printers 1..count, each with its own access (read-only
// objects stay read-only).
void snmp_enable_port_rows(int count);

// Writes the system description the device shows (sysDescr) into buffer, bounded by size.
void snmp_system_description(char* buffer, int size);

// The agent's initialisation: the device-dependent values of the MIB (system description,
// object identifier), the bindings of variables to configuration texts and network
// counters, the sorted tables, and which groups and per-printer rows are present.
#pragma once

// Prepares the MIB once; later calls do nothing. The network start-up calls it (through the
// printer bridge start), and the agent's task makes sure of it before its first request.
void snmp_init();

// Points every text row bound to a text configuration key at the key's current text.
// snmp_init does it; so must anything that replaces the block's texts wholesale (tests that
// reset the parameters).
void mib_bind_texts();

// Gives read-write access to the per-printer rows of printers 1..count.
void snmp_enable_port_rows(int count);

// Writes the system description the device shows (sysDescr) into buffer, bounded by size.
void snmp_system_description(char* buffer, int size);

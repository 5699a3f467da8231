// Calls from the printer ports, jobs and pages into modules that build on them (the SNMP
// agent, the Bonjour responder, the mail client, the status-change mail, the clock). Those
// modules include the printer code, not the other way round, so each registers its entry
// here at start-up. An empty slot does nothing.
#pragma once

#include "core/task.h"
#include "core/ticks.h"

#include <cstddef>
#include <cstdint>

struct SnmpOid;   // net/snmp/snmp_value.h
struct SnmpValue; // net/snmp/snmp_value.h
struct MibGroup;  // snmp/mib/mib.h

struct PrinterHooks {
    // SNMP agent: switches the MIB groups of a printer family on (1) or off (0).
    void (*mib_edition_switch)(int code, int on) = nullptr;
    // SNMP agent: GetNext through its MIB dispatcher (an SNMP status; 0 with the OID and
    // the value replaced), whether the group that owns an OID is one of the agent's own
    // tables (1) rather than one switched to the printer (0), and the general GetNext of
    // one group's table.
    int (*mib_getnext)(SnmpOid* oid, SnmpValue* value, int port) = nullptr;
    int (*mib_is_generic_group)(const uint8_t* oid, int length) = nullptr;
    int (*mib_table_getnext)(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port) = nullptr;
    // Bonjour responder: rebuilds the service name of a port whose printer changed. Only
    // called while the parameter bonjour is on.
    void (*bonjour_names_build)(int port_index) = nullptr;
    // Bonjour responder: the instance name of a port while the responder runs, else nullptr.
    const char* (*bonjour_instance_name)(int port_index) = nullptr;
    // Mail: the mail status section of the service page (kind as the mail module takes it),
    // bounded by size; returns the length.
    int (*mail_status_section)(char* buffer, size_t size, int kind) = nullptr;
    // Status-change mail: a port's status word changed in bits a mail mask selects (port
    // index, new status word); the mail module mails it from a task "mail" of that port.
    void (*status_mail)(int port_index, uint32_t status) = nullptr;
    // Clock: a stored tick as local wall-clock text, bounded by size; an empty text while
    // the clock has not been set. Returns the length written.
    int (*time_format)(char* buffer, size_t size, Tick tick, const char* format) = nullptr;
};

// Replaces the registered hooks.
void printer_hooks_set(const PrinterHooks& hooks);
const PrinterHooks& printer_hooks();

// The hooks' calls, doing nothing while the slot is empty.
void printer_mib_edition_switch(int code, int on);
void printer_bonjour_rebuild(int port_index); // also checks the parameter bonjour
int printer_mib_getnext(SnmpOid* oid, SnmpValue* value, int port); // 2 while none
int printer_mib_is_generic_group(const uint8_t* oid, int length);  // 1 while none
int printer_mib_table_getnext(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port);
int printer_time_format(char* buffer, size_t size, Tick tick, const char* format);
const char* printer_bonjour_name(int port_index); // nullptr while the slot is empty
int printer_mail_status_section(char* buffer, size_t size, int kind);

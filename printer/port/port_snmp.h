// What the SNMP agent asks of a printer port besides its status and device ID: the printer's
// own SNMP objects (through the port's own SNMP operations or its IEEE 1284.4 management
// channel), the EPSON private MIB values an EPSON printer answers, the printer family, and
// the port's queries by code.
//
// A route that cannot ask the printer answers noSuchName (2), so that the agent falls back
// to its own values. epson_mib_value lives in epson_mib.cpp.
#pragma once

#include "printer/port/peripheral_io.h"
#include "printer/printer_snmp/channel_exchange.h"

#include <cstddef>
#include <cstdint>

// The printer's own value for the OID (SNMP status; 0 with the value filled). The route by
// port: its own SNMP channels; an EPSON printer's status; the compact exchange on an HP
// printer's 1284.4 management channel (under the bridge lock, at most 100 ticks). A port
// index above 7 asks the dummy port, which knows no object.
int port_snmp_get(SnmpOid* oid, SnmpValue* value, int port);
// Sets the printer's own object (SNMP status).
int port_snmp_set(SnmpOid* oid, SnmpValue* value, int port);
// The printer's next object after the OID (SNMP status; 0 with the OID replaced).
int port_snmp_getnext(SnmpOid* oid, SnmpValue* value, int port);

// Values of the EPSON private MIB and of the input-tray objects read from an EPSON printer
// (SNMP status; 0 with the value filled).
int epson_mib_value(SnmpOid* oid, SnmpValue* value, int port);

// The printer family (a PrinterFamily) of the active port's printer; FAMILY_NONE for an
// index outside 0-7.
int port_family(int n);

// Asks the active port of slot n (its PJL parser first): 0 answered, -1 not (also for an
// index outside 0-7). May wait for the printer; the port may be swapped meanwhile.
int port_query(int n, int code, PortQuery& argument);

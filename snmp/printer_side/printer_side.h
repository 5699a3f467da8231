// The handler sets of groups whose values live in the printer: the agent asks the printer
// through the port's SNMP operations (printer/port/port_snmp.h) and, for the printer-first
// and EPSON sets, falls back to the group's own table when the printer knows no such object.
//
// A printer's GetNext answer that lies outside the group, or not after the request, ends
// the printer's part of the group: the printer-first and EPSON sets go on in their table,
// the HP set answers noSuchName. So a walk never goes backwards or loops.
#pragma once

#include "snmp/mib/mib.h"

// P: the printer first, then the group's table.
int printer_first_get(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port);
int printer_first_set(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port);
int printer_first_getnext(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port);
extern const MibHandlerSet printer_first_handlers;

// E: as P, but a Set goes only to the printer, and the table's GetNext uses port index 0.
// An OBJECT IDENTIFIER answered as a whole TLV (content beginning with 6) loses its tag and
// length.
int epson_group_get(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port);
int epson_group_set(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port);
int epson_group_getnext(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port);
extern const MibHandlerSet epson_group_handlers;

// H: the HP emulation. The OID is asked as the printer's short object address: 2 and the
// rest of a Printer MIB OID, 3 and the rest of a Host Resources OID, the rest of an
// 1.3.6.1.4.1.11.2.3.9.4.2 OID, without a last instance 0. No table fallback.
int hp_emul_get(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port);
int hp_emul_set(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port);
int hp_emul_getnext(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port);
extern const MibHandlerSet hp_emul_handlers;

// The short address of an OID in the group; false when the group is none of the three.
bool hp_short_address(const SnmpOid* oid, const MibGroup* group, SnmpOid* address);
// The OID of a short address the printer answered, for a request in the group.
bool hp_address_to_oid(const SnmpOid* address, const MibGroup* group, SnmpOid* oid);

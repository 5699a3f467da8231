// What the SNMP agent asks of a printer port besides its status and device ID: the printer's
// own SNMP objects (through the port's own SNMP operations or its IEEE 1284.4 management
// channel), the EPSON private MIB values an EPSON printer answers, the printer family, and
// the port's queries by code.
//
// The printer-side SNMP operations are not built yet: until they are, a printer knows no
// object of its own (every call answers noSuchName, 2). epson_mib_value lives in
// epson_mib.cpp.
#pragma once

#include "printer/port/peripheral_io.h"

#include <cstddef>
#include <cstdint>

struct SnmpOid;
struct SnmpValue;
struct SnmpRequest;
struct SnmpVariable;

// The printer's own value for the OID (SNMP status; 0 with the value filled).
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

// The exchange over a port's own SNMP channel: one request PDU (Get 0xA0, GetNext 0xA1 or
// Set 0xA3) for one object, without version or community, and the GetResponse it brings
// back. The LUVO port and the QAMP 1284.4 engine carry their SNMP operations through it.
// Until the printer bridge comes no exchange takes place, and every call answers
// noSuchName (2) without touching the channel.
constexpr int SNMP_PDU_GET = 0xA0;
constexpr int SNMP_PDU_GETNEXT = 0xA1;
constexpr int SNMP_PDU_SET = 0xA3;

// One exchange over the open channel `handle` of the port: the reply's error status (0, 2
// noSuchName, 5 genErr); on success the variable holds the answer (and for GetNext the
// request the next object identifier).
int snmp_over_channel(PeripheralIO* port, int handle, int pdu_type, SnmpRequest* request,
                      SnmpVariable* variable);

// A Get of one object over the open channel `handle`, the object identifier given in BER
// (tag, length, content): the error status; on 0 the answer's bytes up to its first NUL
// in text (at most capacity - 1 of them, NUL-terminated).
int snmp_over_channel_text(PeripheralIO* port, int handle, const uint8_t* oid, char* text,
                           size_t capacity);

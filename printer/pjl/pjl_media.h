// The PJL values of the OEM printer MIB (1.3.6.1.4.1.5163.43): the media type and paper of
// each input tray and the name and weight of each media type, per printer port. The SNMP
// agent calls the GetNext handler of that group's registration row.
#pragma once

struct SnmpOid;
struct SnmpValue;
struct MibGroup;

// GetNext (an SNMP status) for the four PJL columns: the instance after the OID, whose two
// sub-identifiers after the column are the port (1-8) and the row (1-255), with the OID
// rewritten to it; anything else goes to the group's general table GetNext.
int pjl_media_getnext(SnmpOid* oid, MibGroup* group, SnmpValue* value, int argument);

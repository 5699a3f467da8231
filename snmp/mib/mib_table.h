// The variable layer: the generic handlers of groups that have a sorted table of variable
// rows, the conversion between a value record and a row's storage, and the binding of rows
// to configuration keys (a Set of such a row goes through params_set, like every other
// change of the configuration).
#pragma once

#include "snmp/mib/mib.h"

#include <cstdint>

// The generic handlers (contract of MibHandler) and their set.
int mib_table_get(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port);
int mib_table_set(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port);
int mib_table_getnext(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port);
extern const MibHandlerSet mib_table_handlers;

// The set handler of groups that can only be read: always readOnly.
int mib_readonly_set(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port);

// Reads a row into the value record: its type (display and byte strings become OCTET
// STRING) and its value from the storage or its special handler. Returns an SNMP status.
int mibvar_get(MibVar* row, SnmpValue* value);

// Writes the received value into a row: through its special handler, through params_set
// when the row names a configuration key, else into the storage. Returns an SNMP status:
// 4 for a read-only row, 3 for a value of the wrong type or one that params_set refuses,
// 5 when the row has no storage or the store fails.
int mibvar_set(MibVar* row, SnmpValue* value);

// Stores the text of a Set under a configuration key through params_set, with what the key
// brings along (ip_set_by after ip_addr, snmp_config_changed). Returns an SNMP status: 0
// when stored or already held (the masked text "*****" of a secret counts as held), 3 when
// the key refuses the text or is unknown, 5 when the store fails.
int mib_key_store(const char* key, const char* text);

// Order of rows by suffix (numerically by sub-identifier; a prefix sorts first).
int mib_suffix_compare(const MibVar* a, const MibVar* b);

// The index of the row whose suffix equals the key, -1 when there is none.
int mib_row_find(const MibVar* rows, int count, const uint8_t* key, int key_length);

// Sorts rows [first, last] in place by suffix.
void mib_rows_sort(MibVar* rows, int first, int last);

// Sets the access of every row of every group whose name equals the text.
void mib_set_access(const char* name, uint8_t access);

// Points every display-string or OCTET STRING row bound to the key at the key's new text
// (params_set calls it for a text key that takes effect at once). Rows that a special
// handler serves keep their storage.
void mib_bind_string(const char* key, const char* text);

// Points every row bound to a configuration key at the key's value in the parameter block
// (a text row at the key's current text); a row whose key the table lacks reads an empty
// text or nothing. The agent's initialisation does it; so must anything that replaces the
// block's texts wholesale (tests that reset the parameters). The Wi-Fi handler's rows keep
// their storage, which selects the item they show.
void mib_bind_keys();

// Turns on the rows of the name: each takes the access it has when present.
void mib_set_present(const char* name);

// Rewrites the OID form of ip_addr that mib_get compares for ipAdEntIfIndex (params_init,
// params_set for ip_addr and ip_setaddr call it).
void mib_ipaddr_index_update();

// The OID of ipAdEntIfIndex of the device's own address (1.3.6.1.2.1.4.20.1.2.a.b.c.d).
const SnmpOid& mib_ipaddr_index_oid();

// The printer port index of the request being served, for the special handlers.
extern int mib_current_port;

// 1 at start, 2 once an SNMP Set has stored a changed configuration value.
extern int snmp_config_changed;

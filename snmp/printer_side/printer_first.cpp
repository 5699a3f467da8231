// The printer-first (P) and EPSON (E) handler sets.
#include "net/snmp/ber.h"
#include "net/snmp/snmp_value.h"
#include "printer/port/port_snmp.h"
#include "snmp/mib/mib_table.h"
#include "snmp/printer_side/printer_side.h"

#include <cstring>

namespace {

bool inside_group(const SnmpOid& oid, const MibGroup* group) {
    // The group's own OID counts as inside; a shorter one fails before memcmp runs.
    return oid.length >= group->oid_length &&
           memcmp(oid.content, group->oid, group->oid_length) == 0;
}

// The printer's next object: 0 with oid and value replaced, 2 when the printer knows none
// after it in this group (its answer left the group or did not move forward).
int printer_next(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port) {
    // Works on copies, so after a refusal the caller can put the original request to the table.
    SnmpOid found = *oid;
    SnmpValue answer = *value;
    int status = port_snmp_getnext(&found, &answer, port);
    // Errors of the port pass through as they are; only noSuchName makes the callers turn to the
    // table.
    if (status != 0) return status;
    if (!inside_group(found, group) ||
        oid_compare(found.content, found.length, oid->content, oid->length) <= 0)
        return SNMP_NO_SUCH_NAME;
    *oid = found;
    *value = answer;
    return 0;
}

// A printer that returned a complete OID TLV as the content.
void strip_oid_tlv(SnmpValue* value) {
    // Content 6, 3, 43, 6, 1 with length 5 becomes 43, 6, 1 with length 3. One tag byte and one
    // length byte are dropped.
    if (value->type != SNMP_OID || value->length <= 2 || value->data[0] != SNMP_OID) return;
    memmove(value->data, value->data + 2, size_t(value->length - 2));
    value->length = int16_t(value->length - 2);
}

} // namespace

int printer_first_get(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port) {
    // The printer fills a copy, so the table's fallback starts from the value as it was passed in.
    SnmpValue answer = *value;
    int status = port_snmp_get(oid, &answer, port);
    if (status == SNMP_NO_SUCH_NAME) return mib_table_get(oid, group, value, port);
    if (status == 0) *value = answer;
    return status;
}

// The table is written only when the printer answers noSuchName. It then gets the value as the
// manager sent it, whatever the port did to the copy.
int printer_first_set(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port) {
    SnmpValue asked = *value;
    int status = port_snmp_set(oid, &asked, port);
    if (status == SNMP_NO_SUCH_NAME) return mib_table_set(oid, group, value, port);
    if (status == 0) *value = asked;
    return status;
}

// The printer's next object wins without a comparison with the table's, so table rows lying before
// it are passed over in the walk.
int printer_first_getnext(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port) {
    int status = printer_next(oid, group, value, port);
    if (status == SNMP_NO_SUCH_NAME) return mib_table_getnext(oid, group, value, port);
    return status;
}

const MibHandlerSet printer_first_handlers{printer_first_get, printer_first_set,
                                           printer_first_getnext};

int epson_group_get(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port) {
    int status = printer_first_get(oid, group, value, port);
    // Applies to the table's answers as well, because the fallback has already happened inside
    // printer_first_get().
    if (status == 0) strip_oid_tlv(value);
    return status;
}

// The group has no name here because there is no table to fall back to: the printer's status is
// final.
int epson_group_set(SnmpOid* oid, MibGroup*, SnmpValue* value, int port) {
    return port_snmp_set(oid, value, port);
}

int epson_group_getnext(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port) {
    int status = printer_next(oid, group, value, port);
    // Only the table is asked with index 0; printer_next() has used the caller's port.
    if (status == SNMP_NO_SUCH_NAME) status = mib_table_getnext(oid, group, value, 0);
    if (status == 0) strip_oid_tlv(value);
    return status;
}

const MibHandlerSet epson_group_handlers{epson_group_get, epson_group_set, epson_group_getnext};

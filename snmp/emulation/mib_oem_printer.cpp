#include "snmp/emulation/mib_oem_printer.h"

#include "snmp/mib/mib_table.h"

namespace {

MibHandler printer_getnext = nullptr;

int oem_printer_getnext(SnmpOid* oid, MibGroup* group, SnmpValue* value, int port) {
    if (printer_getnext) return printer_getnext(oid, group, value, port);
    return mib_table_getnext(oid, group, value, port);
}

} // namespace

const MibHandlerSet mib_oem_printer_handlers = {mib_table_get, mib_readonly_set,
                                                oem_printer_getnext};

void mib_oem_printer_getnext_set(MibHandler getnext) {
    printer_getnext = getnext;
}

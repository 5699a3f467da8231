#include "printer/port/port_snmp.h"

#include "printer/port/ports.h"

namespace {

constexpr int NO_SUCH_NAME = 2;

bool port_index_valid(int n) {
    return n >= 0 && n < PORT_SLOTS;
}

} // namespace

int port_snmp_get(SnmpOid*, SnmpValue*, int) {
    return NO_SUCH_NAME;
}

int port_snmp_set(SnmpOid*, SnmpValue*, int) {
    return NO_SUCH_NAME;
}

int port_snmp_getnext(SnmpOid*, SnmpValue*, int) {
    return NO_SUCH_NAME;
}

int port_family(int n) {
    return port_index_valid(n) ? port_active(n)->family : FAMILY_NONE;
}

int port_query(int n, int code, PortQuery& argument) {
    if (!port_index_valid(n)) return -1;
    return peripheral_query(port_active(n), 0, code, argument);
}

int snmp_over_channel(PeripheralIO*, int, int, SnmpRequest*, SnmpVariable*) {
    return NO_SUCH_NAME;
}

int snmp_over_channel_text(PeripheralIO*, int, const uint8_t*, char*, size_t) {
    return NO_SUCH_NAME;
}

#include "printer/port/port_snmp.h"

#include "net/snmp/snmp_value.h"
#include "printer/port/ports.h"
#include "printer/printer_snmp/compact_exchange.h"

#include <memory>
#include <new>

namespace {

constexpr int MANAGEMENT_CHANNEL = 129;
constexpr int CHANNEL_MODE = 3;

bool port_index_valid(int n) {
    return n >= 0 && n < PORT_SLOTS;
}

using CompactExchange = int (*)(PeripheralIO*, int, SnmpOid*, SnmpValue*, uint8_t*);
using OwnExchange = int (PeripheralIO::*)(SnmpOid*, SnmpValue*);

// The port's own SNMP channels, under the SNMP-bridge lock too: the management channel of a
// QAMP engine serves one exchange at a time, and a second asker would be refused at once.
int over_own_channels(PeripheralIO* port, OwnExchange exchange, SnmpOid* oid, SnmpValue* value) {
    if (!snmp_bridge_lock_take()) return SNMP_NO_SUCH_NAME;
    int status = (port->*exchange)(oid, value);
    snmp_bridge_lock_release();
    return status;
}

// The compact exchange on the management channel of a standard 1284.4 engine.
int over_management_channel(PeripheralIO* port, CompactExchange exchange, SnmpOid* oid,
                            SnmpValue* value) {
    if (!snmp_bridge_lock_take()) return SNMP_NO_SUCH_NAME;
    int status = SNMP_NO_SUCH_NAME;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[PRINTER_SNMP_BUFFER]);
    int handle = buffer ? port->open_channel(CHANNEL_MODE, MANAGEMENT_CHANNEL) : -1;
    if (handle > 0) {
        if (port->family == FAMILY_HP) status = exchange(port, handle, oid, value, buffer.get());
        port->close_channel(handle);
    }
    snmp_bridge_lock_release();
    return status;
}

bool is_dot4_engine(const PeripheralIO* port) {
    return port->kind == PORT_OBJECT_DOT4;
}

} // namespace

int port_snmp_get(SnmpOid* oid, SnmpValue* value, int n) {
    PeripheralIO* port = port_active(n);
    if (port->has_snmp_channels())
        return over_own_channels(port, &PeripheralIO::snmp_get, oid, value);
    if (port->family == FAMILY_EPSON) return epson_mib_value(oid, value, n);
    // No other port class answers a printer-side Get: the agent uses its own values.
    if (!is_dot4_engine(port)) return SNMP_NO_SUCH_NAME;
    return over_management_channel(port, compact_get, oid, value);
}

int port_snmp_set(SnmpOid* oid, SnmpValue* value, int n) {
    PeripheralIO* port = port_active(n);
    if (port->has_snmp_channels())
        return over_own_channels(port, &PeripheralIO::snmp_set, oid, value);
    if (!is_dot4_engine(port)) return SNMP_NO_SUCH_NAME;
    return over_management_channel(port, compact_set, oid, value);
}

int port_snmp_getnext(SnmpOid* oid, SnmpValue* value, int n) {
    PeripheralIO* port = port_active(n);
    if (port->has_snmp_channels())
        return over_own_channels(port, &PeripheralIO::snmp_getnext, oid, value);
    if (!is_dot4_engine(port)) return SNMP_NO_SUCH_NAME;
    return over_management_channel(port, compact_getnext, oid, value);
}

int port_family(int n) {
    return port_index_valid(n) ? port_active(n)->family : FAMILY_NONE;
}

int port_query(int n, int code, PortQuery& argument) {
    if (!port_index_valid(n)) return -1;
    return peripheral_query(port_active(n), 0, code, argument);
}

#include "printer/port/port_snmp.h"

int snmp_over_channel(PeripheralIO*, int, int, SnmpRequest*, SnmpVariable*) {
    return 2;
}

int snmp_over_channel_text(PeripheralIO*, int, const uint8_t*, char*, size_t) {
    return 2;
}

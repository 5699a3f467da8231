// Traps: coldStart or warmStart when the agent starts, authenticationFailure after a bad
// community, and enterprise-specific traps for printer status changes, to the two
// configured destinations (UDP port 162), each with its own community.
#pragma once

#include "core/param_block.h"
#include "printer/port/status_poll.h"

#include <cstdint>

struct SnmpRequest;

// Trap codes: the generic traps 0-5, and (port index x 256) + 7 for a printer status change.
constexpr int SNMP_TRAP_COLD_START = 0;
constexpr int SNMP_TRAP_WARM_START = 1;
constexpr int SNMP_TRAP_AUTHENTICATION_FAILURE = 4;
constexpr int SNMP_TRAP_PORT_STATUS = 7;
constexpr int SNMP_TRAP_PORT = 162;

// 1.3.6.1.4.1.4417 in BER: the enterprise of the device's own traps, forwarded ones included.
constexpr uint8_t DEVICE_ENTERPRISE[] = {43, 6, 1, 4, 1, 0xA2, 0x41};

// The status word last reported in an enterprise-specific trap, per port (initially 0).
extern uint16_t trap_last_status[PP_COUNT];

// Builds the trap in the request (overwriting its message buffer) for each destination that
// wants it and sends it. Returns the destinations processed (2), 0 when a message cannot be
// built, or the status of a failed read of the port's status word.
int snmp_trap_send(SnmpRequest* request, int code);

// The snmpd task's subscription to printer status changes: it queues only the changes in
// bits that one of the port's two trap masks asks for, and wakes the task.
class SnmpdSubscription final : public PrtNotSubscription {
public:
    SnmpdSubscription();
    void notify(const StatusEvent& event) override;
};

// True when printer traps can be wanted at all: a destination takes printer traps and a
// port of the device has a trap mask. The subscription is registered only then.
bool snmp_printer_traps_wanted();

// Sends a finished message to a trap destination (port 162) from a temporary datagram
// socket of the destination's family. True when it was sent; counts it as a trap sent.
bool trap_datagram_send(HostAddr* destination, const uint8_t* message, int length);

// Traps: coldStart or warmStart when the agent starts, authenticationFailure after a bad
// community, and enterprise-specific traps for printer status changes, to the two
// configured destinations.
#pragma once

struct SnmpRequest;

// Trap codes: the generic traps 0-5, and (port index x 256) + 7 for a printer status change.
constexpr int SNMP_TRAP_COLD_START = 0;
constexpr int SNMP_TRAP_WARM_START = 1;
constexpr int SNMP_TRAP_AUTHENTICATION_FAILURE = 4;

// Builds the trap in the request (overwriting its message buffer) for each destination that
// wants it and sends it. Returns the destinations processed, 0 when a message cannot be
// built. Traps come with their own change; until then nothing is sent and the result is 0.
int snmp_trap_send(SnmpRequest* request, int code);

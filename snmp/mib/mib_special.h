// The special variable handlers: rows whose value is computed rather than stored name one
// by its index (1-39), and the variable layer calls it instead of reading or writing the
// storage.
#pragma once

#include "snmp/mib/mib.h"

// A handler: on a read (is_set 0) it fills the value (an integer, or a text or bytes with
// their length); on a write (is_set 1) the value holds what was received (an integer, or
// the text the variable layer built). Returns an SNMP status.
using MibSpecialHandler = int (*)(MibVar* row, SnmpValue* value, int is_set);

constexpr int MIB_HANDLERS = 40;

// Handler indices.
constexpr uint8_t MIB_HANDLER_TIME = 2;       // uptime, current time, channel ages
constexpr uint8_t MIB_HANDLER_AUTH_TRAPS = 6; // snmpEnableAuthenTraps
constexpr uint8_t MIB_HANDLER_SECRET = 15;    // secret keys, read as "*****"

// Calls handler index for the row. An index without a handler in this build answers
// noSuchName.
int mib_special_call(int index, MibVar* row, SnmpValue* value, int is_set);

// True when this build has a handler for the index.
bool mib_special_exists(int index);

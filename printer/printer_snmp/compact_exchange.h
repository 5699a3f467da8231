// The compact request exchange with an HP printer's own agent over the IEEE 1284.4
// management channel: a request code (0x00 Get, 0x01 GetNext, 0x04 Set), the identifier and,
// for Set, a typed value in the compact format (net/snmp/compact.h); the reply repeats the
// code with 0x80 added, a status byte, the identifier and the value.
//
// Every read and write waits at most 100 ticks. The results are SNMP error statuses:
// 0, 2 noSuchName, 5 genErr.
#pragma once

#include "net/snmp/snmp_value.h"

#include <cstdint>

class PeripheralIO;

constexpr uint8_t COMPACT_GET = 0x00;
constexpr uint8_t COMPACT_GETNEXT = 0x01;
constexpr uint8_t COMPACT_SET = 0x04;

// Reply statuses.
constexpr uint8_t COMPACT_OK = 0x00;
constexpr uint8_t COMPACT_NO_SUCH_OBJECT = 0x83;
constexpr uint8_t COMPACT_STEP_ON = 0x84;
constexpr uint8_t COMPACT_TYPE_REFUSED = 0x85;
constexpr uint8_t COMPACT_END_OF_MIB = 0x86;
constexpr uint8_t COMPACT_TYPE_REFUSED_2 = 0x88;

// The exchanges over the open management channel `handle`; buffer holds 2,048 bytes.
int compact_get(PeripheralIO* port, int handle, SnmpOid* oid, SnmpValue* value, uint8_t* buffer);
int compact_getnext(PeripheralIO* port, int handle, SnmpOid* oid, SnmpValue* value,
                    uint8_t* buffer);
int compact_set(PeripheralIO* port, int handle, SnmpOid* oid, SnmpValue* value, uint8_t* buffer);

// Reads one reply to a request of the code: its status as the exchanges give it, or
// COMPACT_PARSE_STEP_ON (GetNext: ask again after the request), COMPACT_PARSE_REFUSED (Set:
// try the next type). On 0 the value is filled and, for GetNext, the OID replaced.
constexpr int COMPACT_PARSE_STEP_ON = -2;
constexpr int COMPACT_PARSE_REFUSED = -3;
int compact_reply_parse(const uint8_t* reply, int length, uint8_t code, const SnmpOid* request,
                        SnmpOid* found, SnmpValue* value);

// The SNMP messages on the MIB and trap channels of a 1284.4 Type-B printer: bare PDUs
// without version or community. Requests carry one object (Get and GetNext with NULL, Set
// with its value); the printer's reply is decoded from the varbind list after its three
// INTEGERs; traps are SNMPv1 Trap PDUs.
#pragma once

#include "net/snmp/snmp_value.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

constexpr int TYPEB_PDU_MAX = 1024;

// Encodes a Get (0xA0), GetNext (0xA1) or Set (0xA3; the value is sent) for the object into
// buffer (TYPEB_PDU_MAX bytes); objects under 1.3.6.1.4.1.1248.1.3 take the types 0xE0,
// 0xE1 and 0xE3. The length, or 0 when it does not fit.
int typeb_pdu_encode(int pdu_type, const SnmpOid& oid, const SnmpValue* value, uint8_t* buffer);

// Decodes a reply: 0 with the object and value filled, 2 when the printer reports no such
// name, 5 for any other error status or a malformed reply.
int typeb_reply_decode(const uint8_t* bytes, int length, SnmpOid* oid, SnmpValue* value);

// A decoded trap: its enterprise and trap numbers and up to TYPEB_TRAP_VARBINDS objects.
constexpr int TYPEB_TRAP_VARBINDS = 6;
struct TypeBTrap {
    SnmpOid enterprise;
    int32_t generic = -1;
    int32_t specific = -1;
    int count = 0;
    SnmpOid oids[TYPEB_TRAP_VARBINDS];
    SnmpValue values[TYPEB_TRAP_VARBINDS];
};

// Decodes an SNMPv1 Trap PDU: false when it is malformed (varbinds beyond the limit are
// passed by).
bool typeb_trap_decode(const uint8_t* bytes, int length, TypeBTrap* trap);

// True when the object's content begins with prefix (BER content bytes).
bool typeb_oid_under(const SnmpOid& oid, const uint8_t* prefix, int prefix_length);
// An object from its dotted arcs (the first two combined as BER does); test and table use.
SnmpOid typeb_oid(std::initializer_list<uint32_t> arcs);

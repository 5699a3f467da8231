// The printer SNMP bridge's exchange over a port's own SNMP channel: one request PDU (Get
// 0xA0, GetNext 0xA1 or Set 0xA3) for one object, without version or community, and the
// GetResponse it brings back. The LUVO port and the QAMP 1284.4 engine carry their SNMP
// operations through it.
//
// The bridge comes with the SNMP traps; until then no exchange takes place, and every call
// answers noSuchName (2) without touching the channel.
#pragma once

#include <cstddef>
#include <cstdint>

class PeripheralIO;
struct SnmpRequest;
struct SnmpVariable;

constexpr int SNMP_PDU_GET = 0xA0;
constexpr int SNMP_PDU_GETNEXT = 0xA1;
constexpr int SNMP_PDU_SET = 0xA3;

// One exchange over the open channel `handle` of the port: the reply's error status (0, 2
// noSuchName, 5 genErr); on success the variable holds the answer (and for GetNext the
// request the next object identifier).
int snmp_over_channel(PeripheralIO* port, int handle, int pdu_type, SnmpRequest* request,
                      SnmpVariable* variable);

// A Get of one object over the open channel `handle`, the object identifier given in BER
// (tag, length, content): the error status; on 0 the answer's bytes up to its first NUL
// in text (at most capacity - 1 of them, NUL-terminated).
int snmp_over_channel_text(PeripheralIO* port, int handle, const uint8_t* oid, char* text,
                           size_t capacity);

// SNMP over a printer's own channel: one bare request PDU (no version, no community) for one
// object, and the GetResponse the printer's agent sends back. The LUVO port and the QAMP
// 1284.4 engine carry their snmp_get, snmp_getnext and snmp_set through it.
//
// Every read and write waits at most 100 ticks, so a silent printer cannot hold the
// channel; a reply longer than the 2,048-byte buffer, or one that is malformed, ends the
// exchange with noSuchName.
#pragma once

#include "net/snmp/snmp_value.h"

#include <cstddef>
#include <cstdint>

class PeripheralIO;

constexpr int SNMP_PDU_GET = 0xA0;
constexpr int SNMP_PDU_GETNEXT = 0xA1;
constexpr int SNMP_PDU_SET = 0xA3;
constexpr int PRINTER_SNMP_BUFFER = 2048;
constexpr int32_t PRINTER_SNMP_WAIT = 100;

// One exchange over the open channel `handle` of the port: the reply's error status (0, 2
// noSuchName, 5 genErr, or another status the printer gave); on 0 the value holds the answer
// and, for GetNext, the OID the next object's identifier.
int snmp_over_channel(PeripheralIO* port, int handle, int pdu_type, SnmpOid* oid, SnmpValue* value);

// A Get of one object over the open channel `handle`, the identifier given in BER (tag,
// length, content): the error status; on 0 the answer's bytes up to its first NUL in text
// (at most capacity - 1 of them, NUL-terminated).
int snmp_over_channel_text(PeripheralIO* port, int handle, const uint8_t* oid, char* text,
                           size_t capacity);

// Builds the request PDU in out: the PDU type, INTEGER request id, INTEGER 0 twice, and one
// binding of the OID with NULL (Get, GetNext) or the value (Set). Returns its bytes, 0 when
// it does not fit.
int channel_request_build(uint8_t* out, const uint8_t* end, int pdu_type, int request_id,
                          const SnmpOid* oid, const SnmpValue* value);

// The bytes of the complete BER message at the start of the buffer: 0 when more bytes are
// needed, -1 when the header is malformed or announces more than capacity.
int ber_message_length(const uint8_t* buffer, int filled, int capacity);

// Reads one reply: REPLY_LATE for a GetResponse to an earlier request (skip it), else the
// status as snmp_over_channel gives it, with the OID (GetNext) and the value filled on 0.
constexpr int REPLY_LATE = -1;
int channel_reply_parse(const uint8_t* reply, int length, int request_id, int pdu_type,
                        SnmpOid* oid, SnmpValue* value);

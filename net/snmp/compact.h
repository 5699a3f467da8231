// The compact type-length format in which an IEEE 1284.4 management channel carries object
// names and values to and from an HP printer's own agent.
//
// An element is a two-byte header and its content: the first byte's top six bits give the
// type, its low two bits and the second byte the content length (10 bits, high part first).
// An object identifier's elements are one byte per sub-identifier below 0x80, or 0x80 + n
// followed by n bytes holding one sub-identifier, most significant byte first.
//
// Every routine is bounded by its end pointer: a decoder never reads past it and answers 0
// for an element that does not fit; an encoder never writes past it.
#pragma once

#include "net/snmp/snmp_value.h"

#include <cstdint>

// Element types.
constexpr uint8_t COMPACT_OID = 0x00;
constexpr uint8_t COMPACT_UNSIGNED = 0x04;
constexpr uint8_t COMPACT_SIGNED = 0x08;
constexpr uint8_t COMPACT_BYTES_0C = 0x0C;
constexpr uint8_t COMPACT_BYTES_10 = 0x10;
constexpr uint8_t COMPACT_BYTES_14 = 0x14;
constexpr uint8_t COMPACT_NULL_18 = 0x18;
constexpr uint8_t COMPACT_NULL_1C = 0x1C;
constexpr uint8_t COMPACT_TEXT = 0x20;
constexpr uint8_t COMPACT_NO_VALUE = 0x0C; // a request type that sends no value

// One element as it lies in the input.
struct CompactElement {
    uint8_t type = 0;
    int length = 0;
    const uint8_t* content = nullptr;
};

// Reads the element at p. Returns header + content bytes, 0 when it does not fit before end.
int compact_element_read(const uint8_t* p, const uint8_t* end, CompactElement* element);

// Writes the OID record as an identifier element (the first BER byte, 43 for 1.3, counts as
// one sub-identifier), then, with a value, the value in the given type: 0x04, 0x08 and 0x20
// as type, one length byte and the content (an integer big-endian in its fewest bytes, 0 as
// no bytes; other values their bytes without the zero bytes); 0x10 and 0x14 as a header with
// the 10-bit length and the value's bytes. Other types add no value. Returns the bytes
// written, 0 when it does not fit or a sub-identifier is 65,536 or more.
int compact_request_encode(uint8_t* out, const uint8_t* end, const SnmpOid* oid,
                           const SnmpValue* value, uint8_t type);

// Decodes one element into the value record: an identifier (1.3 merged into 43; a length
// of 0 or 1 gives NULL), unsigned and signed big-endian integers, byte strings, NULL.
// Another type leaves the record unchanged. Returns the element's bytes, 0 when it is
// malformed or does not fit the record.
int compact_value_decode(const uint8_t* p, const uint8_t* end, SnmpValue* value);

// Converts the identifier element at p into the BER content of the OID record, one
// sub-identifier per element. Returns the element's bytes, 0 when it is malformed, not an
// identifier, or too long for the record.
int compact_oid_decode(const uint8_t* p, const uint8_t* end, SnmpOid* oid);

// The agent's BER codec (a subset of ITU-T X.690 for SNMPv1): definite lengths, INTEGER-like
// types of at most 32 bits, OCTET STRING-like types, OBJECT IDENTIFIER and NULL. The request
// path, the traps and the printer bridge use it.
//
// Every routine works on a byte pointer and an end pointer (the first byte it may not read
// or write) and returns the bytes it consumed or wrote, 0 meaning failure: a decoder never
// reads past its end, an encoder never writes past its end.
//
// Unsigned types (Counter, Gauge, TimeTicks, 0x47) are written in X.690 form: a value with
// the top bit set gets a leading 00 byte (0xFFFFFFFF is 41 05 00 FF FF FF FF), so a manager
// that decodes strictly reads it as the unsigned number it is.
#pragma once

#include "net/snmp/snmp_value.h"

#include <cstdint>

// Length: a first byte below 0x80 is the length; 0x81-0x84 give 1-4 big-endian length
// bytes. Returns the bytes used (1-5), 0 for 0x80, 0x85 and above, or a truncated header.
// The caller compares the length with the bytes it has.
int ber_len_decode(const uint8_t* p, const uint8_t* end, uint32_t* length);

// Writes the length header at buffer and the length content bytes from source behind it
// (source may be buffer itself: the content is moved). Lengths up to 127 take one byte,
// up to 255 two (0x81), up to 65535 three (0x82). Returns header bytes + length, 0 for a
// length above 65535 or when it does not fit before end.
int ber_len_encode(uint8_t* buffer, const uint8_t* end, uint32_t length, const uint8_t* source);

// Wraps the length content bytes at buffer in a TLV of the tag, moving them behind the
// header. Returns the bytes of the whole TLV, 0 when it does not fit or is too long.
int ber_tlv_wrap(uint8_t* buffer, const uint8_t* end, uint8_t tag, uint32_t length);

// Reads a tag and a length whose content lies wholly before end. Returns the header bytes,
// 0 on error.
int ber_header_decode(const uint8_t* p, const uint8_t* end, uint8_t* tag, uint32_t* length);

// An INTEGER-like TLV of any tag. An INTEGER (tag 0x02) takes at most four content bytes
// and is sign-extended; the other tags are unsigned and may take a fifth, a leading 00. A
// longer content is an error (a number wider than 32 bits is refused, not cut). An empty
// content gives 0. Returns the bytes of the whole TLV, 0 on error; the content length goes
// to content_length when it is given.
int ber_int_decode(const uint8_t* p, const uint8_t* end, int32_t* value,
                   int* content_length = nullptr);

// Writes the tag and the shortest form of the value: two's complement for INTEGER, the
// unsigned X.690 form for the other tags. Returns the bytes written, 0 when they do not fit.
int ber_int_encode(uint8_t* buffer, const uint8_t* end, uint8_t tag, uint32_t value);

// Writes 05 00. Returns 2, 0 when it does not fit.
int ber_null_encode(uint8_t* buffer, const uint8_t* end);

// An OCTET STRING-like TLV (any tag). Without a destination the TLV is only skipped.
// Otherwise the content is copied when it fits the capacity (for tag 0x04 with room for a
// terminating zero byte, which is written), and the capacity is set to the content length.
// Returns the bytes of the whole TLV, 0 on error or when the content does not fit.
int ber_octets_decode(const uint8_t* p, const uint8_t* end, uint8_t* destination, int* capacity);

// An OBJECT IDENTIFIER TLV with a non-empty content into a value record (type 6). Returns
// the bytes of the TLV, 0 on error or when the content is longer than the record.
int ber_oid_decode(const uint8_t* p, const uint8_t* end, SnmpValue* value);

// The same into an OID record; a content of more than 126 bytes fails.
int ber_name_decode(const uint8_t* p, const uint8_t* end, SnmpOid* oid);

// Writes 0x06, the record's length as one byte and the content. Returns the bytes written,
// 0 when the OID is shorter than 2 bytes, longer than 127, or does not fit.
int ber_oid_encode(uint8_t* buffer, const uint8_t* end, const SnmpOid* oid);

// A value by its tag: NULL (exactly 05 00; the record is left unchanged), the integer types,
// OCTET STRING, byte string (0x19), IpAddress and OBJECT IDENTIFIER. Returns the bytes of
// the TLV, 0 for another tag, a malformed TLV or a value longer than the record.
int ber_value_decode(const uint8_t* p, const uint8_t* end, SnmpValue* value);

// Writes a value by its type: the integer types, OCTET STRING and IpAddress with their
// tag, a byte string as OCTET STRING, an OBJECT IDENTIFIER, and NULL for any other type.
// Returns the bytes written, 0 when they do not fit.
int ber_value_encode(uint8_t* buffer, const uint8_t* end, const SnmpValue* value);

// One sub-identifier in base 128, most significant group first. Returns the bytes written
// (1-4), 0 for values of 2^28 and above or when they do not fit.
int oid_subid_encode(uint32_t value, uint8_t* buffer, const uint8_t* end);

// Writes the BER content of a dotted OID text into buffer; returns the length, 0 when the
// text is not an OID or does not fit.
int oid_from_text(const char* text, uint8_t* buffer, int capacity);

// Reads one sub-identifier and advances the cursor past it; stops at end (a sub-identifier
// cut off by end counts as ended there).
uint32_t oid_subid_read(const uint8_t** cursor, const uint8_t* end);

// Compares two OIDs in BER content form sub-identifier by sub-identifier, numerically; when
// one is a prefix of the other the shorter sorts first. Negative, 0 or positive.
int oid_compare(const uint8_t* a, int a_length, const uint8_t* b, int b_length);

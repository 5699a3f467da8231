// EAP packets (RFC 3748) in ByteBuffers: building a header, reading one, and finding the
// payload of a method's request. Shared by the peer, its methods, the EAP server and the
// 802.1X authenticator.
#pragma once

#include "wifi/security/eap/eap_defs.h"

#include <cstddef>
#include <cstdint>

struct ByteBuffer;

// A new buffer with room for the header and the payload, holding the header: code,
// identifier, length (header and payload, modulo 65536) and type; with a non-zero vendor the
// expanded header (type 254, the vendor in 3 bytes, the type in 4). The used length is the
// header's; the caller appends the payload. nullptr when out of memory.
ByteBuffer* eap_packet_new(int vendor, uint32_t type, size_t payload_length, uint8_t code,
                           uint8_t identifier);

// Writes the used length into the header's length field (a buffer of 4 bytes or more).
void eap_packet_set_length(ByteBuffer* packet);

// 1 when the buffer holds a header whose length field is at least 4 plus the minimum payload
// (1 asks for a type byte) and not above the bytes held; else 0.
int eap_packet_header(const ByteBuffer* packet, size_t min_payload);

// The payload of a Request or Response of the method and its length: after the type byte, or
// after the expanded header for type 254 (vendor and vendor type must match). nullptr when
// the header is not valid or the method is another.
const uint8_t* eap_packet_payload(int vendor, uint32_t type, const ByteBuffer* packet,
                                  size_t* length);

// The identifier (0 for fewer than 4 bytes) and the type byte (0 for fewer than 5 bytes).
uint8_t eap_packet_identifier(const ByteBuffer* packet);
uint8_t eap_packet_type(const ByteBuffer* packet);

// The length field of a packet of at least 4 bytes.
uint16_t eap_packet_length_field(const ByteBuffer* packet);

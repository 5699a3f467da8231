// GAS frame bodies (Public Action frames of the Generic Advertisement Service) and ANQP
// elements: the builders used by the GAS query client and by service discovery. Each builder
// returns a new buffer with room for the payload, or nullptr when out of memory.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteBuffer;

enum GasAction : uint8_t {
    GAS_INITIAL_REQUEST = 10,
    GAS_INITIAL_RESPONSE = 11,
    GAS_COMEBACK_REQUEST = 12,
    GAS_COMEBACK_RESPONSE = 13,
};
constexpr uint8_t GAS_CATEGORY_PUBLIC = 4;
constexpr uint8_t GAS_CATEGORY_PROTECTED_DUAL = 9;
constexpr uint8_t EID_ADV_PROTO = 108;
constexpr uint16_t GAS_STATUS_QUERY_RESP_OUTSTANDING = 95;

void bytebuf_put_u8(ByteBuffer* buffer, uint8_t value);
void bytebuf_put_le16(ByteBuffer* buffer, uint16_t value);

ByteBuffer* gas_request_build(uint8_t action, uint8_t token, size_t size);
ByteBuffer* gas_response_build(uint8_t action, uint8_t token, uint16_t status, uint8_t frag_id,
                               int more, uint16_t comeback_delay, size_t size);
ByteBuffer* gas_initial_request_build(uint8_t token, size_t size);
ByteBuffer* gas_comeback_request_build(uint8_t token);
ByteBuffer* gas_initial_response_build(uint8_t token, uint16_t status, uint16_t comeback_delay,
                                       size_t size);
ByteBuffer* gas_anqp_initial_request_build(uint8_t token, size_t size);
ByteBuffer* gas_anqp_initial_response_build(uint8_t token, uint16_t status,
                                            uint16_t comeback_delay, size_t size);
ByteBuffer* gas_anqp_comeback_response_build(uint8_t token, uint16_t status, uint8_t frag_id,
                                             int more, uint16_t comeback_delay, size_t size);

// Appends the Advertisement Protocol element (ANQP) with the response length limit.
void gas_adv_proto_put(ByteBuffer* buffer, uint8_t limit);

// An ANQP element: the info id and a reserved length (its position is returned), then the
// length once the payload is in.
uint8_t* gas_anqp_element_begin(ByteBuffer* buffer, uint16_t info_id);
void gas_anqp_element_end(ByteBuffer* buffer, uint8_t* length_position);

// Writes the query request or response length of an Initial Request, Initial Response or
// Comeback Response: the bytes behind the length field.
void gas_anqp_length_fix(ByteBuffer* buffer);

// GAS frame builders and ANQP element helpers.
#include "wifi/supplicant/radio/gas_frames.h"

#include "wifi/helpers/byte_buffer.h"

namespace {
// Spare bytes on top of the caller's size. They hold the fixed fields, at most 8 bytes in a
// comeback response, and whatever the ANQP builders write beyond the 4 bytes they ask for.
constexpr size_t EXTRA_ROOM = 100;

// Writes a two-byte length as zero, to be filled in once the content behind it is known.
void put_reserved(ByteBuffer* buffer) {
    uint8_t* length = bytebuf_put_space(buffer, 2);
    length[0] = length[1] = 0;
}
} // namespace

void bytebuf_put_u8(ByteBuffer* buffer, uint8_t value) {
    bytebuf_put(buffer, &value, 1);
}

// The low byte goes first whatever the host's byte order: 0x1234 is written as 34 12.
void bytebuf_put_le16(ByteBuffer* buffer, uint16_t value) {
    const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    bytebuf_put(buffer, bytes, 2);
}

// The header is three bytes: category, action and token. The caller owns the returned buffer,
// which is null when memory runs out.
ByteBuffer* gas_request_build(uint8_t action, uint8_t token, size_t size) {
    ByteBuffer* buffer = bytebuf_new(size + EXTRA_ROOM);
    if (!buffer) return nullptr;
    bytebuf_put_u8(buffer, GAS_CATEGORY_PUBLIC);
    bytebuf_put_u8(buffer, action);
    bytebuf_put_u8(buffer, token);
    return buffer;
}

ByteBuffer* gas_response_build(uint8_t action, uint8_t token, uint16_t status, uint8_t frag_id,
                               int more, uint16_t comeback_delay, size_t size) {
    ByteBuffer* buffer = bytebuf_new(size + EXTRA_ROOM);
    if (!buffer) return nullptr;
    bytebuf_put_u8(buffer, GAS_CATEGORY_PUBLIC);
    bytebuf_put_u8(buffer, action);
    bytebuf_put_u8(buffer, token);
    bytebuf_put_le16(buffer, status);
    // Only a comeback response carries a fragment byte, which makes its header 8 bytes instead of
    // 7. The top bit says that more follow: fragment 2 with more to come is 0x82.
    if (action == GAS_COMEBACK_RESPONSE)
        bytebuf_put_u8(buffer, uint8_t(frag_id | (more ? 0x80 : 0)));
    bytebuf_put_le16(buffer, comeback_delay);
    return buffer;
}

ByteBuffer* gas_initial_request_build(uint8_t token, size_t size) {
    return gas_request_build(GAS_INITIAL_REQUEST, token, size);
}

ByteBuffer* gas_comeback_request_build(uint8_t token) {
    return gas_request_build(GAS_COMEBACK_REQUEST, token, 0);
}

ByteBuffer* gas_initial_response_build(uint8_t token, uint16_t status, uint16_t comeback_delay,
                                       size_t size) {
    return gas_response_build(GAS_INITIAL_RESPONSE, token, status, 0, 0, comeback_delay, size);
}

// The second body byte, 0, is the protocol ID of ANQP. The mask keeps the limit to seven bits and
// the top bit clear; requests pass 0, responses the maximum 0x7f.
void gas_adv_proto_put(ByteBuffer* buffer, uint8_t limit) {
    const uint8_t element[4] = {EID_ADV_PROTO, 2, uint8_t(limit & 0x7f), 0};
    bytebuf_put(buffer, element, sizeof element);
}

// The frame ends with a zero length. Once the query has been added, gas_anqp_length_fix must run
// to set it.
ByteBuffer* gas_anqp_initial_request_build(uint8_t token, size_t size) {
    ByteBuffer* buffer = gas_initial_request_build(token, size + 4);
    if (!buffer) return nullptr;
    gas_adv_proto_put(buffer, 0);
    put_reserved(buffer);
    return buffer;
}

ByteBuffer* gas_anqp_initial_response_build(uint8_t token, uint16_t status,
                                            uint16_t comeback_delay, size_t size) {
    ByteBuffer* buffer = gas_initial_response_build(token, status, comeback_delay, size + 4);
    if (!buffer) return nullptr;
    gas_adv_proto_put(buffer, 0x7f);
    put_reserved(buffer);
    return buffer;
}

ByteBuffer* gas_anqp_comeback_response_build(uint8_t token, uint16_t status, uint8_t frag_id,
                                             int more, uint16_t comeback_delay, size_t size) {
    ByteBuffer* buffer = gas_response_build(GAS_COMEBACK_RESPONSE, token, status, frag_id, more,
                                            comeback_delay, size + 4);
    if (!buffer) return nullptr;
    gas_adv_proto_put(buffer, 0x7f);
    put_reserved(buffer);
    return buffer;
}

// Returns the place of the element's length for gas_anqp_element_end. It points into the buffer's
// own storage, so it is valid only while that storage stays where it is.
uint8_t* gas_anqp_element_begin(ByteBuffer* buffer, uint16_t info_id) {
    bytebuf_put_le16(buffer, info_id);
    put_reserved(buffer);
    return buffer->data + buffer->used - 2;
}

void gas_anqp_element_end(ByteBuffer* buffer, uint8_t* length_position) {
    // Counts what was written after the two length bytes, so it must run before anything that is
    // not part of this element is added. Five bytes of content give 05 00.
    size_t length = size_t(buffer->data + buffer->used - (length_position + 2));
    length_position[0] = uint8_t(length);
    length_position[1] = uint8_t(length >> 8);
}

// Call it last, when the frame is complete. Null is accepted, so a builder's result can be passed
// on unchecked.
void gas_anqp_length_fix(ByteBuffer* buffer) {
    if (!buffer || buffer->used <= 1) return;
    size_t position;
    // The action byte gives the position, which is the header plus the 4-byte protocol element: 3
    // + 4 = 7, 7 + 4 = 11 and 8 + 4 = 12. A comeback request has no length field and is left as it
    // is.
    switch (buffer->data[1]) {
    case GAS_INITIAL_REQUEST: position = 7; break;
    case GAS_INITIAL_RESPONSE: position = 11; break;
    case GAS_COMEBACK_RESPONSE: position = 12; break;
    default: return;
    }
    if (buffer->used < position + 2) return;
    // An initial request of 19 bytes gives 19 - 7 - 2 = 10. The check above keeps the subtraction
    // from wrapping on a short frame.
    size_t length = buffer->used - position - 2;
    buffer->data[position] = uint8_t(length);
    buffer->data[position + 1] = uint8_t(length >> 8);
}

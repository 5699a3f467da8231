/*
 * Builds and parses EAP headers in network byte order, in a short form of 5 bytes for IETF methods
 * and an expanded form for vendor methods. Readers check the header's length field against the
 * bytes held before they touch the payload, and payload sizes come from that field, so bytes after
 * the packet are ignored. The code keeps no state; a built packet belongs to the caller.
 */
#include "wifi/security/eap/eap_packet.h"

#include "wifi/helpers/byte_buffer.h"

#include <cstring>

namespace {

void write_be16(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value >> 8);
    at[1] = uint8_t(value);
}

} // namespace

ByteBuffer* eap_packet_new(int vendor, uint32_t type, size_t payload_length, uint8_t code,
                           uint8_t identifier) {
    const size_t header = vendor == EAP_VENDOR_IETF ? 5 : EAP_EXPANDED_HEADER_LENGTH;
    ByteBuffer* packet = bytebuf_new(header + payload_length);
    if (!packet) return nullptr;
    uint8_t* at = bytebuf_put_space(packet, header);
    at[0] = code;
    at[1] = identifier;
    // A 300-byte payload in the short form gives 305, stored as the bytes 0x01 0x31.
    write_be16(at + 2, uint16_t(header + payload_length));
    if (vendor == EAP_VENDOR_IETF) {
        at[4] = uint8_t(type);
    } else {
        at[4] = uint8_t(EAP_TYPE_EXPANDED);
        at[5] = uint8_t(vendor >> 16);
        at[6] = uint8_t(vendor >> 8);
        at[7] = uint8_t(vendor);
        at[8] = uint8_t(type >> 24);
        at[9] = uint8_t(type >> 16);
        at[10] = uint8_t(type >> 8);
        at[11] = uint8_t(type);
    }
    return packet;
}

void eap_packet_set_length(ByteBuffer* packet) {
    // Needed when the content changed after eap_packet_new filled in the length; a null or shorter
    // buffer is left untouched.
    if (packet && packet->used >= EAP_HEADER_LENGTH)
        write_be16(packet->data + 2, uint16_t(packet->used));
}

uint16_t eap_packet_length_field(const ByteBuffer* packet) {
    return uint16_t(packet->data[2] << 8 | packet->data[3]);
}

int eap_packet_header(const ByteBuffer* packet, size_t min_payload) {
    if (!packet || packet->used < EAP_HEADER_LENGTH) return 0;
    size_t length = eap_packet_length_field(packet);
    return length >= EAP_HEADER_LENGTH + min_payload && length <= packet->used ? 1 : 0;
}

const uint8_t* eap_packet_payload(int vendor, uint32_t type, const ByteBuffer* packet,
                                  size_t* length) {
    // Asking for one payload byte guarantees that the type at data[4] exists.
    if (!eap_packet_header(packet, 1)) return nullptr;
    const size_t total = eap_packet_length_field(packet);
    const uint8_t* data = packet->data;
    if (data[4] == EAP_TYPE_EXPANDED) {
        // The minimum of 1 does not cover the longer header, so it is checked before the vendor
        // fields are read.
        if (total < EAP_EXPANDED_HEADER_LENGTH) return nullptr;
        int packet_vendor = data[5] << 16 | data[6] << 8 | data[7];
        uint32_t packet_type =
            uint32_t(data[8]) << 24 | uint32_t(data[9]) << 16 | uint32_t(data[10]) << 8 | data[11];
        // An IETF method also matches in expanded form, when the vendor field holds
        // EAP_VENDOR_IETF.
        if (packet_vendor != vendor || packet_type != type) return nullptr;
        *length = total - EAP_EXPANDED_HEADER_LENGTH;
        return data + EAP_EXPANDED_HEADER_LENGTH;
    }
    if (vendor != EAP_VENDOR_IETF || data[4] != type) return nullptr;
    *length = total - 5;
    return data + 5;
}

uint8_t eap_packet_identifier(const ByteBuffer* packet) {
    return packet && packet->used >= EAP_HEADER_LENGTH ? packet->data[1] : 0;
}

uint8_t eap_packet_type(const ByteBuffer* packet) {
    return packet && packet->used >= 5 ? packet->data[4] : 0;
}

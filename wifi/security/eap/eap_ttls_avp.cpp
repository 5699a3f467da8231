// EAP-TTLS's AVPs (RFC 5281): the walk over what the server sends, and the builder of what
// the peer sends (every AVP mandatory, padded to 4 bytes).
#include "wifi/helpers/byte_buffer.h"
#include "wifi/security/eap/eap_ttls_internal.h"

#include <cstring>

namespace {

// Each byte is widened to 32 bits before its shift, so a top byte of 0x80 or more does not run
// into a sign bit.
uint32_t be32(const uint8_t* at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

void put_be32(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

// The outer modulo turns 4 into 0 for lengths that are already aligned: 13 gives 3, 16 gives 0.
size_t padding(size_t length) {
    return (4 - length % 4) % 4;
}

// Resetting the output leaves the caller no pointer to the freed message, nor a half-read result.
int fail(TtlsAvps* out) {
    bytebuf_free_wiped(out->eapMessage);
    *out = TtlsAvps{};
    return -1;
}

} // namespace

int ttls_parse_avps(const uint8_t* data, size_t length, TtlsAvps* out) {
    *out = TtlsAvps{};
    const uint8_t* at = data;
    size_t left = length;
    while (true) {
        // Also reached after an AVP with 1 to 7 bytes left over, which makes the whole data
        // invalid.
        if (left < TTLS_AVP_HEADER) return fail(out);
        const uint32_t code = be32(at);
        const uint8_t flags = at[4];
        const size_t avp_length = size_t(at[5]) << 16 | size_t(at[6]) << 8 | at[7];
        // The length counts the header, so less than 8 would make the subtraction below wrap
        // around.
        if (avp_length > left || avp_length < TTLS_AVP_HEADER) return fail(out);
        const uint8_t* value = at + TTLS_AVP_HEADER;
        size_t value_length = avp_length - TTLS_AVP_HEADER;
        uint32_t vendor = 0;
        // The vendor id takes the first 4 bytes after the header and is counted in the AVP's
        // length.
        if (flags & TTLS_AVP_VENDOR) {
            if (value_length < 4) return fail(out);
            vendor = be32(value);
            value += 4;
            value_length -= 4;
        }
        // One EAP packet may be split over several AVPs, so each value is appended.
        if (vendor == 0 && code == RADIUS_ATTR_EAP_MESSAGE) {
            if (bytebuf_grow(&out->eapMessage, value_length) < 0) return fail(out);
            bytebuf_put(out->eapMessage, value, value_length);
        } else if (vendor == 0 && code == RADIUS_ATTR_REPLY_MESSAGE) {
            // Text for a user; nothing to do with it here.
        } else if (vendor == TTLS_VENDOR_MICROSOFT && code == MS_CHAP2_SUCCESS) {
            if (value_length != MS_CHAP2_SUCCESS_LENGTH) return fail(out);
            out->mschap2Success = value;
        } else if (vendor == TTLS_VENDOR_MICROSOFT && code == MS_CHAP_ERROR) {
            out->mschapError = true;
        } else if (flags & TTLS_AVP_MANDATORY) {
            return fail(out);
        }
        const size_t step = avp_length + padding(avp_length);
        // The last AVP may come without its padding: with 13 bytes left and a length of 13, the
        // step is 16 and the walk ends successfully.
        if (step >= left) return 0;
        at += step;
        left -= step;
    }
}

// Must agree with what ttls_put_avp writes, since callers size their buffers with it. For 5 bytes
// without a vendor, 8 + 5 = 13 is padded to 16.
size_t ttls_avp_room(size_t data_length, uint32_t vendor) {
    const size_t length = TTLS_AVP_HEADER + (vendor ? 4 : 0) + data_length;
    return length + padding(length);
}

void ttls_put_avp(ByteBuffer* buffer, uint32_t code, uint32_t vendor, const uint8_t* data,
                  size_t length) {
    // The length field includes the header and vendor id but not the padding, which is added
    // separately at the end.
    const size_t avp_length = TTLS_AVP_HEADER + (vendor ? 4 : 0) + length;
    uint8_t* at = bytebuf_put_space(buffer, TTLS_AVP_HEADER);
    put_be32(at, code);
    at[4] = uint8_t(TTLS_AVP_MANDATORY | (vendor ? TTLS_AVP_VENDOR : 0));
    at[5] = uint8_t(avp_length >> 16);
    at[6] = uint8_t(avp_length >> 8);
    at[7] = uint8_t(avp_length);
    if (vendor) put_be32(bytebuf_put_space(buffer, 4), vendor);
    bytebuf_put(buffer, data, length);
    memset(bytebuf_put_space(buffer, padding(avp_length)), 0, padding(avp_length));
}

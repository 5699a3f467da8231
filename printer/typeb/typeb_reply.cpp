#include "printer/typeb/typeb_reply.h"

#include <cstring>

bool TypeBReply::feed(uint8_t byte) {
    switch (state) {
    case REPLY_WAITING:
        if (!(byte & 0x80)) return false;
        if (byte >= 0xA0) {
            status = byte;
            state = REPLY_COMPLETE;
            return true;
        }
        state = REPLY_LENGTH_LOW;
        return false;
    case REPLY_LENGTH_LOW:
        length = byte;
        state = REPLY_LENGTH_HIGH;
        return false;
    case REPLY_LENGTH_HIGH:
        length |= byte << 8;
        overflow = length > TYPEB_REPLY_PAYLOAD;
        state = length > 0 ? REPLY_PAYLOAD : REPLY_TRAILER;
        return false;
    case REPLY_PAYLOAD:
        if (received < TYPEB_REPLY_PAYLOAD) payload[received] = byte;
        if (++received >= length) state = REPLY_TRAILER;
        return false;
    case REPLY_TRAILER:
        status = byte & 0xE0;
        state = REPLY_COMPLETE;
        return true;
    default:
        return true; // complete: further bytes wait for the next exchange
    }
}

bool typeb_payload_is_status(const uint8_t* payload, int length) {
    return length >= 17 && length <= 510 && memcmp(payload + 3, "@BDC ST", 7) == 0;
}

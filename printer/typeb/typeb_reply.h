// The reply reader of the operation-command exchange (card to printer), fed one byte at a
// time from the "opcmd" device: a byte from 0xA0 up is a bare status byte; a byte from 0x80
// to 0x9F starts a framed reply (two length bytes, low first, the payload and a trailer whose
// top three bits are the status); bytes without bit 7 before a reply are passed by. A
// payload beyond the buffer is read and dropped, and the reply fails.
#pragma once

#include <cstdint>

constexpr int TYPEB_REPLY_PAYLOAD = 512;

enum TypeBReplyState : int {
    REPLY_WAITING = 1,
    REPLY_LENGTH_LOW = 2,
    REPLY_LENGTH_HIGH = 3,
    REPLY_PAYLOAD = 4,
    REPLY_TRAILER = 5,
    REPLY_COMPLETE = 6,
};

struct TypeBReply {
    int state = REPLY_WAITING;
    uint8_t status = 0;
    int length = 0;   // announced payload length
    int received = 0; // payload bytes read
    bool overflow = false;
    uint8_t payload[TYPEB_REPLY_PAYLOAD] = {};

    void reset() {
        state = REPLY_WAITING;
        status = 0;
        length = received = 0;
        overflow = false;
    }
    // Takes one byte; true once the reply is complete.
    bool feed(uint8_t byte);
    // The payload bytes kept (at most the buffer).
    int kept() const { return received < TYPEB_REPLY_PAYLOAD ? received : TYPEB_REPLY_PAYLOAD; }
};

// True when a payload holds a status text ("@BDC ST" at bytes 3-9, 17 to 510 bytes).
bool typeb_payload_is_status(const uint8_t* payload, int length);

// The IEEE 1284.4 wire: the 6-byte transaction header every packet begins with, the codes
// of the transaction channel's commands and replies, and the packet pool shared by every
// engine. Command packets, the answers to the printer's commands and the headers of data
// packets are built in pool records; a record handed to the lower port's write carries the
// data-block flag DB_DOT4_PACKET, by which its release returns it here.
#pragma once

#include "core/data_block.h"

#include <cstdint>

constexpr int DOT4_HEADER = 6;

// Command codes (a reply carries its command's code with bit 7 set).
enum Dot4Command : uint8_t {
    DOT4_INIT = 0x00,
    DOT4_OPEN_CHANNEL = 0x01,
    DOT4_CLOSE_CHANNEL = 0x02,
    DOT4_CREDIT = 0x03,
    DOT4_CREDIT_REQUEST = 0x04,
    DOT4_EXIT = 0x08,
    DOT4_GET_SOCKET_ID = 0x09,
    DOT4_GET_SERVICE_NAME = 0x0A,
    DOT4_ERROR = 0x7F,
};
constexpr uint8_t DOT4_REPLY = 0x80;

// Link error codes (besides the code of an Error packet from the printer).
enum Dot4LinkError : int {
    DOT4_ERROR_MALFORMED = 0x80,  // bad length, or payload beyond the receive buffer
    DOT4_ERROR_NO_BUFFER = 0x81,  // no free receive buffer on the channel
    DOT4_ERROR_NO_CHANNEL = 0x84, // no channel for the packet
    DOT4_ERROR_BAD_REPLY = 0x87,  // a reply code outside the known replies
    DOT4_ERROR_POOL_EMPTY = 0xF0, // no pool record for a reply
    DOT4_ERROR_GRANT_LOST = 0xF1, // a credit grant got no reply in time
};

// Longest transaction packet the engine takes, and how much of a reply it keeps.
constexpr int DOT4_TRANSACTION_MAX = 70;
constexpr int DOT4_REPLY_KEPT = 48;

struct Dot4Header {
    uint8_t psid = 0;
    uint8_t ssid = 0;
    uint16_t length = 0; // of the whole packet
    uint8_t credit = 0;
    uint8_t control = 0;
};

void dot4_header_put(uint8_t* out, const Dot4Header& header);
Dot4Header dot4_header_get(const uint8_t* in);

inline uint16_t dot4_get16(const uint8_t* in) {
    return uint16_t(in[0] << 8 | in[1]);
}
inline void dot4_put16(uint8_t* out, uint32_t value) {
    out[0] = uint8_t(value >> 8);
    out[1] = uint8_t(value);
}

// One pool record: 56 bytes of packet. Holding a reply it keeps the packet's header and the
// first DOT4_REPLY_KEPT payload bytes at their packet offsets, and the packet's length.
struct Dot4Packet {
    static constexpr int BYTES = 56;
    DataBlock block;    // the descriptor a lower write takes
    int32_t length = 0; // a reply's packet length
    uint8_t in_use = 0;
    uint8_t bytes[BYTES] = {};

    // Byte at a packet offset of a reply; false when the reply did not carry it.
    bool byte_at(int offset, uint8_t* out) const;
    bool word_at(int offset, uint16_t* out) const;
    // Prepares the descriptor for a lower write of the first length bytes.
    DataBlock* as_block(int32_t length);
};

constexpr int DOT4_POOL_RECORDS = 32;

// A free record (the one freed last), or nullptr when all 32 are taken.
Dot4Packet* dot4_packet_take();
void dot4_packet_release(Dot4Packet* packet);
int dot4_pool_free();
// Makes the pool full again and registers its release with the port base (start-up, tests).
void dot4_pool_init();

// The stage pool: buffers that take a data packet whole (header and payload), so that it
// leaves in one lower write, shared by all engines and made with the first use. A stage
// handed to the lower port's write carries DB_DOT4_PACKET like a pool record.
constexpr int DOT4_STAGES = 16;
constexpr int DOT4_STAGE_BYTES = 16384 + DOT4_HEADER;
// A free stage (its buffer of DOT4_STAGE_BYTES), or nullptr when none is free.
DataBlock* dot4_stage_take();
void dot4_stage_release(DataBlock* stage);
int dot4_stages_free();

#include "printer/dot4/dot4_packet.h"

#include "printer/port/peripheral_io.h"

#include <cstring>

namespace {

Dot4Packet pool[DOT4_POOL_RECORDS];
Dot4Packet* free_stack[DOT4_POOL_RECORDS];
int free_count = -1; // -1 until the pool is first used

Dot4Packet* record_of(const uint8_t* bytes) {
    for (Dot4Packet& packet : pool)
        if (bytes == packet.bytes) return &packet;
    return nullptr;
}

// The port base hands back a written record through this.
void packet_return(DataBlock* block) {
    if (Dot4Packet* packet = record_of(block->base)) dot4_packet_release(packet);
}

} // namespace

void dot4_header_put(uint8_t* out, const Dot4Header& header) {
    out[0] = header.psid;
    out[1] = header.ssid;
    dot4_put16(out + 2, header.length);
    out[4] = header.credit;
    out[5] = header.control;
}

Dot4Header dot4_header_get(const uint8_t* in) {
    return {in[0], in[1], dot4_get16(in + 2), in[4], in[5]};
}

bool Dot4Packet::byte_at(int offset, uint8_t* out) const {
    if (offset < 0 || offset >= length || offset >= DOT4_HEADER + DOT4_REPLY_KEPT) return false;
    *out = bytes[offset];
    return true;
}

bool Dot4Packet::word_at(int offset, uint16_t* out) const {
    uint8_t high, low;
    if (!byte_at(offset, &high) || !byte_at(offset + 1, &low)) return false;
    *out = uint16_t(high << 8 | low);
    return true;
}

DataBlock* Dot4Packet::as_block(int32_t count) {
    block = DataBlock{bytes, count, BYTES, bytes, DB_DOT4_PACKET};
    return &block;
}

void dot4_pool_init() {
    for (int n = 0; n < DOT4_POOL_RECORDS; ++n) {
        pool[n].in_use = 0;
        free_stack[n] = &pool[DOT4_POOL_RECORDS - 1 - n];
    }
    free_count = DOT4_POOL_RECORDS;
    dot4_packet_return_set(packet_return);
}

Dot4Packet* dot4_packet_take() {
    if (free_count < 0) dot4_pool_init();
    if (free_count == 0) return nullptr;
    Dot4Packet* packet = free_stack[--free_count];
    packet->in_use = 1;
    packet->length = 0;
    return packet;
}

void dot4_packet_release(Dot4Packet* packet) {
    // A record released twice would be handed out twice.
    if (!packet || !packet->in_use) return;
    packet->in_use = 0;
    free_stack[free_count++] = packet;
}

int dot4_pool_free() {
    if (free_count < 0) dot4_pool_init();
    return free_count;
}

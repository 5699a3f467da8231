/*
 * Hands out two kinds of fixed buffers for packets, small pool records and large stages, and takes
 * them back either through the release calls or through packet_return once a lower write is done
 * with the block. A returned block is recognized by comparing its base address with the buffers
 * owned here, so base must stay unchanged while the block is out. Free records form a stack, while
 * a stage is tracked by its in_use flag alone. The pool sets itself up at first use, which also
 * registers packet_return.
 */
#include "printer/dot4/dot4_packet.h"

#include "printer/port/peripheral_io.h"

#include <cstring>
#include <new>

namespace {

Dot4Packet pool[DOT4_POOL_RECORDS];
// Only the entries below free_count are valid; the one at free_count - 1 is handed out next.
Dot4Packet* free_stack[DOT4_POOL_RECORDS];
int free_count = -1; // -1 until the pool is first used

Dot4Packet* record_of(const uint8_t* bytes) {
    for (Dot4Packet& packet : pool)
        if (bytes == packet.bytes) return &packet;
    return nullptr;
}

// The stages: made once, never freed (they may be in the lower port's queue at any time).
struct Stage {
    DataBlock block;
    uint8_t in_use = 0;
};
Stage* stages = nullptr;
bool stages_tried = false;

Stage* stage_of(const uint8_t* bytes) {
    for (int n = 0; stages && n < DOT4_STAGES; ++n)
        if (bytes == stages[n].block.base) return &stages[n];
    return nullptr;
}

// The port base hands back a written record or stage through this.
void packet_return(DataBlock* block) {
    if (Dot4Packet* packet = record_of(block->base))
        dot4_packet_release(packet);
    else if (Stage* stage = stage_of(block->base))
        stage->in_use = 0;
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
    // length can exceed what was stored: a reply of 70 bytes keeps only 6 + 48 = 54, so offset 60
    // is refused although it lies within the packet.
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
        // Filled in reverse, so pool[0] ends up on top and is taken first.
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

DataBlock* dot4_stage_take() {
    if (!stages && !stages_tried) {
        // Set before the allocation, so a failed attempt is not repeated for each packet.
        stages_tried = true;
        // One allocation for all: without it, packets leave in two writes as before.
        auto* area = new (std::nothrow) uint8_t[size_t(DOT4_STAGES) * DOT4_STAGE_BYTES];
        stages = area ? new (std::nothrow) Stage[DOT4_STAGES] : nullptr;
        if (!stages) delete[] area;
        for (int n = 0; stages && n < DOT4_STAGES; ++n) {
            uint8_t* bytes = area + size_t(n) * DOT4_STAGE_BYTES;
            stages[n].block = DataBlock{bytes, 0, DOT4_STAGE_BYTES, bytes, DB_DOT4_PACKET};
        }
        // Written stages come back through packet_return, which dot4_pool_init registers; a stage
        // may be taken before any record was.
        if (free_count < 0) dot4_pool_init();
    }
    for (int n = 0; stages && n < DOT4_STAGES; ++n)
        if (!stages[n].in_use) {
            stages[n].in_use = 1;
            // The last user may have changed these fields. base and size are not restored, so
            // users must leave them alone.
            stages[n].block.data = stages[n].block.base;
            stages[n].block.length = 0;
            stages[n].block.flags = DB_DOT4_PACKET;
            return &stages[n].block;
        }
    return nullptr;
}

void dot4_stage_release(DataBlock* stage) {
    if (Stage* owner = stage ? stage_of(stage->base) : nullptr) owner->in_use = 0;
}

int dot4_stages_free() {
    int count = 0;
    for (int n = 0; stages && n < DOT4_STAGES; ++n)
        count += stages[n].in_use ? 0 : 1;
    return stages ? count : DOT4_STAGES;
}

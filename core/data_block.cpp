/*
 * Allocates data blocks and gives their memory back by the route their flags name: a registered
 * owner's callback or free.
 */
#include "core/data_block.h"

#include <cstdlib>

namespace {
DataBlockOwners owners;
constexpr uintptr_t ALIGN_2K = 2048;
} // namespace

DataBlock* packet_ring_pop(PacketRing* ring) { return ring->pop(); }
DataBlock* block_ring_pop(PoolRing* ring) { return ring->pop(); }

int data_block_alloc(DataBlock* block, int32_t size) {
    // A size of 0 or less still asks for one byte, so a null result can only mean failure.
    auto* memory = static_cast<uint8_t*>(malloc(size_t(size > 0 ? size : 1)));
    if (!memory) {
        block->data = nullptr;
        return 0;
    }
    block->data = block->base = memory;
    block->length = 0;
    block->size = size;
    block->flags = DB_HEAP;
    return 1;
}

void data_block_set_owners(const DataBlockOwners& new_owners) { owners = new_owners; }

void frame_buffer_return(DataBlock* block) {
    if (owners.frame_buffer_return)
        owners.frame_buffer_return(block);
}

void data_block_release(DataBlock* block) {
    if (block->flags & DB_THINPRINT) {
        if (owners.thinprint_pool_return)
            owners.thinprint_pool_return(block);
        block->flags &= ~DB_THINPRINT;
    }
    if (block->flags & DB_FRAME_RING) {
        frame_buffer_return(block);
        block->flags &= ~DB_FRAME_RING;
    }
    if (block->flags & DB_ALIGNED_2K) {
        // Clearing the low 11 bits finds the start of the buffer from a data pointer inside it:
        // 0x12810 gives 0x12800.
        free(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(block->data) & ~(ALIGN_2K - 1)));
        block->flags &= ~DB_ALIGNED_2K;
    } else if (block->flags & DB_HEAP) {
        // Frees base, which still names the allocation when data has been advanced.
        free(block->base);
        block->flags &= ~DB_HEAP;
    }
}

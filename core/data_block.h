// Data blocks: the buffer descriptor of raw frames, queued packets and ThinPrint buffers.
//
// The flags say how the block's memory goes back when it is released. Blocks are copied
// by value into ring queues; the descriptor itself is never freed here.
#pragma once

#include <cstdint>

constexpr uint32_t DB_FRAME_RING = 0x1;    // data lies in a 2 KB buffer of the frame receive ring
constexpr uint32_t DB_HEAP = 0x20;         // base is a heap allocation
constexpr uint32_t DB_ALIGNED_2K = 0x400;  // data lies in a heap buffer aligned to 2 KB
constexpr uint32_t DB_THINPRINT = 0x2000;  // the block is a buffer of the ThinPrint pool

struct DataBlock {
    uint8_t* data = nullptr; // first payload byte
    int32_t length = 0;      // payload bytes
    int32_t size = 0;        // capacity
    uint8_t* base = nullptr; // the allocation to free
    uint32_t flags = 0;
};

// A fixed ring of data blocks with read and write positions, a count and the total of
// their lengths. The task packet queue has 16 records, the ThinPrint free ring 8.
template <int CAPACITY> struct BlockRing {
    DataBlock records[CAPACITY];
    int read = 0;
    int write = 0;
    int count = 0;
    int32_t total = 0;

    void reset() { read = write = count = total = 0; }
    bool full() const { return count >= CAPACITY; }
    // Appends a copy; the caller checks full() first.
    void push(const DataBlock& block) {
        records[write] = block;
        write = (write + 1) % CAPACITY;
        ++count;
        total += block.length;
    }
    // Takes the oldest record; the caller checks the count first.
    DataBlock* pop() {
        DataBlock* record = &records[read];
        read = (read + 1) % CAPACITY;
        --count;
        total -= record->length;
        return record;
    }
};

using PacketRing = BlockRing<16>;
using PoolRing = BlockRing<8>;

DataBlock* packet_ring_pop(PacketRing* ring);
DataBlock* block_ring_pop(PoolRing* ring);

// Allocates size bytes from the heap: data = base = the allocation, length 0, flags
// DB_HEAP; returns 1. On failure data is null and the result 0.
int data_block_alloc(DataBlock* block, int32_t size);

// Gives the block's memory back as its flags say (ThinPrint pool, frame ring, aligned
// buffer or heap), clearing each flag it acts on.
void data_block_release(DataBlock* block);

// Owners of the frame ring and the ThinPrint pool register how their buffers go back.
struct DataBlockOwners {
    void (*frame_buffer_return)(DataBlock* block) = nullptr;
    void (*thinprint_pool_return)(DataBlock* block) = nullptr;
};
void data_block_set_owners(const DataBlockOwners& owners);

// Returns a frame-ring buffer through its owner (nothing when none is registered).
void frame_buffer_return(DataBlock* block);

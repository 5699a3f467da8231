// The ThinPrint buffer pool: four buffers of one block's size each that one print job at a
// time owns, so that receiving, inflating and printing overlap in fixed memory. The
// buffers are data blocks with the flag DB_THINPRINT: releasing one (data_block_release)
// gives it back here.
#pragma once

#include "core/data_block.h"
#include "core/task.h"

#include <cstdint>

constexpr int THINPRINT_POOL_BUFFERS = 4;

struct ThinPrintPool {
    int32_t buffer_size = 0;
    uint8_t* buffers = nullptr; // the four buffers in one allocation, while a job owns them
    PoolRing free;              // the buffers not in use
    // Holders of each buffer: a buffer written to the printer in pieces is back when its
    // last piece is.
    int32_t holders[THINPRINT_POOL_BUFFERS] = {};
    Semaphore admission; // one job at a time
};

// Builds the one pool at start-up for buffers of buffer_size bytes (no buffer exists until a
// job acquires the pool).
void thinprint_pool_init(int32_t buffer_size);

// Takes the pool for a job, waiting at most timeout ticks for another job to release it,
// and allocates its buffers. nullptr when the wait timed out, or when the memory is not
// there (after waiting 500 ticks). Only inside a task.
ThinPrintPool* thinprint_pool_acquire(int32_t timeout);

// Waits until every buffer is back, frees them and lets the next job have the pool.
void thinprint_pool_release(ThinPrintPool* pool);

// Takes a free buffer (data at its start, length and size the buffer size), waiting for one
// in steps of 100 ticks; after each wait that brought none, still_waiting(context) decides
// whether to go on. 1 with a buffer, 0 when still_waiting gave up.
int thinprint_pool_take(ThinPrintPool* pool, DataBlock* out, bool (*still_waiting)(void*),
                        void* context);

// A piece of a taken buffer for a write of its own (data .. data + length inside the
// buffer): it holds the buffer too, and releasing it gives back its share.
DataBlock thinprint_pool_piece(const DataBlock& buffer, uint8_t* data, int32_t length);

// Gives a pool buffer back (data_block_release calls it for blocks with DB_THINPRINT): once
// its last holder is back, the buffer returns to the free ring and the tasks waiting for
// EV_PORT_DATA hear of it. Clears the flag in the record; 1, or 0 for any other block.
int thinprint_pool_return(DataBlock* block);

// Buffers in the free ring now (what the tests look at).
int thinprint_pool_free_count();

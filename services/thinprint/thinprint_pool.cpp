/*
 * Lends one static pool of four equal buffers to one job at a time. Acquiring takes the admission
 * semaphore, allocates the buffers and fills the free ring. Taking pops a buffer; returning a
 * block pushes its buffer back once the holder count reaches zero and wakes the tasks waiting for
 * EV_PORT_DATA. Release waits for a full ring before it frees the memory, so buffers the printer
 * still holds stay allocated.
 */
#include "services/thinprint/thinprint_pool.h"

#include "core/events.h"

#include <cstdio>
#include <cstdlib>

namespace {

ThinPrintPool pool;

constexpr int32_t MEMORY_RETRY = 500; // ticks
constexpr int32_t TAKE_STEP = 100;    // ticks
constexpr int32_t RELEASE_STEP = 100; // ticks

// The index of the pool buffer a block belongs to, or -1.
int buffer_index(const DataBlock* block) {
    // Works from base, not data, so a piece maps to its buffer wherever its data starts. With size
    // 1000, a base at start + 2000 gives 2, while start + 2400 and start + 4000 give -1.
    if (!pool.buffers || !block->base || pool.buffer_size <= 0) return -1;
    uintptr_t start = reinterpret_cast<uintptr_t>(pool.buffers);
    uintptr_t base = reinterpret_cast<uintptr_t>(block->base);
    uintptr_t size = uintptr_t(pool.buffer_size);
    if (base < start || (base - start) % size != 0) return -1;
    uintptr_t index = (base - start) / size;
    return index < THINPRINT_POOL_BUFFERS ? int(index) : -1;
}

DataBlock free_buffer(uint8_t* base) {
    DataBlock block;
    block.data = block.base = base;
    block.length = block.size = pool.buffer_size;
    block.flags = DB_THINPRINT;
    return block;
}

} // namespace

void thinprint_pool_init(int32_t buffer_size) {
    free(pool.buffers);
    pool.buffers = nullptr;
    pool.buffer_size = buffer_size;
    pool.free.reset();
    for (int32_t& holders : pool.holders)
        holders = 0;
    pool.admission = Semaphore{};
}

ThinPrintPool* thinprint_pool_acquire(int32_t timeout) {
    if (!sem_take(&pool.admission, timeout)) return nullptr;
    size_t bytes = size_t(pool.buffer_size) * THINPRINT_POOL_BUFFERS;
    pool.buffers = static_cast<uint8_t*>(malloc(bytes));
    if (!pool.buffers) {
        // Given back before the sleep, so another job can try for the pool during these 500 ticks.
        sem_release(&pool.admission);
        task_wait(0, MEMORY_RETRY);
        return nullptr;
    }
    pool.free.reset();
    for (int i = 0; i < THINPRINT_POOL_BUFFERS; ++i) {
        pool.holders[i] = 0;
        pool.free.push(free_buffer(pool.buffers + size_t(i) * size_t(pool.buffer_size)));
    }
    return &pool;
}

void thinprint_pool_release(ThinPrintPool* owned) {
    if (!owned) return;
    // There is no time limit: the caller must first give back the buffers it still holds, or the
    // loop never ends.
    while (pool.free.count < THINPRINT_POOL_BUFFERS)
        task_wait(EV_PORT_DATA, RELEASE_STEP);
    pool.free.reset();
    free(pool.buffers);
    pool.buffers = nullptr;
    sem_release(&pool.admission);
}

int thinprint_pool_take(ThinPrintPool* owned, DataBlock* out, bool (*still_waiting)(void*),
                        void* context) {
    while (owned->free.count == 0) {
        task_wait(EV_PORT_DATA, TAKE_STEP);
        if (owned->free.count == 0 && still_waiting && !still_waiting(context)) return 0;
    }
    *out = *owned->free.pop();
    int index = buffer_index(out);
    if (index >= 0) pool.holders[index] = 1;
    return 1;
}

DataBlock thinprint_pool_piece(const DataBlock& buffer, uint8_t* data, int32_t length) {
    DataBlock piece = buffer;
    piece.data = data;
    piece.length = length;
    // Adds a holder beside the original record: take sets 1, two pieces make 3, and the buffer is
    // free after three returns, the original's included.
    int index = buffer_index(&buffer);
    if (index >= 0) ++pool.holders[index];
    return piece;
}

int thinprint_pool_return(DataBlock* block) {
    if (!(block->flags & DB_THINPRINT)) return 0;
    // Cleared in the caller's record, so returning the same record twice counts once.
    block->flags &= ~DB_THINPRINT;
    int index = buffer_index(block);
    if (index < 0) {
        fprintf(stderr, "thinprint_pool_return(): %p is no buffer of the pool\n",
                static_cast<void*>(block->base));
        return 1;
    }
    if (--pool.holders[index] > 0) return 1;
    pool.holders[index] = 0;
    if (!pool.free.full()) pool.free.push(free_buffer(block->base));
    task_broadcast(EV_PORT_DATA);
    return 1;
}

int thinprint_pool_free_count() {
    return pool.free.count;
}

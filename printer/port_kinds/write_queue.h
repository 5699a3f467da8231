// The write queue that the serial, parallel and LUVO ports share: copies of the descriptors
// of at most eight print blocks, written out by the port's poll or socket callback straight
// from the caller's buffers, with the write step, the drain and the drop every such port runs.
#pragma once

#include "core/data_block.h"

#include <cstdint>
#include <sys/types.h>

class PeripheralIO;

// Posted to the writer of a block once it has left: EV_PORT_DATA with 0x800.
constexpr uint32_t EV_BLOCK_WRITTEN = 0x800 | 0x4;

class PortWriteQueue {
public:
    static constexpr int LIMIT = 8;

    int count() const { return m_count; }
    bool empty() const { return m_count == 0; }
    bool full() const { return m_count >= LIMIT; }

    // Copies the descriptor to the tail; false when LIMIT blocks wait.
    bool push(const DataBlock& block);
    // The oldest block, or nullptr.
    DataBlock* head();
    // Removes the oldest block without releasing it.
    void pop();
    // Releases every waiting block (write_buffer_release); the count dropped.
    int drop();

private:
    DataBlock m_ring[LIMIT + 1] = {};
    int m_head = 0;
    int m_tail = 0;
    int m_count = 0;
};

// What one write step did.
enum class WriteStep {
    Idle,     // nothing waits
    Finished, // the head block left whole (or was empty)
    Partial,  // the device took part of the head block: it is full for now
    Blocked,  // the device took nothing now; try again later
    Failed,   // the device failed: errno tells why
};

// Writes as much of the head block as the device takes in one non-blocking write (a block of
// length 0 is finished without one). write answers as write(2) does. A finished block is
// released and its writers woken (EV_BLOCK_WRITTEN to the port's job owner and lock owner).
// A result of 0, or an error in `busy_errors`, is Blocked; any other error is Failed.
using DeviceWrite = ssize_t (*)(void* context, const uint8_t* data, size_t length);
WriteStep write_queue_step(PeripheralIO* port, PortWriteQueue* queue, DeviceWrite write,
                           void* context, bool (*busy_error)(int error));

// The busy errors of the parallel, LUVO and Type-B devices (EAGAIN, EWOULDBLOCK, EBUSY), for
// write_queue_step and the ports' own reads.
bool device_busy_error(int error);

// The drain of such a port: waits (events EV_CANCEL | EV_PORT_DATA, limit ticks, 0 = none)
// until the queue is empty. 1 when it is; 0 on the time limit, and on a cancel after
// dropping the blocks. Outside a task nothing can wait: 1 only when already empty.
int write_queue_drain(PortWriteQueue* queue, int32_t limit);

// Drops the waiting blocks of a port whose device cannot take them any more: they were not
// printed, so the job that holds the port is aborted and its writers are woken. The count
// dropped.
int write_queue_abandon(PeripheralIO* port, PortWriteQueue* queue);

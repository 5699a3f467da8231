/*
 * Queues print blocks for a port and writes them out piece by piece as the device takes them. push
 * adds at the tail, write_queue_step works on the head, and a finished block is released and its
 * writers woken. That wake-up includes EV_PORT_DATA, which is what write_queue_drain waits for
 * before it looks at the queue again.
 */
#include "printer/port_kinds/write_queue.h"

#include "core/task.h"
#include "printer/port/peripheral_io.h"
#include "printer/port/ports.h"

#include <cerrno>

namespace {

// Wraps over the LIMIT + 1 = 9 slots: 8 is followed by 0.
int next(int position) {
    return (position + 1) % (PortWriteQueue::LIMIT + 1);
}

int job_owner(const PeripheralIO* port) {
    int index = port->port_index;
    return index >= 0 && index < PORT_SLOTS ? port_states[index].owner_task : -1;
}

void finish(PeripheralIO* port, DataBlock* block) {
    write_buffer_release(block);
    task_post(job_owner(port), EV_BLOCK_WRITTEN);
    task_post(port->owner_task, EV_BLOCK_WRITTEN);
}

} // namespace

bool PortWriteQueue::push(const DataBlock& block) {
    if (full()) return false;
    m_ring[m_tail] = block;
    m_tail = next(m_tail);
    ++m_count;
    return true;
}

DataBlock* PortWriteQueue::head() {
    return m_count > 0 ? &m_ring[m_head] : nullptr;
}

void PortWriteQueue::pop() {
    if (m_count == 0) return;
    m_ring[m_head] = DataBlock{};
    m_head = next(m_head);
    --m_count;
}

int PortWriteQueue::drop() {
    int dropped = 0;
    while (DataBlock* block = head()) {
        // Release comes first, because pop wipes the descriptor.
        write_buffer_release(block);
        pop();
        ++dropped;
    }
    return dropped;
}

WriteStep write_queue_step(PeripheralIO* port, PortWriteQueue* queue, DeviceWrite write,
                           void* context, bool (*busy_error)(int error)) {
    DataBlock* block = queue->head();
    if (!block) return WriteStep::Idle;
    if (block->length > 0) {
        ssize_t written = write(context, block->data, size_t(block->length));
        if (written == 0 || (written < 0 && (errno == EINTR || busy_error(errno))))
            return WriteStep::Blocked;
        if (written < 0) return WriteStep::Failed;
        if (written < block->length) {
            // Only data and length move on: after 60 of 100 bytes, 40 remain. base still names the
            // buffer for the release.
            block->data += written;
            block->length -= int32_t(written);
            return WriteStep::Partial;
        }
    }
    // Copied because pop clears the slot block points to; popping before finish means a woken
    // writer finds the place free.
    DataBlock done = *block;
    queue->pop();
    finish(port, &done);
    return WriteStep::Finished;
}

int write_queue_drain(PortWriteQueue* queue, int32_t limit) {
    while (!queue->empty()) {
        if (task_current() < 0) return 0;
        uint32_t fired = task_wait(EV_CANCEL | EV_PORT_DATA, limit);
        if (fired & EV_CANCEL) {
            queue->drop(); // the job was cancelled: nothing more to tell
            return 0;
        }
        if (!(fired & EV_PORT_DATA)) return 0; // the time limit
    }
    return 1;
}

int write_queue_abandon(PeripheralIO* port, PortWriteQueue* queue) {
    int dropped = queue->drop();
    // Nothing was lost, so the job is not aborted.
    if (dropped == 0) return 0;
    port_job_abort(port->port_index);
    // A caller that owns the port itself learns of the drop from the result and gets no cancel.
    if (port->owner_task != task_current()) task_post(port->owner_task, EV_PORT_DATA | EV_CANCEL);
    return dropped;
}

bool device_busy_error(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EBUSY;
}

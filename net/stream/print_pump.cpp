#include "net/stream/print_pump.h"

#include "core/events.h"
#include "core/param_block.h"
#include "core/task.h"
#include "core/ticks.h"

#include <cstring>

namespace {

PrintPumpHooks pump_hooks;

constexpr uint32_t PUMP_EVENTS = EV_CANCEL | EV_SOCKET_READABLE;
constexpr uint32_t WRITE_EVENTS = EV_SOCKET_WRITABLE | EV_PORT_DATA;
constexpr int32_t STALL_WAIT = 500;
constexpr int BACK_CHANNEL_KEPT = 8;

bool hooks_ready() {
    return pump_hooks.job_port && pump_hooks.port_backchannel_to_client &&
           pump_hooks.port_can_write && pump_hooks.port_backchannel_take &&
           pump_hooks.port_backchannel_release && pump_hooks.job_write && pump_hooks.job_idle_check;
}

int32_t receive_timeout() {
    return int32_t(param_block.job_rcvtmout) * TICKS_PER_SECOND;
}

struct Pump {
    ConnStream* stream;
    PrintJob* job;
    int port = 0;
    bool to_client = false;
    bool woken_for_data = false;

    Pump(ConnStream* s, PrintJob* j) : stream(s), job(j) {
        stream->event_mask = PUMP_EVENTS;
        stream->timeout = receive_timeout();
        port = pump_hooks.job_port(job);
        to_client = pump_hooks.port_backchannel_to_client(port);
    }
};

// Makes the own task's next refill return at once, after the others had a tick to run.
void retry_soon() {
    task_post(task_current(), EV_SOCKET_READABLE);
    task_wait(0, 1);
}

bool cancel_pending() {
    Task* task = task_entry(task_current());
    return task && (task->pending & EV_CANCEL);
}

// The port takes nothing: wait for it (or for the back channel) at most 500 ticks, and
// show the job stopped when nothing came. False when a cancel waits: the pump ends, and
// the cancel stays pending for the job's end.
bool wait_for_port(Pump& pump) {
    int32_t read_word = PUMP_INTEREST;
    int32_t write_word = PUMP_INTEREST;
    if (pump_wait(&read_word, &write_word, STALL_WAIT) == 0) pump_hooks.job_idle_check(pump.job);
    return !cancel_pending();
}

// Sends every waiting back-channel block to the client (when the job asked for it) and
// releases it. A client that takes nothing stops the pass.
void drain_back_channel(Pump& pump) {
    DataBlock block;
    while (pump_hooks.port_backchannel_take(pump.port, &block)) {
        bool sent = !pump.to_client || block.length <= 0 ||
                    stream_write(pump.stream, block.data, block.length) == block.length;
        pump_hooks.port_backchannel_release(pump.port, &block);
        if (!sent) {
            if (pump.woken_for_data) retry_soon();
            return;
        }
    }
    pump.stream->timeout = receive_timeout();
    pump.woken_for_data = false;
}

// After the job's data: every block still waiting goes (or is dropped) and is released.
void flush_back_channel(Pump& pump) {
    DataBlock block;
    while (pump_hooks.port_backchannel_take(pump.port, &block)) {
        if (pump.to_client && block.length > 0) stream_write(pump.stream, block.data, block.length);
        pump_hooks.port_backchannel_release(pump.port, &block);
    }
}

// Takes the bytes of a buffer handed out with Take::Yes that belong to the count out of
// the stream. A buffer that runs past the count keeps its memory in the stream: the
// counted bytes go on as a copy, the byte after them to *byte_out, and what follows that
// byte stays readable (a client's next command). Without memory for the copy the buffer
// is cut at the count and the rest of it dropped.
void take_counted(ConnStream* stream, DataBlock* block, int64_t* count, int* byte_out) {
    int32_t length = block->length;
    if (*count < 0 || length <= *count) {
        stream_skip(stream, length);
        if (*count > 0) *count -= length;
        return;
    }
    auto counted = int32_t(*count);
    *byte_out = block->data[counted];
    *count = 0;
    DataBlock copy;
    if (data_block_alloc(&copy, counted)) {
        memcpy(copy.data, block->data, size_t(counted));
        copy.length = counted;
        stream_restore_buffer(stream, block);
        stream_skip(stream, counted + 1);
        *block = copy;
        return;
    }
    stream_skip(stream, length);
    block->length = counted;
}

} // namespace

void print_pump_hooks_set(const PrintPumpHooks& new_hooks) {
    pump_hooks = new_hooks;
}

int pump_wait(int32_t* read_word, int32_t* write_word, int32_t timeout) {
    bool want_read = *read_word >= 0 && (*read_word & PUMP_INTEREST);
    bool want_write = *write_word >= 0 && (*write_word & PUMP_INTEREST);
    uint32_t mask = 0;
    int ready = 0;
    if (want_read) {
        mask |= EV_SOCKET_READABLE;
        if (task_poll_events(EV_SOCKET_READABLE)) {
            *read_word |= PUMP_READY;
            ++ready;
        }
    }
    if (want_write) {
        mask |= WRITE_EVENTS;
        if (task_poll_events(WRITE_EVENTS)) {
            *write_word |= PUMP_READY;
            ++ready;
        }
    }
    if (ready == 0 && timeout > 0 && mask != 0) {
        uint32_t fired = task_wait(mask, timeout);
        if (want_read && (fired & EV_SOCKET_READABLE)) {
            *read_word |= PUMP_READY;
            ++ready;
        }
        if (want_write && (fired & WRITE_EVENTS)) {
            *write_word |= PUMP_READY;
            ++ready;
        }
    }
    return ready;
}

int print_pump(ConnStream* stream, PrintJob* job) {
    if (!hooks_ready()) return 1;
    Pump pump(stream, job);
    for (;;) {
        if (pump_hooks.port_can_write(pump.port)) {
            DataBlock block;
            if (!stream_next_buffer(stream, &block, Take::Yes)) break;
            if (block.length > 0) {
                if (!pump_hooks.job_write(job, &block)) break;
                continue;
            }
            data_block_release(&block);
            if (stream->event_word & EV_CANCEL) break;
            pump.woken_for_data = true;
        } else if (!wait_for_port(pump)) {
            break;
        }
        drain_back_channel(pump);
    }
    flush_back_channel(pump);
    return 1;
}

int print_pump_limited(ConnStream* stream, PrintJob* job, int64_t count, int* byte_out) {
    if (!hooks_ready()) return 1;
    Pump pump(stream, job);
    DataBlock kept[BACK_CHANNEL_KEPT];
    int kept_count = 0;
    bool first = true;
    while (count != 0) {
        if (pump_hooks.port_can_write(pump.port)) {
            DataBlock block;
            // Data the stream already holds (read with the command before it) comes first.
            int got = first ? stream_peek(stream, &block, Take::Yes)
                            : stream_next_buffer(stream, &block, Take::Yes);
            first = false;
            if (!got) {
                if (stream->ended) break;
                block = DataBlock{};
            }
            if (block.length > 0) {
                take_counted(stream, &block, &count, byte_out);
                if (!pump_hooks.job_write(job, &block)) break;
                continue;
            }
            data_block_release(&block);
            if (stream->event_word & EV_CANCEL) break;
            pump.woken_for_data = true;
        } else if (!wait_for_port(pump)) {
            break;
        }
        // The blocks sent in the last pass are let go only now, so that the port's ring
        // is consumed in the order it was filled.
        for (int i = 0; i < kept_count; ++i)
            pump_hooks.port_backchannel_release(pump.port, &kept[i]);
        kept_count = 0;
        while (kept_count < BACK_CHANNEL_KEPT &&
               pump_hooks.port_backchannel_take(pump.port, &kept[kept_count])) {
            const DataBlock& block = kept[kept_count];
            if (pump.to_client && block.length > 0) stream_write(stream, block.data, block.length);
            ++kept_count;
        }
        if (kept_count < BACK_CHANNEL_KEPT) {
            stream->timeout = receive_timeout();
            pump.woken_for_data = false;
        }
        if (pump.to_client && pump.woken_for_data) retry_soon();
    }
    for (int i = 0; i < kept_count; ++i)
        pump_hooks.port_backchannel_release(pump.port, &kept[i]);
    flush_back_channel(pump);
    return 1;
}

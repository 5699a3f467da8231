#include "services/thinprint/thinprint_job.h"

#include "core/param_block.h"
#include "net/socket/sock_addr.h"
#include "services/thinprint/thinprint_wire.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr int32_t POOL_WAIT = 3000;       // ticks a host waits for the pool between two 2s
constexpr int32_t CLAIM_WAIT = 100;       // ticks between two 2s while the printer is busy
constexpr int32_t QUEUE_WAIT = 500;       // ticks per step while the queue is full
constexpr int32_t KEEP_ALIVE = 3000;      // ticks of silence after which the host hears 2
constexpr uint32_t DATA_EVENTS = EV_CANCEL | EV_SOCKET_READABLE;

int32_t job_receive_timeout() {
    return int32_t(param_block.job_rcvtmout) * TICKS_PER_SECOND;
}

// Sends TP_WAIT when the host has heard nothing for KEEP_ALIVE ticks; false when that
// could not be sent.
bool keep_alive(void* context) {
    auto* connection = static_cast<ThinPrintConnection*>(context);
    if (ticks_now() - connection->last_reply <= KEEP_ALIVE) return true;
    return thinprint_reply(connection, TP_WAIT);
}

// Reads exactly count bytes; false when the host closed, the timeout passed or the job
// was cancelled first.
bool read_exact(ThinPrintConnection* connection, void* target, int count) {
    auto* bytes = static_cast<uint8_t*>(target);
    int got = 0;
    while (got < count) {
        int read = stream_read(&connection->stream, bytes + got, count - got);
        if (read < 0) return false;
        got += read;
        if (got < count && (connection->stream.ended || (connection->stream.event_word & EV_CANCEL)))
            return false;
    }
    return true;
}

// Reads the information block of command 13 and names the job by it. False when there is
// nothing to print: the host hears why (3 for a block that is cut short or too short to
// hold its own fields, 0 for a withdrawn job).
bool take_information(ThinPrintConnection* connection) {
    ThinPrintJob* job = connection->job;
    uint8_t size_bytes[2];
    if (!read_exact(connection, size_bytes, 2)) {
        job->outcome = ThinPrintOutcome::Aborted;
        thinprint_reply(connection, TP_REFUSED);
        return false;
    }
    size_t size = size_t(size_bytes[0] | size_bytes[1] << 8);
    // A block below its own 12 bytes would point its fields outside it.
    std::unique_ptr<uint8_t[]> block;
    if (size >= TP_INFO_FIELDS) block.reset(new (std::nothrow) uint8_t[size]);
    if (!block || !read_exact(connection, block.get() + 2, int(size - 2))) {
        job->outcome = ThinPrintOutcome::Aborted;
        thinprint_reply(connection, TP_REFUSED);
        return false;
    }
    memcpy(block.get(), size_bytes, 2);
    ThinPrintInfo info;
    thinprint_info_decode(block.get(), size, &info);
    if (info.refuse) {
        job->outcome = ThinPrintOutcome::Canceled;
        thinprint_reply(connection, TP_STOP);
        return false;
    }
    thinprint_reply(connection, TP_GO_ON);
    job_set_user(job->job, info.user.c_str());
    job_set_name(job->job, info.document.c_str());
    job_set_host(job->job, info.host.c_str());
    return true;
}

// Waits until the printer task holds the printer; the host hears TP_WAIT every CLAIM_WAIT
// ticks meanwhile. False when it could not hear it, or the job will not get the printer.
bool wait_for_printer(ThinPrintConnection* connection) {
    ThinPrintJob* job = connection->job;
    sem_take(&job->claimed, 0); // the first take holds it at once
    while (!sem_take(&job->claimed, CLAIM_WAIT))
        if (!thinprint_reply(connection, TP_WAIT)) return false;
    if (job->claim_failed) {
        thinprint_reply(connection, TP_REFUSED);
        return false;
    }
    return thinprint_reply(connection, TP_GO_ON);
}

} // namespace

bool thinprint_reply(ThinPrintConnection* connection, uint8_t byte) {
    connection->last_reply = ticks_now();
    return stream_write(&connection->stream, &byte, 1) == 1;
}

void thinprint_print_job(ThinPrintConnection* connection, uint32_t command, int logical_printer) {
    ThinPrintPool* pool;
    while (!(pool = thinprint_pool_acquire(POOL_WAIT)))
        if (!thinprint_reply(connection, TP_WAIT)) return;

    auto* job = new (std::nothrow) ThinPrintJob;
    if (!job) {
        thinprint_pool_release(pool);
        return;
    }
    job->connection_task = task_current();
    job->logical_printer = logical_printer;
    snprintf(job->peer, sizeof job->peer, "%s",
             sock_ntop(&connection->stream.socket->remote.sa, WithPort::No));
    job->printer_task = task_create(thinprint_printer_task, THINPRINT_PRINTER_STACK,
                                    reinterpret_cast<intptr_t>(job), 0, "Thp-printer");
    if (job->printer_task < 0) {
        // No task for the printer: the host hears so instead of waiting for ever.
        thinprint_reply(connection, TP_REFUSED);
        delete job;
        thinprint_pool_release(pool);
        return;
    }
    connection->job = job;

    if (wait_for_printer(connection)) {
        // The job's data begins with its information block: the receive timeout holds for it
        // too, so a host that sends nothing does not keep the printer.
        connection->stream.timeout = job_receive_timeout();
        if (command != TP_PRINT_WITH_INFO || take_information(connection))
            thinprint_receive_data(connection, pool);
    }
    thinprint_pool_release(pool);
}

void thinprint_receive_data(ThinPrintConnection* connection, ThinPrintPool* pool) {
    ThinPrintJob* job = connection->job;
    ConnStream* stream = &connection->stream;
    stream->timeout = job_receive_timeout();
    stream->event_mask = DATA_EVENTS;
    for (;;) {
        while (job->queue.full()) {
            task_wait(EV_PORT_DATA, QUEUE_WAIT);
            if (!keep_alive(connection)) return;
        }
        uint8_t header[TP_BLOCK_HEADER_SIZE];
        if (!read_exact(connection, header, int(TP_BLOCK_HEADER_SIZE))) return;
        uint32_t length = thinprint_block_length(header);
        if (length > uint32_t(TP_BLOCK_LIMIT)) {
            job->outcome = ThinPrintOutcome::Aborted;
            return;
        }

        DataBlock input;
        if (!thinprint_pool_take(pool, &input, keep_alive, connection)) return;
        if (!read_exact(connection, input.data, int(length))) {
            data_block_release(&input);
            return;
        }
        DataBlock output;
        if (!thinprint_pool_take(pool, &output, keep_alive, connection)) {
            data_block_release(&input);
            return;
        }
        int32_t inflated = thinprint_inflate(input.data, length, output.data, output.size);
        data_block_release(&input);
        if (inflated < 0) {
            thinprint_reply(connection, TP_STOP);
            data_block_release(&output);
            job->outcome = ThinPrintOutcome::Aborted;
            return;
        }
        if (inflated == 0) { // the host's end of the job
            data_block_release(&output);
            return;
        }
        output.length = inflated;
        job->queue.push(output);
        task_post(job->printer_task, EV_PORT_DATA);
        thinprint_reply(connection, TP_GO_ON);
    }
}

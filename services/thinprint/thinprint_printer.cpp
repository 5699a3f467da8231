// The task "Thp-printer" of a ThinPrint job: claims the logical printer with a fresh job
// record for each try, then writes the blocks the connection queues, in pieces of at most
// 16 KB, until the connection has ended and the queue is empty.
#include "services/thinprint/thinprint_job.h"

#include "printer/job/job_road.h"
#include "printer/port/ports.h"

#include <optional>

namespace {

constexpr int32_t CLAIM_RETRY = 100; // ticks
constexpr int32_t QUEUE_STEP = 100;  // ticks
constexpr int32_t END_STEP = 10;     // ticks
constexpr int32_t QUEUE_PIECE = 16384;

// Between two tries to claim the printer: false once the connection has ended.
bool connection_waits(void* context) {
    task_wait(0, CLAIM_RETRY);
    return static_cast<ThinPrintJob*>(context)->connection_task >= 0;
}

// Claims the printer for the job; false when the connection ended first, or the job was
// cancelled before it got the printer (the connection then hears so).
bool claim(ThinPrintJob* job, std::optional<ServiceJob>& record) {
    JobTicket ticket{job->logical_printer, JOB_KIND_THINPRINT, nullptr, nullptr, job->peer,
                     job->peer};
    ClaimPolicy policy{ClaimRetry::FreshRecordEachTry, connection_waits, job};
    for (;;) {
        record.emplace(ticket);
        // Every record active: wait as for a busy printer.
        ClaimResult result = record->has_record() ? record->claim(PORT_FLAG_BACKCHANNEL, policy)
                                                  : ClaimResult::NoRecord;
        if (result == ClaimResult::Claimed) return true;
        if (result == ClaimResult::Canceled) {
            record->end();
            job->claim_failed = true;
            return false;
        }
        if (result == ClaimResult::ClientGone) return false;
        record.reset();
        if (!connection_waits(job)) return false;
    }
}

// Writes one inflated block in pieces; every piece holds the pool buffer until the printer
// is done with it. After a write that fails, the rest of the block is dropped.
void write_block(ServiceJob& record, DataBlock block) {
    bool writing = true;
    while (block.length > QUEUE_PIECE) {
        DataBlock piece = thinprint_pool_piece(block, block.data, QUEUE_PIECE);
        if (writing)
            writing = record.write(&piece) == 1;
        else
            data_block_release(&piece);
        block.data += QUEUE_PIECE;
        block.length -= QUEUE_PIECE;
    }
    if (writing)
        record.write(&block);
    else
        data_block_release(&block);
}

} // namespace

void thinprint_printer_task(intptr_t job_argument, intptr_t) {
    auto* job = reinterpret_cast<ThinPrintJob*>(job_argument);
    std::optional<ServiceJob> record;
    bool held = claim(job, record);
    if (held) job->job = record->record();
    sem_release(&job->claimed); // the connection hears of it either way

    if (held) {
        for (;;) {
            if (job->queue.count == 0) {
                if (job->connection_task < 0) break;
                task_wait(EV_PORT_DATA, QUEUE_STEP);
                continue;
            }
            write_block(*record, *job->queue.pop());
            task_post(job->connection_task, EV_PORT_DATA);
        }
    }
    while (job->connection_task >= 0)
        task_wait(EV_PORT_DATA, END_STEP);

    if (held) {
        // What was queued before the data went wrong has printed; the job's state says
        // that it did not end as the host meant it to.
        if (job->outcome == ThinPrintOutcome::Aborted) job_abort(job->job);
        if (job->outcome == ThinPrintOutcome::Canceled) job_cancel(job->job);
        record->end();
    }
    record.reset();
    delete job;
    task_exit();
}

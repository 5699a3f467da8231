/*
 * Carries one print job from its record to its final state. The constructor takes and describes a
 * record, claim opens it with the retries the policy allows, write passes data on, and end or
 * discard settles it. m_done marks a settled record, which later calls then leave alone; take
 * clears it for a new one.
 */
#include "printer/job/job_road.h"

#include <cstring>

ServiceJob::ServiceJob(const JobTicket& ticket) : m_ticket(ticket) {
    take();
}

ServiceJob::~ServiceJob() {
    if (!has_record() || m_done) return;
    if (m_job->state == JOB_FREE)
        discard();
    else
        end();
}

void ServiceJob::take() {
    m_done = false;
    m_job = job_take_free();
    if (!has_record()) return;
    job_init(m_job, m_ticket.logical_printer);
    m_job->kind = m_ticket.kind;
    if (m_ticket.name) job_set_name(m_job, m_ticket.name);
    if (m_ticket.user) job_set_user(m_job, m_ticket.user);
    if (m_ticket.host) job_set_host(m_job, m_ticket.host);
    if (m_ticket.origin) job_set_origin(m_job, m_ticket.origin);
}

ClaimResult ServiceJob::claim(uint32_t flags, const ClaimPolicy& policy) {
    for (;;) {
        if (!has_record() || m_done) return ClaimResult::NoRecord;
        int opened = job_open(m_job, flags);
        if (opened == JOB_OPEN_OK) return ClaimResult::Claimed;
        if (opened == JOB_OPEN_CANCELED) return ClaimResult::Canceled;
        if (policy.retry == ClaimRetry::Once) {
            discard();
            return ClaimResult::Busy;
        }
        if (policy.retry == ClaimRetry::FreshRecordEachTry) discard();
        // With FreshRecordEachTry nothing is held during the wait: m_done is true, which keeps the
        // test below from reading a record that another job may have taken. Without a wait
        // function, alive is false and the loop ends.
        bool alive = policy.wait && policy.wait(policy.context);
        // A cancel that came while the job waited ends it, whatever the client does.
        if (!m_done && (m_job->state == JOB_CANCELED || m_job->state == JOB_ABORTED))
            return ClaimResult::Canceled;
        if (!alive) {
            if (!m_done) discard();
            return ClaimResult::ClientGone;
        }
        if (policy.retry == ClaimRetry::FreshRecordEachTry) take();
    }
}

int ServiceJob::write(DataBlock* block) {
    if (!has_record() || m_done) {
        // The block belongs to the job even when nothing can be written, so it is released here.
        data_block_release(block);
        return 0;
    }
    return job_write(m_job, block);
}

int ServiceJob::write_bytes(const void* bytes, size_t length) {
    DataBlock block;
    // The size is checked before the cast to 32 bits could change it.
    if (length > size_t(INT32_MAX) || !data_block_alloc(&block, int32_t(length))) return 0;
    memcpy(block.data, bytes, length);
    block.length = int32_t(length);
    return write(&block);
}

void ServiceJob::end() {
    if (!has_record() || m_done) return;
    job_end(m_job);
    m_done = true;
}

void ServiceJob::discard() {
    if (!has_record() || m_done) return;
    job_free(m_job);
    job_recycle(m_job);
    m_done = true;
}

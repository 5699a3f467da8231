// The road every print service takes with a job: take a record and name it, claim the
// logical printer (waiting while the printer is busy, as the protocol does), write the data,
// end the job. A protocol server is then a few calls:
//
//     ServiceJob job({logical_printer, JOB_KIND_LPR, name, user, host, peer_address});
//     if (!job.has_record()) refuse;
//     if (job.claim(0, {ClaimRetry::WhileClientLives, poll_client, &connection}) !=
//     ClaimResult::Claimed)
//         ...;
//     while (read a block) if (!job.write(&block)) break;
//     job.end();
//
// Tasks end with task_exit, which runs no destructor: a service calls end() or discard()
// itself before it ends its task.
#pragma once

#include "core/data_block.h"
#include "printer/job/print_job.h"

#include <cstddef>
#include <cstdint>

// What a service does while the printer is busy.
enum class ClaimRetry {
    Once,               // one try; the service refuses the job (FTP, mail)
    WhileClientLives,   // wait and try again while the client lives (raw port, LPD, IPP)
    FreshRecordEachTry, // give the record back and take a new one for each try (ThinPrint)
};

struct ClaimPolicy {
    ClaimRetry retry = ClaimRetry::Once;
    // The protocol's wait between two tries (for example: poll the client for 100 ticks,
    // then yield). False ends the waiting: the client is gone or the task was cancelled.
    bool (*wait)(void* context) = nullptr;
    void* context = nullptr;
};

enum class ClaimResult {
    Claimed,    // the job holds the printer: write, then end
    NoRecord,   // every record is active; the job is refused
    Busy,       // the printer stayed busy and the service gave up (record given back)
    ClientGone, // the wait ended: the client left (record given back)
    Canceled,   // the job was cancelled while it waited: end it, it stays cancelled
};

// How the job is described: texts may be nullptr to keep the defaults (user "anonymous",
// empty name, host and origin). The origin is the address of the client's connection.
struct JobTicket {
    int logical_printer = 0;
    int32_t kind = JOB_KIND_UNSET;
    const char* name = nullptr;
    const char* user = nullptr;
    const char* host = nullptr;
    const char* origin = nullptr;
};

class ServiceJob {
public:
    // Takes a free record and describes the job with the ticket. Without a free record the
    // job has none (has_record() is false) and every later call does nothing.
    explicit ServiceJob(const JobTicket& ticket);
    // A job still held is ended (or given back when it was never opened).
    ~ServiceJob();
    ServiceJob(const ServiceJob&) = delete;
    ServiceJob& operator=(const ServiceJob&) = delete;

    bool has_record() const { return m_job && m_job != job_dummy(); }
    PrintJob* record() const { return m_job; }

    // Claims the logical printer (flags as for job_open), trying as the policy says.
    ClaimResult claim(uint32_t flags, const ClaimPolicy& policy);

    // Writes one block (it is the job's from now on). 1 written, 0 not: the job was
    // cancelled or aborted, or the printer refused the data; the service then ends it.
    int write(DataBlock* block);
    // The same for a copy of the bytes.
    int write_bytes(const void* bytes, size_t length);

    // Ends the job: trailers, release of the printer, and its final state (job_end).
    void end();
    // Gives a job that printed nothing back to the free records (job_free, job_recycle).
    void discard();

private:
    void take();

    JobTicket m_ticket;
    PrintJob* m_job = nullptr;
    bool m_done = false;
};

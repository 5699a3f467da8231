// Print jobs: the record every print protocol describes its job with, and the operations
// that drive it: take a free record, name it, open it (which claims the logical printer and
// gives the job its id), write its data, end it. Every state change goes to the job-event
// listeners (job_events.h). The 64 records form the persistent job list (job_list.h).
//
// A service normally takes the shared road of job_road.h rather than these calls one by one.
#pragma once

#include "core/data_block.h"
#include "core/node.h"

#include <cstdint>

constexpr int JOB_RECORDS = 64;
constexpr int JOB_URI_SIZE = 64;
constexpr int JOB_NAME_SIZE = 128;
constexpr int JOB_USER_SIZE = 32;
constexpr int JOB_HOST_SIZE = 64;

enum JobState : int32_t {
    JOB_FREE = 1,
    JOB_PENDING = 3,
    JOB_PENDING_HELD = 4, // never set here; treated like pending
    JOB_PROCESSING = 5,
    JOB_STOPPED = 6, // processing-stopped
    JOB_CANCELED = 7,
    JOB_ABORTED = 8,
    JOB_COMPLETED = 9,
};

constexpr int32_t JOB_REASON_ABORTED = 33;

// Protocol kinds.
enum JobKind : int32_t {
    JOB_KIND_IPP = 0,
    JOB_KIND_TCP = 1,
    JOB_KIND_LPR = 2,
    JOB_KIND_FTP = 3,
    JOB_KIND_NETBIOS = 4,
    JOB_KIND_HTTP = 5,
    JOB_KIND_THINPRINT = 6,
    JOB_KIND_EMAIL = 7,
    JOB_KIND_THINPRINT_CS = 8,
    JOB_KIND_UNKNOWN = 9,
    JOB_KIND_LRS = 10,
    JOB_KIND_UNSET = 13,
};

// The job record. Its 368-byte file form is written by job_list.cpp field by field.
struct PrintJob {
    Node link; // in the job list, newest first; free records at the tail
    int32_t id = 0;
    char printer_uri[JOB_URI_SIZE] = {};
    char name[JOB_NAME_SIZE] = {};
    char user[JOB_USER_SIZE] = {};
    int32_t state = JOB_FREE;
    int32_t reason = 0;
    int32_t reserved1 = 0;
    int32_t created = -1;    // seconds of uptime
    int32_t processing = -1; // seconds of uptime
    int32_t completed = -1;  // seconds of uptime
    int32_t ipp_version = 0; // 0x0100 or 0x0101, set by the IPP server
    char host[JOB_HOST_SIZE] = {};
    int32_t kind = JOB_KIND_UNSET;
    uint64_t bytes = 0;
    int32_t pages = 0;
    uint8_t accounted[2] = {}; // mailed to accounting recipient 1 / 2
    int32_t reserved2 = -1;
    int32_t logical_printer = 0;
    int32_t owner_task = -1;
    uint8_t raw = 0;
    uint8_t padding[5] = {}; // the file's padding bytes, kept as read
    // The address of the connection the job came in on, as text; empty for a mail's job and
    // for the records of the job list file, which does not keep it. Unlike the host, which
    // a client may name itself, it says who may cancel the job.
    char origin[JOB_HOST_SIZE] = {};
};

// States 2 to 6 are active, 7 to 9 finished.
inline bool job_active(int32_t state) {
    return state >= 2 && state <= 6;
}
inline bool job_finished(int32_t state) {
    return state >= JOB_CANCELED && state <= JOB_COMPLETED;
}

// Results of job_open.
constexpr int JOB_OPEN_OK = 1;
constexpr int JOB_OPEN_BUSY = 0;      // the printer is busy or refused: try again later
constexpr int JOB_OPEN_CANCELED = -1; // the job was cancelled (or cannot be opened): end it

// The record handed out when none is free; servers compare with it and refuse the job.
PrintJob* job_dummy();

// Takes the oldest record that is not active (walking from the tail), unlinked; the dummy
// record when every record is active.
PrintJob* job_take_free();
// Resets the record for logical printer n and links it at the head (not the dummy).
PrintJob* job_init(PrintJob* job, int logical_printer);
// State free, user "anonymous", empty texts (origin too), kind unset, no owner, times
// unset, no bytes.
void job_reset(PrintJob* job);
void job_set_name(PrintJob* job, const char* text); // at most 127 characters
void job_set_host(PrintJob* job, const char* text); // at most 63
void job_set_user(PrintJob* job, const char* text); // at most 31
void job_set_origin(PrintJob* job, const char* text); // at most 63
// State free and unlinked.
void job_free(PrintJob* job);
// Appends the record at the tail (not the dummy).
void job_recycle(PrintJob* job);

// Claims the logical printer for the job; the first call gives the job its id and makes it
// pending. Flag PORT_FLAG_RAW marks a raw job. JOB_OPEN_OK, JOB_OPEN_BUSY (try again), or
// JOB_OPEN_CANCELED (the job was cancelled while it waited, or is the dummy: end it).
[[nodiscard]] int job_open(PrintJob* job, uint32_t flags);

// Writes one block of the job's data; the block is the job's from now on. 1 written and
// counted, 0 not (the job is cancelled, aborted or not open, or the printer refused the
// data; the job is then aborted and the service ends it).
int job_write(PrintJob* job, DataBlock* block);

// Counts n bytes a direct pump moved past the logical printer (the first data, or data
// after a stall, shows the job processing). ok = 0 aborts the job. 1 counted or nothing to
// count yet, 0 when the job is cancelled or aborted: the pump stops.
int job_count_bytes(PrintJob* job, uint64_t n, int ok);

// A processing job becomes processing-stopped (a pump's time-out).
void job_idle_check(PrintJob* job);

// Ends the job: trailers and release of the printer, then completed (a cancelled or aborted
// job keeps its state); wakes the accounting task when a recipient's count is reached.
void job_end(PrintJob* job);

// A job not finished: cancelled (its owner task gets EV_CANCEL) or aborted (reason 33).
void job_cancel(PrintJob* job);
void job_abort(PrintJob* job);

// State transitions (each broadcast before the record changes; other states: nothing).
void job_pending(PrintJob* job);
void job_processing(PrintJob* job);
void job_stalled(PrintJob* job);
void job_complete(PrintJob* job);

// The record in a state above 2 with that id, or nullptr.
PrintJob* job_find(int32_t id);

// The printer URI followed by "/job" and the id; "user@host" (only the host when the user is
// empty). Both in one shared static buffer each, valid until the next call.
const char* job_uri(const PrintJob* job);
const char* job_printer_uri(const PrintJob* job);
const char* job_sender(const PrintJob* job);

// The id the next opened job gets.
int32_t job_next_id();

// The list in order, newest first: nullptr after the oldest.
PrintJob* job_newest();
PrintJob* job_older(const PrintJob* job);

// Finished jobs not yet mailed to accounting recipient 0 / 1.
extern int32_t job_accounting_pending[2];

// The job list's head and records (job_list.cpp); the job code walks them.
Node* job_list_head();
PrintJob* job_records();
void job_next_id_set(int32_t id);

// Seconds of uptime, the unit of the job times.
int32_t job_time_now();

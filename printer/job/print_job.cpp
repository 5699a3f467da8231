/*
 * Keeps the print job records and takes a job from its opening to its completion. Records sit in a
 * circular list with the newest first; job_take_free reuses one from the old end, job_init puts it
 * at the front, and job_open claims the printer. Data is then either sent by job_write or moved
 * elsewhere and reported to job_count_bytes, until job_end closes the printer and wakes the
 * accounting. After job_reset, the state transitions go through change_state so that listeners
 * hear of them, while job_reset and job_free set JOB_FREE silently.
 */
#include "printer/job/print_job.h"

#include "core/param_block.h"
#include "core/task.h"
#include "core/ticks.h"
#include "core/timer.h"
#include "printer/job/job_events.h"
#include "printer/job/lprinter.h"
#include "printer/port/ports.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

// Jobs ended since the count was last cleared, one count per accounting recipient. job_end raises
// both.
int32_t job_accounting_pending[2];

namespace {

constexpr int32_t STALL_TICKS = 500;
// The wake-up comes when a count exceeds this, so at the 64th job.
constexpr int32_t ACCOUNTING_LIMIT = 63;

// Steps back from the embedded link to the record around it. The list head is not part of a record
// and must not be passed.
PrintJob* record_of(Node* node) {
    return reinterpret_cast<PrintJob*>(reinterpret_cast<char*>(node) - offsetof(PrintJob, link));
}

// Cuts text that is too long and always ends it with a NUL; a null pointer gives an empty field.
void copy_text(char* field, size_t size, const char* text) {
    snprintf(field, size, "%s", text ? text : "");
}

// Moves the record to a new state, telling the listeners first.
void change_state(PrintJob* job, int32_t state) {
    // Needs the old state from the record, so it must come before the assignment.
    job_state_broadcast(state, job->state, job->id);
    job->state = state;
}

// The stall timer of one write: armed while the write waits for the printer, it shows the
// job processing-stopped after 500 ticks. Always disarmed when the write returns.
class StallTimer {
public:
    explicit StallTimer(PrintJob* job) {
        m_timer.user = reinterpret_cast<intptr_t>(job);
        m_timer.callback = [](intptr_t user, intptr_t, Timer*) {
            job_stalled(reinterpret_cast<PrintJob*>(user));
        };
        m_timer.interval = STALL_TICKS;
        timer_arm(&m_timer, STALL_TICKS);
    }
    ~StallTimer() { timer_disarm(&m_timer); }
    // The timer is armed by its address and must stay in place until it is disarmed, so copies are
    // ruled out.
    StallTimer(const StallTimer&) = delete;
    StallTimer& operator=(const StallTimer&) = delete;

private:
    Timer m_timer;
};

bool is_dummy(const PrintJob* job) {
    return job == job_dummy();
}

} // namespace

int32_t job_time_now() {
    return ticks_now() / TICKS_PER_SECOND;
}

PrintJob* job_dummy() {
    static PrintJob dummy;
    return &dummy;
}

// Searches from the oldest record and takes the first that is not active. The record leaves the
// list at once, so a second call cannot return it before job_init links it again.
PrintJob* job_take_free() {
    Node* head = job_list_head();
    for (Node* node = head->previous; node && node != head; node = node->previous) {
        PrintJob* job = record_of(node);
        if (job_active(job->state)) continue;
        node->unlink();
        return job;
    }
    return job_dummy();
}

PrintJob* job_init(PrintJob* job, int logical_printer) {
    job->logical_printer = logical_printer;
    job_reset(job);
    if (!is_dummy(job)) {
        job->link.unlink();
        Node* head = job_list_head();
        // Inserting before the first node makes this record the newest. In an empty list the first
        // node is the head itself, which works the same way.
        list_insert_before(head->next, &job->link);
    }
    return job;
}

// Leaves the link, id, reason and logical_printer as they are. Times and the owner become -1,
// meaning not set yet.
void job_reset(PrintJob* job) {
    job->state = JOB_FREE;
    copy_text(job->user, sizeof job->user, "anonymous");
    job->printer_uri[0] = job->name[0] = job->host[0] = job->origin[0] = '\0';
    job->kind = JOB_KIND_UNSET;
    job->owner_task = -1;
    job->created = job->processing = job->completed = -1;
    job->bytes = 0;
    job->pages = 0;
    job->accounted[0] = job->accounted[1] = 0;
    job->raw = 0;
    job->reserved2 = -1;
}

void job_set_name(PrintJob* job, const char* text) {
    copy_text(job->name, sizeof job->name, text);
}
void job_set_host(PrintJob* job, const char* text) {
    copy_text(job->host, sizeof job->host, text);
}
void job_set_origin(PrintJob* job, const char* text) {
    copy_text(job->origin, sizeof job->origin, text);
}
void job_set_user(PrintJob* job, const char* text) {
    copy_text(job->user, sizeof job->user, text);
}

// The record leaves the list, so job_find and job_take_free no longer reach it until it is linked
// again.
void job_free(PrintJob* job) {
    job->state = JOB_FREE;
    job->link.unlink();
}

void job_recycle(PrintJob* job) {
    if (is_dummy(job)) return;
    job->link.unlink();
    // The end of the list is where job_take_free looks first, so this record is the next to be
    // reused once it is inactive.
    list_append(job_list_head(), &job->link);
}

// May be called again after JOB_OPEN_BUSY: a job that already waits as pending keeps its id and
// creation time and only retries the claim.
int job_open(PrintJob* job, uint32_t flags) {
    if (is_dummy(job) || (job->state != JOB_FREE && job->state != JOB_PENDING))
        return JOB_OPEN_CANCELED;
    if (job->state == JOB_FREE) job->raw = (flags & PORT_FLAG_RAW) ? 1 : 0;
    // The TBCP flags come with every try, so a claim that succeeds only on a retry still
    // switches the printer to TBCP.
    if (!job->raw && job->logical_printer >= 0 && job->logical_printer < LOGICAL_PRINTERS &&
        param_block.lp[job->logical_printer].binary_ps)
        flags |= PORT_FLAG_TBCP | PORT_FLAG_EPSON_BINARY;
    if (job->state == JOB_FREE) {
        // Checks the printer before an id is drawn, so a refused first try uses up no number and
        // leaves the job free.
        if (lprinter_open(job->logical_printer, flags | PORT_FLAG_CHECK, -1) < 0)
            return JOB_OPEN_BUSY;
        job->id = job_next_id();
        job_next_id_set(job->id + 1);
        job->created = job_time_now();
        // Broadcasts the job's id, which therefore has to be set first.
        job_pending(job);
        job->bytes = 0;
    }
    if (lprinter_open(job->logical_printer, flags, job->id) < 0) return JOB_OPEN_BUSY;
    // Set only once the claim has succeeded; job_end relies on it to tell a job that holds the
    // printer from one still waiting.
    job->owner_task = task_current();
    return JOB_OPEN_OK;
}

int job_write(PrintJob* job, DataBlock* block) {
    job_processing(job);
    // Read before the block is handed on, since it may be released by then. A negative length
    // counts as 0.
    int32_t length = block->length > 0 ? block->length : 0;
    if (job->raw) {
        if (job->state != JOB_PROCESSING) {
            data_block_release(block);
            return 0;
        }
        int result = port_write(job->logical_printer, block);
        if (result) {
            job->bytes += uint64_t(length);
        } else {
            job_abort(job);
            // A failed port_write leaves the block with the caller, whereas lprinter_write below
            // uses it up even when it fails, so that branch must not release it again.
            data_block_release(block);
        }
        return result;
    }
    // A job that is cancelled, aborted or not open prints nothing and counts nothing.
    if (job->state != JOB_PROCESSING) {
        data_block_release(block);
        return 0;
    }
    StallTimer stall(job);
    if (task_poll_events(EV_CANCEL)) {
        data_block_release(block);
        job_abort(job);
        return 0;
    }
    if (!lprinter_write(job->logical_printer, block, 0)) {
        job_abort(job);
        return 0;
    }
    job->bytes += uint64_t(length);
    return 1;
}

// Returns 0 when the pump must stop and 1 when it may go on. A job in some other unfinished state
// lets the data pass without counting it.
int job_count_bytes(PrintJob* job, uint64_t n, int ok) {
    // Data that flows again after a pump's time-out shows the job processing again, so the
    // bytes of a job that once stalled are still counted.
    if ((job->state == JOB_PENDING && job->bytes == 0) || job->state == JOB_STOPPED)
        job_processing(job);
    // Bytes moved into a cancelled or aborted job are not printed: the pump stops.
    if (job_finished(job->state)) return 0;
    if (job->state != JOB_PROCESSING) return 1;
    if (!ok) {
        job_abort(job);
        return 0;
    }
    job->bytes += n;
    return 1;
}

void job_idle_check(PrintJob* job) {
    job_stalled(job);
}

void job_end(PrintJob* job) {
    if (is_dummy(job)) return;
    if (job->state == JOB_CANCELED || job->state == JOB_ABORTED)
        task_post(job->owner_task, EV_CANCEL);
    // Only a job that holds its printer closes it: a job cancelled while it waited for the
    // printer must not end the job that has it.
    if (job->owner_task >= 0 && job->logical_printer >= 0 &&
        job->logical_printer < LOGICAL_PRINTERS) {
        int port = lprinter_port(job->logical_printer, job->raw);
        // Compares the port's owner with the job's, so a port that now belongs to another task
        // stays open.
        if (port >= 0 && port < PORT_SLOTS && port_states[port].owner_task == job->owner_task)
            lprinter_close(job->logical_printer, job->raw);
    }
    // Takes a cancel event still waiting for this task, which would otherwise abort the next job
    // at its first write.
    task_poll_events(EV_CANCEL);
    job_complete(job);

    if (task_find("Accounting") < 0) return;
    const int32_t limits[2] = {param_block.nf_mAccHistCnt1, param_block.nf_mAccHistCnt2};
    bool wake = false;
    for (int recipient = 0; recipient < 2; ++recipient) {
        int32_t count = ++job_accounting_pending[recipient];
        // With a limit of 10 the tenth job wakes the accounting; with a limit of 0 or less only
        // the fixed limit counts.
        if ((limits[recipient] > 0 && count >= limits[recipient]) || count > ACCOUNTING_LIMIT)
            wake = true;
    }
    if (wake) task_post(task_find("Accounting"), EV_MAIL);
}

void job_cancel(PrintJob* job) {
    // A job that has already ended keeps its first final state and completion time.
    if (job->state < JOB_FREE || job->state > JOB_STOPPED) return;
    task_post(job->owner_task, EV_CANCEL);
    change_state(job, JOB_CANCELED);
    job->completed = job_time_now();
}

void job_abort(PrintJob* job) {
    if (job->state < JOB_FREE || job->state > JOB_STOPPED) return;
    change_state(job, JOB_ABORTED);
    job->reason = JOB_REASON_ABORTED;
    job->completed = job_time_now();
}

void job_pending(PrintJob* job) {
    if (job->state == JOB_FREE || job->state == 2 || job->state == JOB_PENDING_HELD)
        change_state(job, JOB_PENDING);
}

void job_processing(PrintJob* job) {
    if (job->state == JOB_PENDING) {
        change_state(job, JOB_PROCESSING);
        // Set only when leaving pending, so a job that stalls and resumes keeps its original start
        // time.
        job->processing = job_time_now();
    } else if (job->state == JOB_STOPPED) {
        change_state(job, JOB_PROCESSING);
    }
}

void job_stalled(PrintJob* job) {
    if (job->state == JOB_PROCESSING) change_state(job, JOB_STOPPED);
}

void job_complete(PrintJob* job) {
    if (job->state < JOB_FREE || job->state > JOB_STOPPED) return;
    change_state(job, JOB_COMPLETED);
    job->completed = job_time_now();
}

// Searches from the newest record, so if two share an id the later one is found. Returns null if
// there is none.
PrintJob* job_find(int32_t id) {
    for (PrintJob* job = job_newest(); job; job = job_older(job))
        if (job->state > 2 && job->id == id) return job;
    return nullptr;
}

const char* job_uri(const PrintJob* job) {
    // Shared by all calls, so a result lasts only until the next one. The 16 extra bytes hold
    // "/job", up to 11 characters of number and the NUL.
    static char buffer[JOB_URI_SIZE + 16];
    snprintf(buffer, sizeof buffer, "%s/job%d", job->printer_uri, job->id);
    return buffer;
}

const char* job_printer_uri(const PrintJob* job) {
    return job->printer_uri;
}

const char* job_sender(const PrintJob* job) {
    // The 2 extra bytes are for the @ and the NUL. The next call overwrites the text.
    static char buffer[JOB_USER_SIZE + JOB_HOST_SIZE + 2];
    if (job->user[0])
        snprintf(buffer, sizeof buffer, "%s@%s", job->user, job->host);
    else
        snprintf(buffer, sizeof buffer, "%s", job->host);
    return buffer;
}

PrintJob* job_newest() {
    Node* head = job_list_head();
    return head->next && head->next != head ? record_of(head->next) : nullptr;
}

// Returns null at the end of the list and for an unlinked record, so a caller that unlinks records
// while walking must fetch the next one first.
PrintJob* job_older(const PrintJob* job) {
    Node* head = job_list_head();
    Node* next = job->link.next;
    return next && next != head && job->link.linked() ? record_of(next) : nullptr;
}

// The job history: the job list rendered as an HTML table (web interface, FTP status files),
// as a text table (accounting and job-history mails), and the accounting info page that
// shows which jobs were already mailed to which accounting recipient.
//
// Job name, user and host come from the network; in HTML they are always escaped. Every
// table is bounded by the caller's capacity: rows that do not fit are left out whole.
#pragma once

#include "printer/job/print_job.h"

#include <cstddef>
#include <cstdint>

enum JobHistoryMode {
    JOB_HISTORY_TEXT = 0,
    JOB_HISTORY_HTML = 2,
};

// No accounting recipient: the table marks nothing as mailed.
constexpr int JOB_HISTORY_NO_RECIPIENT = -1;

// Writes the history of every job in state pending or later, newest first. Mode 2 gives
// HTML, any other text (always in English). Recipient 0 or 1 lists only the jobs not yet
// mailed to that recipient and marks the listed ones as mailed; other values mark nothing.
// *last_id gets the id of the last row written (0 when none). Returns the length written.
int job_history_table(char* buffer, size_t capacity, int mode, int32_t* last_id, int recipient);

// The jobs a table listed for an accounting recipient, to be marked once it was mailed.
struct JobHistoryRows {
    int32_t ids[JOB_RECORDS];
    int count = 0;
};

// The text table of job_history_table for recipient 0 or 1, marking nothing: the ids of the
// listed jobs go to listed, for job_history_mark once the mail has gone out.
int job_history_unmarked(char* buffer, size_t capacity, int32_t* last_id, int recipient,
                         JobHistoryRows* listed);

// Marks the listed jobs that are still in the list as mailed to the recipient (each once),
// counting the recipient's pending count down.
void job_history_mark(int recipient, const JobHistoryRows& listed);

// The accounting info page: the not-yet-accounted counters and one row per job with both
// accounted flags. Returns the length written.
int job_accounting_page(char* buffer, size_t capacity);

// The display text of a job state ("pending", "processing" ...; "" for unknown states) and
// the name of a protocol kind ("Unknown" outside 0-10).
const char* job_state_text(int32_t state);
const char* job_kind_name(int32_t kind);

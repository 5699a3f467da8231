// Handler 27: the job table 1.3.6.1.4.1.4417.2.22. 22.1.0 is the number of jobs in the job
// list; 22.2.1.c.n is column c of the n-th job counted from the list's head (the newest).
// Rows past the last job are absent: a Get answers noSuchName and a walk passes them by.
#include "snmp/device/device_handlers.h"

#include "core/param_block.h"
#include "core/ticks.h"
#include "net/clients/time_clock.h"
#include "printer/job/print_job.h"
#include "snmp/mib/mib_special.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t KIND_UNSET = 13;
constexpr int64_t LARGEST_BYTES = 0x7FFFFFFF;

int job_count() {
    int count = 0;
    // A free job ends the list just as a null pointer does. job_at() stops on the same condition,
    // so that the count and the rows agree.
    for (PrintJob* job = job_newest(); job && job->state != JOB_FREE; job = job_older(job))
        ++count;
    return count;
}

// Positions start at 1, so 0 finds nothing. They shift with each new job: the job at 1 moves to 2
// when another one arrives.
PrintJob* job_at(int n) {
    PrintJob* job = job_newest();
    for (int i = 1; job && job->state != JOB_FREE; ++i, job = job_older(job))
        if (i == n) return job;
    return nullptr;
}

// Decides the unit for columns 6 and 11 alike. A job of 3221225472 bytes exceeds the largest
// INTEGER, so column 6 shows 3145728 and column 11 shows 1; 1234 bytes show as 1234 and 0.
bool in_kilobytes(const PrintJob& job) {
    return job.bytes > uint64_t(LARGEST_BYTES);
}

int32_t duration(const PrintJob& job) {
    // An unfinished job is measured up to now, so its duration grows from read to read.
    int32_t end = job.state > JOB_STOPPED ? job.completed : job_time_now();
    // At least 1 second is shown, which keeps 0 for a job that has not started.
    return std::max<int32_t>(1, end - job.created);
}

} // namespace

int device_job_handler(MibVar* row, SnmpValue* value, int is_set) {
    if (is_set) return SNMP_READ_ONLY;
    // Negative positions count from the front: 22.1.0 gives 22 and 1, while a table row such as
    // 22.2.1.4.1 gives 22 and 2.
    if (mib_suffix_subid(row, -1) == 22 && mib_suffix_subid(row, -2) == 1) {
        value->set_integer(value->type, job_count());
        return SNMP_NO_ERROR;
    }
    PrintJob* job = job_at(mib_suffix_subid(row, 1));
    if (!job) return SNMP_NO_SUCH_NAME;
    // Until then the columns for kind, sender, time, duration, port and pages show placeholders
    // (13, an empty text, 0 or -1).
    bool started = job->state > 2;
    switch (mib_suffix_subid(row, 2)) {
    case 1:
        value->set_integer(value->type, job->id);
        return SNMP_NO_ERROR;
    case 2:
        value->set_integer(value->type, job->state);
        return SNMP_NO_ERROR;
    case 3:
        value->set_integer(value->type, started ? job->kind : KIND_UNSET);
        return SNMP_NO_ERROR;
    case 4:
        mib_value_text(value, job->name);
        return SNMP_NO_ERROR;
    case 5:
        mib_value_text(value, started ? job_sender(job) : "");
        return SNMP_NO_ERROR;
    case 6:
        value->set_integer(value->type,
                           int32_t(in_kilobytes(*job) ? job->bytes / 1024 : job->bytes));
        return SNMP_NO_ERROR;
    case 7: {
        char text[64] = "";
        if (started)
            time_format(text, sizeof text, Tick(uint32_t(job->created) * TICKS_PER_SECOND),
                        "%FT%T%z %Z");
        mib_value_text(value, text);
        return SNMP_NO_ERROR;
    }
    case 8:
        value->set_integer(value->type, started ? duration(*job) : 0);
        return SNMP_NO_ERROR;
    case 9: {
        // The clamp keeps the index inside param_block.lp whatever number the job carries.
        int logical = std::clamp(job->logical_printer, 0, LP_COUNT - 1);
        value->set_integer(value->type, started ? param_block.lp[logical].prt_port + 1 : -1);
        return SNMP_NO_ERROR;
    }
    case 10:
        value->set_integer(value->type, started ? job->pages : -1);
        return SNMP_NO_ERROR;
    case 11:
        value->set_integer(value->type, in_kilobytes(*job) ? 1 : 0);
        return SNMP_NO_ERROR;
    default:
        return SNMP_NO_SUCH_NAME;
    }
}

/*
 * Writes the job list, newest first, as an HTML or a text table, and keeps track of which jobs
 * each of two recipients has been told about. Every row is made in a buffer of its own and added
 * only when it fits whole, so a full buffer shortens the list but does not cut a row. Jobs are
 * marked for a recipient either while they are listed, or later by job_history_mark from the ids
 * that job_history_unmarked collected. The flags in the job records and the counts in
 * job_accounting_pending must change together, which mark takes care of.
 */
#include "printer/job/job_history.h"

#include "core/html_text.h"
#include "core/param_block.h"
#include "core/product_params.h"
#include "core/text_writer.h"
#include "core/texts.h"
#include "printer/job/lprinter.h"
#include "printer/job/print_job.h"
#include "printer/port/ports.h"
#include "printer/port/printer_hooks.h"
#include "printer/port/printer_texts.h"

#include <cstring>
#include <string>

namespace {

constexpr size_t ROW_SIZE = 2048;
constexpr size_t TIME_SIZE = 64;
const char* const TIME_FORMAT = "%FT%T%z %Z";

// Indexed by a job's kind, so the order is fixed by the kind numbers.
const char* const KIND_NAMES[] = {
    "IPP",       "TCP/IP", "LPR",         "FTP",     "NetBIOS",        "HTTP",
    "ThinPrint", "EMail",  "ThinPrintCS", "Unknown", "LRS-SecurePrint"};

// Switches the texts to English for the life of the object.
class EnglishTexts {
public:
    // Keeps the language that was in force, so that the destructor can select it again.
    EnglishTexts() : m_previous(language_select("en")) {}
    ~EnglishTexts() {
        if (m_previous) language_select(m_previous);
    }

private:
    const char* m_previous;
};

const char* text(int id) {
    return text_by_id(id);
}

// The physical port of a job's logical printer as its display name; "" when the record
// names no logical printer (a record read from a foreign file).
const char* port_name(const PrintJob& job) {
    if (job.logical_printer < 0 || job.logical_printer >= LOGICAL_PRINTERS) return "";
    return port_display_name(param_block.lp[job.logical_printer].prt_port);
}

long long size_kbytes(const PrintJob& job) {
    // Rounds up: 1 byte and 1024 bytes both give 1, 1025 bytes give 2, and 0 stays 0.
    return (long long)((job.bytes + 1023) / 1024);
}

long duration(const PrintJob& job) {
    // A job still under way is measured up to now. The floor of 1 covers a job that ends in the
    // second it began, and a clock that was set back in between.
    int32_t end = job_finished(job.state) ? job.completed : job_time_now();
    long seconds = long(end) - long(job.created);
    return seconds < 1 ? 1 : seconds;
}

void creation_time(const PrintJob& job, char* buffer) {
    // Emptied first, so the buffer holds a string even when no time is written to it.
    buffer[0] = '\0';
    // Multiplied as unsigned, where a large time wraps in a defined way instead of overflowing.
    Tick tick = Tick(uint32_t(job.created) * uint32_t(TICKS_PER_SECOND));
    printer_time_format(buffer, TIME_SIZE, tick, TIME_FORMAT);
    buffer[TIME_SIZE - 1] = '\0';
}

// Appends a row made in its own buffer only when it fits whole; false when it did not.
bool append_row(TextWriter& out, size_t capacity, const char* row, size_t length) {
    // The comparison leaves a byte for the terminator: with 90 of 100 bytes used, a row of 9 fits
    // and one of 10 does not.
    if (out.length() + length >= capacity) return false;
    out.append(row);
    return true;
}

void escaped(TextWriter& row, const char* value) {
    outside_text_append(row, value, Markup::Html);
}

// A name in a line of the text table (the accounting mails): one line of readable text.
std::string plain(const char* value) {
    char line[ROW_SIZE];
    TextWriter out(line, sizeof line);
    outside_text_append(out, value, Markup::None);
    return std::string(line, out.length());
}

size_t history_row(char* buffer, const PrintJob& job, bool html, bool several_ports) {
    TextWriter row(buffer, ROW_SIZE);
    char created[TIME_SIZE];
    creation_time(job, created);
    const char* state = job_state_text(job.state);
    const char* kind = job_kind_name(job.kind);
    // The columns must keep the order of history_header; a change here needs the same change
    // there, in each of the three layouts.
    if (html) {
        row.format("<TR ALIGN=CENTER><TD>%d<TD>%s", job.id, state);
        if (several_ports) row.format("<TD>%s", port_name(job));
        row.format("<TD>%s<TD>", kind);
        // Job name and sender come from outside, so they go through the escaping writer and not
        // through format.
        escaped(row, job.name);
        row.append("<TD>");
        escaped(row, job_sender(&job));
        row.format("<TD>%lld<TD>%ld<TD>%s<TD>%ld\n", size_kbytes(job), long(job.pages), created,
                   duration(job));
    } else if (several_ports) {
        row.format(" %d; %s; %s; %s; %s; %s; %lld; %ld; %s; %ld\r\n", job.id, state, port_name(job),
                   kind, plain(job.name).c_str(), plain(job_sender(&job)).c_str(),
                   size_kbytes(job), long(job.pages), created, duration(job));
    } else {
        row.format(" %d; %s; %s; %s; %s; %lld; %ld; %s; %ld\r\n", job.id, state, kind,
                   plain(job.name).c_str(), plain(job_sender(&job)).c_str(), size_kbytes(job),
                   long(job.pages), created, duration(job));
    }
    return row.length();
}

void history_header(TextWriter& out, bool html, bool several_ports) {
    if (html) {
        out.append("<table border=\"0\" cellpadding=\"2\" style='font-size:80%'><tbody "
                   "valign=\"top\">\n");
        static const int one_port[] = {20, 80, 60, 150, 150, 40, 40, 210, 0};
        // The same widths with an 80 in third place, for the port column.
        static const int ports[] = {20, 80, 80, 60, 150, 150, 40, 40, 210, 0};
        html_th_row_append(out, several_ports ? ports : one_port);
        out.format("<TR ALIGN=CENTER><TH>%s<TH>%s", text(printer_text::NUMBER),
                   text(printer_text::STATUS));
        if (several_ports) out.format("<TH>%s", text(printer_text::PRINTER_PORT));
        out.format("<TH>%s<TH>%s<TH>%s<TH>%s<br>%s<TH>%s<TH>%s<TH>%s<br>%s\n",
                   text(printer_text::PROTOCOL), text(printer_text::NAME),
                   text(printer_text::SENDER), text(printer_text::SIZE), text(printer_text::KBYTE),
                   text(printer_text::PAGES), text(printer_text::CREATION_TIME),
                   text(printer_text::DURATION), text(printer_text::SECONDS));
    } else if (several_ports) {
        out.format(" %s; %s; %s; %s; %s; %s; %s[Kbyte]; %s; %s; %s[seconds]\r\n", "No.", "Status",
                   "Port", "Protocol", "Name", "Sender", "Size", "Pages", "Creation time",
                   "Duration");
    } else {
        out.format(" %s; %s; %s; %s; %s; %s[Kbyte]; %s; %s; %s[seconds]\r\n", "No.", "Status",
                   "Protocol", "Name", "Sender", "Size", "Pages", "Creation time", "Duration");
    }
}

void mark(PrintJob* job, int recipient) {
    // Without this test a job marked twice would lower the pending count twice.
    if (job->accounted[recipient]) return;
    job->accounted[recipient] = 1;
    --job_accounting_pending[recipient];
}

// With listed given, the rows for the recipient are only collected there, not marked.
int history(char* buffer, size_t capacity, bool html, int32_t* last_id, int recipient,
            JobHistoryRows* listed = nullptr) {
    TextWriter out(buffer, capacity);
    bool several_ports = port_count() > 1;
    // Any other recipient gets a plain list: the accounted flags are neither looked at nor
    // changed, which also keeps the index within the array.
    bool marking = recipient == 0 || recipient == 1;
    if (last_id) *last_id = 0;
    if (listed) listed->count = 0;
    history_header(out, html, several_ports);
    // The rows and the end must fit; the end is at most 17 bytes.
    size_t room = capacity > 17 ? capacity - 17 : 0;
    char row[ROW_SIZE];
    for (PrintJob* job = job_newest(); job; job = job_older(job)) {
        if (job->state < JOB_PENDING) continue;
        if (marking && job->accounted[recipient]) continue;
        size_t length = history_row(row, *job, html, several_ports);
        // A job that is not listed is not marked as mailed either.
        if (!append_row(out, room, row, length)) break;
        // Only the ids are collected. The jobs stay unmarked until the caller passes the list to
        // job_history_mark, so rows that were not delivered can be listed again.
        if (listed && marking)
            listed->ids[listed->count++] = job->id;
        else if (marking)
            mark(job, recipient);
        // Overwritten with each row, so it ends as the id of the last row written, the oldest job
        // in the table, or stays 0 when there is none.
        if (last_id) *last_id = job->id;
    }
    // The room kept back is used here: with a capacity of 1000 the rows end at 982 at most, and 17
    // more bytes make 999, which leaves one for the terminator.
    out.append(html ? "</tbody></TABLE>\n" : "\r\n");
    return int(out.length());
}

} // namespace

const char* job_state_text(int32_t state) {
    switch (state) {
    case JOB_PENDING:
        return text(printer_text::PENDING);
    case JOB_PENDING_HELD:
        return "pending held";
    case JOB_PROCESSING:
        return text(printer_text::PROCESSING);
    case JOB_STOPPED:
        return text(printer_text::STOPPED);
    case JOB_CANCELED:
        return "cancelled";
    case JOB_ABORTED:
        return text(printer_text::ABORTED);
    case JOB_COMPLETED:
        return text(printer_text::COMPLETED);
    default:
        return "";
    }
}

const char* job_kind_name(int32_t kind) {
    // The bound comes from the table itself, so a name added there is covered without a change
    // here.
    if (kind < 0 || kind >= int32_t(sizeof KIND_NAMES / sizeof KIND_NAMES[0])) return "Unknown";
    return KIND_NAMES[kind];
}

int job_history_table(char* buffer, size_t capacity, int mode, int32_t* last_id, int recipient) {
    // The HTML table stays in the language in force; the text table below is made in English.
    if (mode == JOB_HISTORY_HTML) return history(buffer, capacity, true, last_id, recipient);
    EnglishTexts english;
    return history(buffer, capacity, false, last_id, recipient);
}

int job_history_unmarked(char* buffer, size_t capacity, int32_t* last_id, int recipient,
                         JobHistoryRows* listed) {
    // Must live until history has returned, since the state names are looked up row by row.
    EnglishTexts english;
    return history(buffer, capacity, false, last_id, recipient, listed);
}

void job_history_mark(int recipient, const JobHistoryRows& listed) {
    // mark uses the recipient as an index without a test of its own.
    if (recipient != 0 && recipient != 1) return;
    for (int i = 0; i < listed.count; ++i) {
        // Found again by id, because the record may have been dropped since the list was made;
        // such a job is passed over.
        PrintJob* job = job_find(listed.ids[i]);
        if (job) mark(job, recipient);
    }
}

int job_accounting_page(char* buffer, size_t capacity) {
    TextWriter out(buffer, capacity);
    out.format("<p> So far not accounted jobs: Recipient0 : %d Recipient1 : %d <p>",
               job_accounting_pending[0], job_accounting_pending[1]);
    out.append("<TABLE BORDER=\"0\" CELLPADDING=\"2\"><tbody valign=\"top\">\n");
    static const int widths[] = {50, 100, 100, 100, 150, 150, 100, 100, 100, 100, 0};
    html_th_row_append(out, widths);
    out.format("<TR ALIGN=CENTER><TH>%s<TH>%s<TH>%s<TH>%s<TH>%s<TH>%s<TH>%s<br>%s<TH>%s<TH>%s<TH>"
               "%s<br>%s<TH>Accounted\n",
               text(printer_text::NUMBER), text(printer_text::STATUS),
               text(printer_text::PRINTER_PORT), text(printer_text::PROTOCOL),
               text(printer_text::NAME), text(printer_text::SENDER), text(printer_text::SIZE),
               text(printer_text::BYTE), text(printer_text::PAGES),
               text(printer_text::CREATION_TIME), text(printer_text::DURATION),
               text(printer_text::SECONDS));
    // Keeps room for the 17 bytes that end the table, and one more.
    size_t room = capacity > 18 ? capacity - 18 : 0;
    char row_buffer[ROW_SIZE];
    for (PrintJob* job = job_newest(); job; job = job_older(job)) {
        // Unlike history, this page also shows jobs already accounted, with both flags in the last
        // column, and it marks nothing.
        if (job->state < JOB_PENDING) continue;
        TextWriter row(row_buffer, sizeof row_buffer);
        char created[TIME_SIZE];
        creation_time(*job, created);
        row.format("<TR ALIGN=CENTER><TD>%d<TD>%s<TD>%s<TD>%s<TD>", job->id,
                   job_state_text(job->state), port_name(*job), job_kind_name(job->kind));
        escaped(row, job->name);
        row.append("<TD>");
        escaped(row, job_sender(job));
        // The size is given in bytes here, not rounded up to Kbyte as in the history rows.
        row.format("<TD>%llu<TD>%ld<TD>%s<TD>%ld<TD>(%d,%d)\n", (unsigned long long)job->bytes,
                   long(job->pages), created, duration(*job), job->accounted[0], job->accounted[1]);
        // The first row that does not fit ends the list, so the oldest jobs are the ones left out.
        if (!append_row(out, room, row_buffer, row.length())) break;
    }
    out.append("</tbody></TABLE>\n");
    return int(out.length());
}

// What the LPD server tells about its connections: the queue-state answer and the web
// interface's "LPR slots" table.
#include "services/lpd/lpd.h"

#include "core/html_text.h"
#include "core/param_block.h"
#include "core/text_writer.h"

#include <cinttypes>

namespace {

constexpr int PAGE_HTML = 2;

// LPD_FREE and values outside the enum share the default, so a row in the table never lacks a
// status text.
const char* state_name(int32_t state) {
    switch (state) {
    case LPD_CLOSED:
        return "CLOSED";
    case LPD_CONNECTED:
        return "CONNECTED";
    case LPD_RECEIVE_JOB:
        return "RCV_PRJOB";
    case LPD_RECEIVE_DATA:
        return "RCV_DATAFILE";
    default:
        return "---";
    }
}

// Bytes that are not printable are turned into dots first and the result is then escaped, so a "<"
// in a client's file name shows up as text instead of opening a tag.
void escaped_name(TextWriter& out, const char* name) {
    char printable[LPD_NAME_SIZE];
    lpd_printable(printable, sizeof printable, name);
    html_escape_append(out, printable, LPD_NAME_SIZE);
}

} // namespace

void lpd_queue_state(LpdConnection* connection) {
    const LpdConnection* printing = nullptr;
    // The first slot that prints on the asker's logical printer is taken. The test for >= 0
    // matters because -1 means no printer: without it, two unset values would compare equal.
    for (const LpdConnection* slot : lpd_slots)
        if (slot && slot->state == LPD_RECEIVE_DATA && connection->logical_printer >= 0 &&
            slot->logical_printer == connection->logical_printer) {
            printing = slot;
            break;
        }
    char queue[LPD_NAME_SIZE];
    lpd_printable(queue, sizeof queue, connection->queue);
    if (printing) {
        char data_file[LPD_NAME_SIZE];
        lpd_printable(data_file, sizeof data_file, printing->data_file);
        stream_printf(&connection->stream, "%s: %s %s (%" PRId64 " bytes left)\n",
                      param_block.sys_name, queue, data_file, int64_t(printing->count));
    } else {
        stream_printf(&connection->stream, "%s: %s no entries\n", param_block.sys_name, queue);
    }
}

int lpd_slots_page(char* buffer, size_t size, int page_type) {
    // Other page types and a zero size leave before the writer exists, so the buffer is not
    // touched.
    if (page_type != PAGE_HTML || size == 0) return 0;
    TextWriter out(buffer, size);
    out.format("<HR><H3>%s</H3>\n%s", "LPR slots",
               "<TABLE BORDER=\"0\" CELLPADDING=\"2\"><tbody valign=\"top\">\n");
    // One width for each of the six columns; html_th_row gets no count, so the 0 closes the list.
    static const int widths[] = {50, 100, 100, 100, 100, 100, 0};
    char row[256];
    html_th_row(row, sizeof row, widths);
    out.append(row);
    out.format("<TR ALIGN=LEFT><TH>#<TH>%s<TH>%s<TH>%s<TH>%s<TH>%s \n", "Status", "queue", "port",
               "dfile", "size");
    for (int n = 0; n < LPD_SLOTS; ++n) {
        const LpdConnection* slot = lpd_slots[n];
        // A free slot still gets its numbered row, which keeps row n tied to lpd_slots[n].
        if (!slot) {
            out.format("<TR><TD>%d <TD>%.*s\n", n, 13, "---");
            continue;
        }
        out.format("<TR><TD>%d <TD>%.*s <TD>", n, 13, state_name(slot->state));
        escaped_name(out, slot->queue);
        out.format(" <TD>%d <TD>", slot->peer_port);
        escaped_name(out, slot->data_file);
        out.format(" <TD>%" PRId64 "\n", int64_t(slot->count));
    }
    out.append("</tbody></TABLE>\n");
    return int(out.length());
}

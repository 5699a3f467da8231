// The rows that show a certificate's fields (declared in web/certs/cert_pages.h).
#include "web/certs/cert_pages.h"

#include "net/tls/cert_info.h"
#include "net/tls/cert_store.h"
#include "web/pieces/page_blocks.h"
#include "web/pieces/page_skeleton.h"
#include "web/pieces/page_texts.h"
#include "web/server/page_writer.h"
#include "web/server/web_request.h"

namespace {

// A slot that holds no value gives an empty cell; the null pointer never reaches the writer.
void value(PageWriter& out, int slot) {
    const char* text = cert_field_value(slot);
    out.text(text ? text : "");
}

// Reads three slots in a row starting at the given one, so the parts of a date must stay next to
// each other in the slot numbering.
void date(PageWriter& out, int first) {
    value(out, first);
    out.raw("-");
    value(out, first + 1);
    out.raw("-");
    value(out, first + 2);
}

} // namespace

void cert_subject_rows(const WebRequest& request, PageWriter& out, const int* fields, int heading,
                       int label_offset) {
    out.format("<tr>\n<th align=\"left\" width=\"30%%\"><br>%s</th>\n</tr>\n",
               page_text(request, heading == 1 ? texts::ISSUED_TO : texts::ISSUED_BY));
    // Slot 0 is a real field, so only a negative number ends the list; without it the loop would
    // run past the array.
    for (const int* field = fields; *field >= 0; ++field) {
        // The offset moves only the label, not the value: field 10 with offset 0 takes label 10
        // and value 10.
        out.format("<tr>\n<td>%s</td>\n<td>", cert_field_label(*field + label_offset));
        value(out, *field);
        out.raw("</td>\n</tr>\n");
    }
}

void cert_validity_rows(const WebRequest& request, PageWriter& out) {
    out.format("<tr>\n<th align=left><br>%s</th>\n</tr>\n<tr>\n<td>%s</td>\n<td>",
               page_text(request, texts::VALIDITY), cert_field_label(17));
    date(out, CERT_START_YEAR);
    out.format("</td>\n</tr>\n<tr>\n<td>%s</td>\n<td>", cert_field_label(18));
    date(out, CERT_END_YEAR);
    out.raw("</td>\n</tr>\n");
}

void cert_key_length_row(const WebRequest& request, PageWriter& out, int bits) {
    out.format("<tr><td> </td></tr>\n<tr><td>%s</td><td>%d &nbsp; bit</td>\n</tr>\n",
               page_text(request, texts::KEY_LENGTH), bits);
}

void cert_fingerprint_rows(const WebRequest& request, PageWriter& out) {
    out.format("<tr>\n<th align=left><br>%s</th>\n</tr>\n",
               page_text(request, texts::FINGERPRINTS));
    for (int slot : {CERT_SHA256, CERT_SHA1}) {
        out.format("<tr>\n<td>%s</td>\n<td style=\"font-size:smaller;\">", cert_field_label(slot));
        value(out, slot);
        out.raw("</td>\n</tr>\n");
    }
}

// All the row writers read the one shared work object, so it is emptied and loaded with this file
// before the first row. It stays loaded on return, and the caller frees it, as show_details()
// does.
void cert_details_table(const WebRequest& request, PageWriter& out, const char* path) {
    out.raw(HTML_TABLE_OPEN);
    cert_work_free();
    int bits = cert_info_load(false, true, path);
    // The order here is the order of the rows: slot 10 comes second, and slot 6 is not shown.
    static constexpr int SUBJECT[] = {0, 10, 1, 2, 3, 4, 5, 7, 8, 9, -1};
    cert_subject_rows(request, out, SUBJECT, 1, 0);
    cert_validity_rows(request, out);
    cert_fingerprint_rows(request, out);
    cert_key_length_row(request, out, bits);
    out.format("%s<hr/>\n", HTML_TABLE_END);
}

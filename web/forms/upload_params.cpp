// cgibin/load_params (declared in web/forms/uploads.h).
#include "web/forms/configure.h"
#include "web/forms/form_fields.h"
#include "web/forms/multipart_part.h"
#include "web/forms/uploads.h"

#include "core/param_block.h"
#include "net/http/http_body.h"
#include "net/stream/stream_text.h"
#include "web/pieces/error_pages.h"
#include "web/pieces/page_skeleton.h"
#include "web/pieces/page_texts.h"
#include "web/server/page_table.h"
#include "web/server/page_writer.h"
#include "web/server/request_origin.h"
#include "web/server/web_request.h"

#include <cstring>

namespace {

constexpr int PARAM_NAME_SIZE = 128;
constexpr int PARAM_VALUE_SIZE = 512;
constexpr int TEXT_INVALID_FILE = 369;
constexpr int TEXT_NOTHING_CHANGED = 370;

struct FileOutcome {
    bool stored = false; // at least one value was stored
    bool bad = false;    // a line was of another form
};

// One line "name = value" (or a comment, or an empty line); the line's end is left.
void apply_line(FormFields& form, ConnStream* stream, FileOutcome& outcome) {
    // Tested before the name is read, since a failed read would mark the file as bad and an empty
    // line must not.
    if (stream_at_eol(stream)) return;
    char name[PARAM_NAME_SIZE];
    if (!stream_read_word(stream, name, sizeof name, WordMode::Word)) {
        outcome.bad = true;
        return;
    }
    // Only the first character counts, so "#x = y" is a comment too. The rest of the line is left
    // to the caller's stream_skip_line.
    if (name[0] == '#') return;
    if (!stream_find_char(stream, '=')) {
        outcome.bad = true;
        return;
    }
    char value[PARAM_VALUE_SIZE];
    // A value that cannot be read becomes an empty string, not a bad line, so form.set still gets
    // the name.
    if (!stream_read_word(stream, value, sizeof value, WordMode::Header)) value[0] = '\0';
    // An unchanged or refused value ends here without marking the outcome, so it causes no restart
    // by itself.
    if (form.set(name, value) != ParamsOutcome::Stored) return;
    outcome.stored = true;
    if (!strcmp(name, "ip_addr")) form.set("ip_set_by", "12");
}

} // namespace

int upload_params(WebRequest& request) {
    if (request.method != HTTP_POST) return http_405(request);
    if (cross_site_request(request)) return http_403(request, "Cross-site request refused");
    http_continue(&request);
    if (!multipart_next_part(&request) || !multipart_part_head(&request, "parameters"))
        return http_400(request);
    if (http_body_remaining(&request) <= 0) return http_400(request);

    ConnStream* stream = &request.stream;
    // Zero only while the file's lines are read. Both ways out of the loop pass the assignment
    // that sets it back to 1, so a new early return in between would have to do the same.
    stream->line_mode = 0;
    FormFields form(request);
    FileOutcome outcome;
    // A line is applied before its end is skipped, so a last line without a line break still
    // counts.
    while (http_body_remaining(&request) > 0) {
        apply_line(form, stream, outcome);
        if (!stream_skip_line(stream, Fold::No)) break;
    }
    stream->line_mode = 1;

    int text = TEXT_NOTHING_CHANGED;
    int refresh = PAGE_HOME;
    // A stored value outranks a bad line: a file with one of each restarts the device and does not
    // show the invalid-file text.
    if (outcome.stored) {
        text = texts::RESTARTING;
        request.action = ACTION_RESTART;
    } else if (outcome.bad) {
        text = TEXT_INVALID_FILE;
        refresh = NO_REFRESH;
    }
    PageWriter out(request);
    page_header(request, out, refresh, nullptr, false);
    refused_fields_notice(request, out, form.refused().c_str());
    out.format("<H1>%s</H1>\n", page_text(request, text));
    page_footer(out);
    return int(out.length());
}

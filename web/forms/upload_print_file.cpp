// cgibin/print_file (declared in web/forms/uploads.h).
#include "web/forms/multipart_part.h"
#include "web/forms/uploads.h"

#include "core/param_block.h"
#include "net/http/http_body.h"
#include "net/ip/ipno.h"
#include "net/socket/sock_addr.h"
#include "net/stream/print_pump.h"
#include "net/stream/stream_text.h"
#include "printer/job/job_road.h"
#include "services/pump_hooks.h"
#include "web/pieces/error_pages.h"
#include "web/pieces/page_skeleton.h"
#include "web/server/page_writer.h"
#include "web/server/web_request.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr int LOGICAL_PRINTERS = 8;
constexpr int PAGE_PRINT_FILE_FORM = 103;
constexpr int TEXT_PRINTING_FAILED = 367;
constexpr int TEXT_FILE_PRINTED = 368;

// Null counts as empty text. The result is a view into the caller's characters, so it is valid
// only as long as they are.
std::string_view trimmed(const char* text) {
    std::string_view value(text ? text : "");
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    return value;
}

// The logical printer the part "lprt" names: 0-7, else -1.
int read_printer_number(ConnStream* stream) {
    char word[4];
    if (!stream_read_word(stream, word, sizeof word, WordMode::Word)) return -1;
    // Exactly one digit passes: "7" gives 7, "8" fails the range, "12" fails on its second
    // character and "-1" on its first. An empty word fails on word[0], before word[1] is looked
    // at.
    if (word[0] < '0' || word[0] >= '0' + LOGICAL_PRINTERS || word[1] != '\0') return -1;
    return word[0] - '0';
}

bool client_gone(void*) {
    return false;
}

// Prints what is left of the part as a job: the bytes the printer took.
uint64_t print_part(WebRequest& request, int printer, const char* name, int64_t count) {
    pump_hooks_install();
    NetSocket* socket = request.stream.socket;
    // The host text is handed to the job twice. The empty string covers a stream without a socket,
    // which upload_print_file has already answered with 403.
    const char* host = socket ? sock_ntop(&socket->remote.sa, WithPort::No) : "";
    ServiceJob job({printer, JOB_KIND_HTTP, name, nullptr, host, host});
    if (!job.has_record()) return 0;
    // A job that cannot be claimed returns 0 without reading the file, and the caller turns 0 into
    // the "Printing failed." page.
    if (job.claim(0, {ClaimRetry::Once, client_gone, nullptr}) != ClaimResult::Claimed) return 0;
    int following = -1;
    print_pump_limited(&request.stream, job.record(), count, &following);
    // Copied out before end(), so the result does not depend on what end() does with the record.
    uint64_t printed = job.record()->bytes;
    job.end();
    return printed;
}

} // namespace

void print_file_allowed_origin(const char* origin, const char* setting, char* buffer, int size) {
    if (size <= 0) return;
    buffer[0] = '\0';
    std::string_view wanted = trimmed(origin);
    // The buffer is already "" here, so a request without an Origin gets no allowed origin even
    // under "*".
    if (wanted.empty() || !setting) return;
    bool any = false;
    std::string_view entries(setting);
    while (!entries.empty()) {
        size_t start = entries.find_first_not_of(" ,\t");
        if (start == std::string_view::npos) break;
        entries.remove_prefix(start);
        size_t end = entries.find_first_of(" ,\t");
        // For the last entry end is npos and substr takes all that is left; removing entry.size()
        // characters then empties the list and ends the loop.
        std::string_view entry = entries.substr(0, end);
        entries.remove_prefix(entry.size());
        if (entry == wanted) {
            // The view is not terminated, hence the explicit length. An origin longer than size -
            // 1 characters is cut to fit.
            snprintf(buffer, size_t(size), "%.*s", int(wanted.size()), wanted.data());
            return;
        }
        if (entry == "*") any = true;
    }
    if (any) snprintf(buffer, size_t(size), "*");
}

int upload_print_file(WebRequest& request) {
    if (request.method != HTTP_POST && request.method != HTTP_OPTIONS) return http_405(request);
    // Filled in before the OPTIONS branch, the access check and the body checks, so the preflight,
    // the 403 and the 400 answers all find it set.
    print_file_allowed_origin(request.origin, param_block.loo_print_file, request.allowed_origin,
                              sizeof request.allowed_origin);
    if (request.method == HTTP_OPTIONS) {
        PageWriter out(request);
        page_header(request, out, NO_REFRESH, nullptr, false);
        page_footer(out);
        return int(out.length());
    }
    // OPTIONS has returned by now, so a preflight is answered whatever the access list says; only
    // a POST is checked against it.
    if (!request.stream.socket || !ipno_allowed(request.stream.socket))
        return http_403(request, "Printing access is forbidden by secure configuration");

    http_continue(&request);
    // Parts are taken in the order they arrive, so "lprt" has to come before "print_data"; a body
    // that starts with the file answers 400.
    if (!multipart_next_part(&request) || !multipart_part_head(&request, "lprt"))
        return http_400(request);
    int printer = read_printer_number(&request.stream);
    if (printer < 0) return http_400(request);
    char file_name[PART_FILE_NAME_SIZE];
    if (!multipart_next_part(&request) || !multipart_part_head(&request, "print_data", file_name))
        return http_400(request);
    int remaining = http_body_remaining(&request);
    if (remaining <= 0) return http_400(request);

    // One byte taken by the printer counts as success. Only then does the page refresh to the
    // print form; a failure stays on screen.
    bool printed = print_part(request, printer, file_name, remaining) > 0;
    PageWriter out(request);
    page_header(request, out, printed ? PAGE_PRINT_FILE_FORM : NO_REFRESH, nullptr, false);
    out.format("<H1>%s</H1>\n",
               page_text(request, printed ? TEXT_FILE_PRINTED : TEXT_PRINTING_FAILED));
    page_footer(out);
    return int(out.length());
}

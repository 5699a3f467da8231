// printer/lp1 .. printer/lp8 (declared in web/printing/printing.h).
#include "web/printing/printing.h"

#include "net/ip/ipno.h"
#include "net/socket/sock_addr.h"
#include "net/stream/print_pump.h"
#include "printer/job/job_road.h"
#include "printer/port/ports.h"
#include "services/pump_hooks.h"
#include "web/server/page_table.h"
#include "web/server/web_request.h"

namespace {

// A refusal: the status line and the empty line, nothing else.
int refuse(WebRequest& request, int status) {
    http_status_line(&request, status);
    http_headers_end(&request);
    stream_temp_flush(&request.stream, 0);
    return 0;
}

const char* given(const char* text) {
    return text[0] ? text : nullptr;
}

} // namespace

int http_print_job(WebRequest& request) {
    if (request.method != HTTP_POST) return refuse(request, STATUS_NOT_ALLOWED);
    NetSocket* socket = request.stream.socket;
    if (!socket || !ipno_allowed(socket) || request.transfer_coding == KEYWORD_CHUNKED)
        return refuse(request, STATUS_FORBIDDEN);

    pump_hooks_install();
    int logical_printer = request.page_index - PAGE_PRINTER_FIRST;
    char peer[JOB_HOST_SIZE];
    snprintf(peer, sizeof peer, "%s", sock_ntop(&socket->remote.sa, WithPort::No));
    const char* host = given(request.job_host);
    ServiceJob job({logical_printer, JOB_KIND_TCP, given(request.job_name),
                    given(request.job_user), host ? host : peer, peer});
    if (!job.has_record()) return refuse(request, STATUS_UNAVAILABLE);
    if (request.job_pages != 0) job.record()->pages = request.job_pages;
    ClaimResult claimed = job.claim(PORT_FLAG_BACKCHANNEL, {ClaimRetry::Once, nullptr, nullptr});
    if (claimed != ClaimResult::Claimed) {
        job.end(); // a job cancelled while it was opened; nothing for the others
        return refuse(request, STATUS_UNAVAILABLE);
    }

    // The client of "Expect: 100-continue" hears the interim answer first, then the final
    // one at once: the back channel may follow it while the body still comes.
    http_continue(&request);
    http_status_line(&request, STATUS_OK);
    http_headers_end(&request);
    stream_temp_flush(&request.stream, 0);
    // What came with the headers is the start of the job. A body of a known length ends the
    // job when it is in; one without a length is printed until the client closes.
    int64_t count = request.content_length >= 0 ? request.content_length : -1;
    int following = -1;
    if (count != 0) print_pump_limited(&request.stream, job.record(), count, &following);
    job.end();
    return 0;
}

#include "services/ipp/ipp_server.h"

#include "core/addr_text.h"
#include "core/events.h"
#include "core/param_block.h"
#include "core/task.h"
#include "core/ticks.h"
#include "net/http/basic_auth.h"
#include "net/http/http_body.h"
#include "net/ip/ipno.h"
#include "net/socket/sock_io.h"
#include "net/stream/print_pump.h"
#include "printer/job/lprinter.h"
#include "printer/job/print_job.h"
#include "printer/port/ports.h"
#include "services/ipp/ipp_access.h"
#include "services/ipp/ipp_codes.h"
#include "services/ipp/ipp_keywords.h"
#include "services/ipp/ipp_notifier.h"
#include "services/ipp/ipp_over_http.h"
#include "services/ipp/ipp_parse.h"
#include "services/ipp/ipp_printer.h"
#include "services/ipp/ipp_request.h"
#include "services/ipp/ipp_response.h"
#include "services/ipp/ipp_subscriptions.h"

#include <poll.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Ticks a printer may take nothing before its job shows stopped.
constexpr int32_t PORT_STALL_TICKS = 500;
// Ticks between two tries to claim a busy printer.
constexpr int32_t CLAIM_RETRY_TICKS = 10;
// Ticks a client may stay silent within its request (request line, headers and IPP
// attributes) while the receive time-out is not limited (job_rcvtmout 0), as the web server
// allows; within its document the receive time-out alone counts.
constexpr int32_t REQUEST_HEAD_TICKS = 3000;

constexpr const char* HOME_PAGE_POINTER =
    "<HTML><HEAD><META HTTP-EQUIV=\"REFRESH\" CONTENT=\"0; URL=http://%s/\"></HEAD><BODY><P>"
    "For more printserver info please open the <A HREF=\"http://%s/\">%s</A> home page"
    "</BODY></HTML>";

int32_t receive_ticks() {
    return int32_t(param_block.job_rcvtmout) * TICKS_PER_SECOND;
}

// An HTTP client waits for its answer and never closes its side first: a closed side (or
// a reset) means it has gone, also while its unread request data still waits.
bool client_gone(const NetSocket* socket) {
    pollfd watch{socket->fd, POLLRDHUP, 0};
    if (poll(&watch, 1, 0) < 0) return false;
    return (watch.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// While the printer is busy: false once the client has gone.
bool client_waits(void* context) {
    auto* socket = static_cast<NetSocket*>(context);
    if (client_gone(socket)) return false;
    task_wait(0, CLAIM_RETRY_TICKS);
    return !client_gone(socket);
}

bool cancel_pending() {
    Task* task = task_entry(task_current());
    return task && (task->pending & EV_CANCEL);
}

void print_job(IppRequest* request) {
    PrintJob* job = request->job;
    job->ipp_version = request->version;
    job->kind = JOB_KIND_IPP;
    ipp_copy_text(job->printer_uri, sizeof job->printer_uri,
                  ipp_printer_uri(*request->printer, request->version));
    job_set_user(job, request->user);

    ServiceJob& print = *request->print;
    ClaimResult claimed =
        print.claim(0, {ClaimRetry::WhileClientLives, client_waits, request->stream.socket});
    if (claimed != ClaimResult::Claimed) {
        if (claimed == ClaimResult::Canceled) print.end();
        ipp_subscriptions_job_refused(request);
        request->ipp_status = IPP_BUSY;
        return;
    }
    ipp_subscriptions_job_opened(request, job->id);

    // A Cancel-Job from another connection wakes the read of the document. The document is
    // read only while the printer's port can take it: what waits meanwhile stays in the
    // socket and is read in larger pieces, as the print pumps do.
    ConnStream* stream = &request->io->stream;
    if (request->io == request) stream->timeout = receive_ticks();
    uint32_t mask = stream->event_mask;
    stream->event_mask = EV_CANCEL;
    int port = lprinter_port(request->printer->index, false);
    for (;;) {
        // The cancel also marks the job: a read that took its wake-up along with data, or a
        // write, must not leave the loop waiting on a printer that holds the job for good.
        if (job->state == JOB_CANCELED) break;
        if (!port_can_write(port)) {
            int32_t no_read = -1;
            int32_t write_word = PUMP_INTEREST;
            if (pump_wait(&no_read, &write_word, PORT_STALL_TICKS) == 0) job_idle_check(job);
            if (cancel_pending()) break;
            continue;
        }
        DataBlock block;
        if (!http_body_block(request->io, &block, Take::Yes)) break;
        if (!print.write(&block)) break;
    }
    stream->event_mask = mask;
    ipp_answer_send(request);
    print.end();
}

// Cancel-Job: only a client in the IP sender list, and only for a job it owns (or with the
// device password).
void cancel_job(IppRequest* request) {
    if (!request->permitted) {
        request->ipp_status = IPP_FORBIDDEN;
        return;
    }
    IppAccess access = ipp_access(request, request->job->user, request->job->origin);
    if (access != IppAccess::Allowed) return ipp_access_refuse(request, access);
    job_cancel(request->job);
}

void home_page_pointer(IppRequest* request) {
    const char* address = ipv4_text(reinterpret_cast<const uint8_t*>(&param_block.ip_addr));
    char page[512];
    int length = snprintf(page, sizeof page, HOME_PAGE_POINTER, address, address, address);
    ipp_out_write(request, page, size_t(std::clamp(length, 0, int(sizeof page) - 1)));
}

// Appends a header line to the head text.
void head_line(char* head, size_t size, int* length, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void head_line(char* head, size_t size, int* length, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int added = vsnprintf(head + *length, size - size_t(*length), format, arguments);
    va_end(arguments);
    if (added > 0) *length = std::min(*length + added, int(size) - 1);
}

[[noreturn]] void close_and_exit(NetSocket* socket) {
    sock_reset(socket);
    delete socket;
    task_exit();
}

} // namespace

void ipp_init() {
    ipp_keywords_init();
    ipp_operations_reset();
    ipp_notifier_register();
    ipp_operations_extend();
    ipp_printer_uris_build();
}

void ipp_dispatch(IppRequest* request) {
    request->reset();
    if (!ipp_request_parse(request)) {
        ipp_subscriptions_job_refused(request);
        return;
    }
    switch (request->operation) {
    case OP_PRINT_JOB:
        print_job(request);
        break;
    case OP_CANCEL_JOB:
        cancel_job(request);
        break;
    case OP_GET_SUBSCRIPTION_ATTRIBUTES:
        ipp_get_subscription(request);
        break;
    case OP_GET_SUBSCRIPTIONS:
        ipp_get_subscriptions(request);
        break;
    case OP_RENEW_SUBSCRIPTION:
        ipp_renew_subscription(request);
        break;
    case OP_CANCEL_SUBSCRIPTION:
        ipp_cancel_subscription(request);
        break;
    default: // their answer carries everything
        break;
    }
}

void ipp_answer_send(IppRequest* request) {
    if (request->status == ANSWER_SENT) return;
    bool ipp_body = request->status == STATUS_OK;
    bool home_page = request->status == STATUS_NOT_ALLOWED;
    if (ipp_body) ipp_response_build(request);
    if (home_page) home_page_pointer(request);
    IppAnswer& answer = request->answer;

    // The head: the status line, then Pragma, Connection, the body's length when it is an
    // IPP message, and the type of what is found. A request that needs the device password
    // gets a Basic challenge and no body.
    bool challenge = request->status == STATUS_UNAUTHORIZED;
    bool found = ipp_body || home_page;
    char head[ANSWER_HEAD_ROOM];
    int length = 0;
    head_line(head, sizeof head, &length, "HTTP/1.1 %s\r\n",
              http_status_text(challenge ? STATUS_UNAUTHORIZED
                                         : found ? STATUS_OK : STATUS_NOT_FOUND));
    head_line(head, sizeof head, &length, "%s: %s\r\n", http_header_name(HEADER_PRAGMA),
              http_keyword_text(KEYWORD_NO_CACHE));
    head_line(head, sizeof head, &length, "%s: %s\r\n", http_header_name(HEADER_CONNECTION),
              http_keyword_text(KEYWORD_CLOSE));
    if (challenge) {
        char realm[ANSWER_HEAD_ROOM / 2];
        basic_realm(realm, sizeof realm);
        head_line(head, sizeof head, &length,
                  "WWW-Authenticate: Basic realm=\"%s\"\r\n%s: 0\r\n", realm,
                  http_header_name(HEADER_CONTENT_LENGTH));
    }
    if (ipp_body)
        head_line(head, sizeof head, &length, "%s: %zu\r\n",
                  http_header_name(HEADER_CONTENT_LENGTH), answer.length);
    if (found)
        head_line(head, sizeof head, &length, "%s: %s\r\n", http_header_name(HEADER_CONTENT_TYPE),
                  http_keyword_text(home_page ? KEYWORD_TEXT_HTML : KEYWORD_IPP));
    head_line(head, sizeof head, &length, "\r\n");

    ConnStream* stream = &request->io->stream;
    if (answer.data) {
        uint8_t* start = answer.data + ANSWER_HEAD_ROOM - length;
        memcpy(start, head, size_t(length));
        stream_write(stream, start, length + int(answer.length));
    } else {
        stream_write(stream, head, length);
    }
    request->status = ANSWER_SENT;
}

void ipp_connection_task(intptr_t socket_argument, intptr_t) {
    auto* socket = reinterpret_cast<NetSocket*>(socket_argument);
    ipp_printer_uris_build();
    {
        std::unique_ptr<IppRequest> request(new (std::nothrow) IppRequest);
        if (!request) close_and_exit(socket);
        stream_attach(&request->stream, socket, nullptr);
        int32_t ticks = receive_ticks();
        request->stream.timeout = ticks > 0 ? ticks : REQUEST_HEAD_TICKS;
        request->path = IppPath{};
        request->status = STATUS_NOT_FOUND;
        http_request_parse(request.get(), "ipp/lp1");
        if (request->status == STATUS_OK) {
            request->permitted = ipno_allowed(socket) != 0;
            ipp_dispatch(request.get());
        }
        ipp_answer_send(request.get());
        stream_close(&request->stream);
    }
    task_exit();
}

void ipp_over_http(HttpRequest* web_request) {
    std::unique_ptr<IppRequest> request(new (std::nothrow) IppRequest);
    if (!request) return;
    request->io = web_request;
    // The context's own stream only lends the connection's socket: for the sender check,
    // the client's address and the liveness check of Print-Job.
    request->stream.socket = web_request->stream.socket;
    request->status = STATUS_OK;
    request->permitted = request->stream.socket && ipno_allowed(request->stream.socket) != 0;
    ipp_dispatch(request.get());
    ipp_answer_send(request.get());
    request->stream.socket = nullptr;
}

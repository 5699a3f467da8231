#include "services/ipp/ipp_server.h"

#include "core/addr_text.h"
#include "core/events.h"
#include "core/param_block.h"
#include "core/task.h"
#include "core/ticks.h"
#include "net/ip/ipno.h"
#include "net/socket/sock_io.h"
#include "printer/job/print_job.h"
#include "services/ipp/ipp_codes.h"
#include "services/ipp/ipp_keywords.h"
#include "services/ipp/ipp_notifier.h"
#include "services/ipp/ipp_over_http.h"
#include "services/ipp/ipp_parse.h"
#include "services/ipp/ipp_printer.h"
#include "services/ipp/ipp_request.h"
#include "services/ipp/ipp_response.h"
#include "services/ipp/ipp_subscriptions.h"
#include "web/http/http_body.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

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

    // A Cancel-Job from another connection wakes the read of the document.
    ConnStream* stream = &request->io->stream;
    if (request->io == request) stream->timeout = receive_ticks();
    uint32_t mask = stream->event_mask;
    stream->event_mask = EV_CANCEL;
    DataBlock block;
    while (http_body_block(request->io, &block, Take::Yes))
        if (!print.write(&block)) break;
    stream->event_mask = mask;
    ipp_answer_send(request);
    print.end();
}

// Cancel-Job: only a client in the IP sender list, and only for a job of the same user.
void cancel_job(IppRequest* request) {
    if (!request->permitted || strcmp(request->user, request->job->user) != 0) {
        request->ipp_status = IPP_FORBIDDEN;
        return;
    }
    job_cancel(request->job);
}

void send_home_page_pointer(IppRequest* request) {
    const char* address = ipv4_text(reinterpret_cast<const uint8_t*>(&param_block.ip_addr));
    stream_temp_printf(&request->io->stream, HOME_PAGE_POINTER, address, address, address);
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
    HttpRequest* writer = request->io;
    ConnStream* stream = &writer->stream;
    bool ipp_body = request->status == STATUS_OK;
    off_t body_length = 0;
    if (ipp_body) {
        ipp_response_build(request);
        body_length = std::max<off_t>(0, stream_temp_seek(stream, 0, SEEK_CUR));
    }
    bool home_page = request->status == STATUS_NOT_ALLOWED;
    bool found = ipp_body || home_page;

    http_status_line(writer, found ? STATUS_OK : STATUS_NOT_FOUND);
    http_header_line(writer, HEADER_PRAGMA, KEYWORD_NO_CACHE);
    http_header_line(writer, HEADER_CONNECTION, KEYWORD_CLOSE);
    if (ipp_body) http_header_line(writer, HEADER_CONTENT_LENGTH, int(body_length));
    if (found)
        http_header_line(writer, HEADER_CONTENT_TYPE, home_page ? KEYWORD_TEXT_HTML : KEYWORD_IPP);
    http_headers_end(writer);
    if (home_page) send_home_page_pointer(request);

    // Status line, headers and page first, then the body written before them.
    stream_temp_flush(stream, body_length);
    if (ipp_body) stream_temp_flush(stream, 0);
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

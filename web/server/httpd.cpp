#include "web/server/httpd.h"

#include "board/board_path.h"
#include "core/param_block.h"
#include "core/shutdown.h"
#include "core/task.h"
#include "core/unique_fd.h"
#include "net/http/basic_auth.h"
#include "net/http/http_tables.h"
#include "net/tls/cert_generate.h"
#include "services/ipp/ipp_over_http.h"
#include "web/certs/cert_pages.h"
#include "web/info/info_pages.h"
#include "web/pieces/error_pages.h"
#include "web/pieces/page_skeleton.h"
#include "web/printing/printing.h"
#include "web/server/page_generators.h"
#include "web/server/page_table.h"
#include "web/server/web_request.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr int32_t DRAIN_TICKS = 50;
constexpr int DRAIN_PIECE = 1024;
constexpr int32_t ACTION_DELAY_TICKS = 11;

int frameset_home(WebRequest& request) {
    return frameset_page(request, PAGE_HOME);
}

// ipp/lp1 .. ipp/lp8: the IPP server answers on the connection itself.
int ipp_page(WebRequest& request) {
    ipp_over_http(&request);
    return 0;
}

// The generator of a page index; nullptr for an index without a page, and for the pages
// whose generators are not part of this build yet.
PageGenerator page_generator(int index) {
    if (index >= PAGE_IPP_FIRST && index <= PAGE_IPP_LAST) return ipp_page;
    if (index >= PAGE_PRINTER_FIRST && index <= PAGE_PRINTER_LAST) return http_print_job;
    switch (index) {
    case PAGE_INDEX:
        return frameset_home;
    case PAGE_LINKS:
        return links_page;
    case PAGE_RAWPARAMS:
    case PAGE_INFO_FILE:
        return text_plain_header; // info/file sends the file after the header
    default:
        // The configuration and certificate pages, printing and IPP come with generators
        // of their own.
        return area_page_generator(index);
    }
}

// What is left of a refused request's body, until the peer has sent everything.
void drain_body(WebRequest* request) {
    request->stream.timeout = DRAIN_TICKS;
    char piece[DRAIN_PIECE];
    while (stream_read(&request->stream, piece, sizeof piece) > 0) {
    }
}

// The main page the frameset shows for a query "mf=<page>": a page with an HTML name, else
// none (-1).
int frameset_main_page(const WebRequest& request) {
    if (!request.query || strncmp(request.query, "mf=", 3) != 0) return -1;
    return page_number_html(request.query + 3);
}

} // namespace

int page_access_allowed(WebRequest& request, int level) {
    const char* password = param_block.passwd ? param_block.passwd : "";
    if (password[0] == '\0') return 1;
    bool needs_password =
        level == LEVEL_PASSWORD || (level == LEVEL_PROTECTED && param_block.access_control);
    return !needs_password || http_authenticated(&request) ? 1 : 0;
}

int page_dispatch(WebRequest* request, int index) {
    PageGenerator generator = page_generator(index);
    if (!generator) return http_404(*request);
    if (page_entry(index).https_only && !request->stream.tls)
        return http_403(*request, "HTTPS access is required");
    return generator(*request);
}

int http_request_serve(WebRequest* request) {
    if (!request->response) return 0;
    http_request_reset(request);
    DataBlock first;
    if (!stream_peek(&request->stream, &first, Take::No)) return 0;
    http_request_parse(request, nullptr);
    stream_clear_deadline(&request->stream); // a body is read at its own pace
    if (request->stream.ended) return 0;

    int index = request->page_index;
    if (index == PAGE_RAW) {
        if (stream_restore_buffer(&request->stream, &first)) request->serve_raw();
        return 0;
    }
    int length;
    bool allowed = page_access_allowed(*request, page_entry(index).level) != 0;
    if (allowed) {
        int main_page = index == PAGE_INDEX ? frameset_main_page(*request) : -1;
        length = main_page > 0 ? frameset_page(*request, main_page) : page_dispatch(request, index);
    } else {
        drain_body(request);
        length = http_unauthorized(*request);
    }
    if (length > 0) stream_write(&request->stream, request->output_start, length);
    if (index == PAGE_INFO_FILE && allowed) info_file_send(*request);
    return 0;
}

void http_connection(NetSocket* socket, Tls tls) {
    int32_t action = ACTION_NONE;
    {
        WebRequest request;
        stream_attach(&request.stream, socket, nullptr);
        request.stream.timeout = HTTP_REQUEST_TICKS;
        stream_set_deadline(&request.stream, tick_add(ticks_now(), HTTP_HEAD_TICKS));
        if (tls == Tls::No || upgrade_ssl23(&request.stream, TlsSide::Server)) {
            while (http_request_serve(&request) != 0 && request.action == ACTION_NONE) {
            }
        }
        stream_close(&request.stream);
        action = request.action;
    }
    if (action != ACTION_NONE) {
        task_wait(0, ACTION_DELAY_TICKS);
        shutdown_request(action);
    }
}

void httpd(intptr_t socket, intptr_t) {
    http_connection(reinterpret_cast<NetSocket*>(socket), Tls::No);
    cert_generate();
    task_exit();
}

void httpsd(intptr_t socket, intptr_t) {
    http_connection(reinterpret_cast<NetSocket*>(socket), Tls::Yes);
    cert_generate();
    task_exit();
}

void http_init() {
    http_tables_init();
    page_table_init();
    relink_root_certificate();
}

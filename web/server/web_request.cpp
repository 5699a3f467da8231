/*
 * Sets up and resets the state of one web request: its buffers, query, language and addresses. One
 * allocated block holds the page area and, WEB_PAGE_SIZE bytes in, the query; output_start and
 * query point into it. The language is kept both as a code and as a column number, and page texts
 * are picked by the number.
 */
#include "web/server/web_request.h"

#include "core/param_block.h"
#include "core/text_table.h"
#include "core/texts.h"
#include "net/socket/sock_addr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The order must be that of language_column_code(), since the column numbers found through it
// index this array.
constexpr const TextColumn* COLUMNS[LANGUAGE_COUNT] = {
    &TEXTS_EN, &TEXTS_DE, &TEXTS_FR, &TEXTS_ES, &TEXTS_IT,
    &TEXTS_PT, &TEXTS_JP, &TEXTS_CN, &TEXTS_ZH, &TEXTS_KR,
};

// Only the first two characters are compared, and letter case counts: "de" and "de-x" give the
// same column, "DE" gives -1.
int column_of(const char* code) {
    for (int column = 0; column < LANGUAGE_COUNT; ++column)
        if (code && strncmp(code, language_column_code(column), 2) == 0) return column;
    return -1;
}

} // namespace

WebRequest::WebRequest() {
    response = static_cast<char*>(malloc(WEB_RESPONSE_SIZE));
    if (response) {
        output_start = response;
        query = response + WEB_PAGE_SIZE;
        query[0] = '\0';
    }
}

WebRequest::~WebRequest() {
    free(response);
}

void http_request_reset(WebRequest* request) {
    http_context_defaults(request);
    snprintf(request->language, sizeof request->language, "en");
    request->language_column = 0;
    request->page_name[0] = '\0';
    request->page_index = PAGE_NOT_FOUND;
    request->action = ACTION_NONE;
    request->language_suffix = false;
    request->query_cut[0] = '\0';
    request->query_cut_inside = false;
    request->refused_fields = nullptr;
    request->output_start = request->response;
    // The block is kept across resets. It is null when its allocation failed, and the query is
    // then null too.
    request->query = request->response ? request->response + WEB_PAGE_SIZE : nullptr;
    if (request->query) request->query[0] = '\0';

    request->local_address[0] = '\0';
    NetSocket* socket = request->stream.socket;
    if (socket && (socket->local.sa.sa_family == AF_INET || socket->local.sa.sa_family == AF_INET6))
        snprintf(request->local_address, sizeof request->local_address, "%s",
                 sock_ntop(&socket->local.sa, WithPort::No));
    // The bytes are printed as they lie in memory, so ip_addr has to be in network order.
    const auto* address = reinterpret_cast<const uint8_t*>(&param_block.ip_addr);
    snprintf(request->own_address, sizeof request->own_address, "%d.%d.%d.%d", address[0],
             address[1], address[2], address[3]);
}

void web_request_set_query(WebRequest* request, const char* text, size_t length) {
    request->query_cut[0] = '\0';
    request->query_cut_inside = false;
    if (!request->query) return;
    constexpr size_t AREA = WEB_QUERY_SIZE - 1;
    size_t kept = std::min(length, AREA);
    memcpy(request->query, text, kept);
    request->query[kept] = '\0';
    if (length <= AREA) return;
    // The cut field begins after the last '&' before the limit, or right behind the limit
    // when a '&' stands there.
    size_t start = AREA;
    // If AREA were 10, "a=1&bcd=234" would be cut inside its second field: start goes back to 4
    // and the name kept is "bcd". In "a=1&bcd=23&ef=5" the '&' stands at 10, so the fields before
    // it are whole and the name kept is "ef".
    if (text[AREA] == '&') {
        start = AREA + 1;
    } else {
        while (start > 0 && text[start - 1] != '&')
            --start;
        request->query_cut_inside = true;
    }
    size_t end = start;
    while (end < length && text[end] != '&' && text[end] != '=')
        ++end;
    snprintf(request->query_cut, sizeof request->query_cut, "%.*s", int(end - start),
             text + start);
}

void web_request_set_language(WebRequest* request, const char* code) {
    int column = column_of(code);
    if (column < 0) column = language_current();
    if (column < 0 || column >= LANGUAGE_COUNT) column = 0;
    request->language_column = column;
    // The code is written from the column, not from the argument, so the two fields agree after a
    // fallback as well.
    snprintf(request->language, sizeof request->language, "%s", language_column_code(column));
}

const char* page_text(const WebRequest& request, int id) {
    if (id < 0 || id >= TEXT_COUNT) return "idOverrun";
    int column = request.language_column;
    if (column < 0 || column >= LANGUAGE_COUNT) column = 0;
    const char* text = (*COLUMNS[column])[size_t(id)];
    // An entry that is null or empty in the request's language is shown in English.
    if (text == nullptr || *text == '\0') text = TEXTS_EN[size_t(id)];
    return text;
}
